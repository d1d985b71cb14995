#!/bin/sh
# A stand-in for whisper-vad in tests. Records its arguments in $FAKE_DIR/vad-args and prints
# the speech probability of each 512-sample window of the samples given with -f: 0.9 inside the
# "START END" lines (seconds) of $FAKE_DIR/speech, 0.01 elsewhere; every window is speech when
# that file is missing. Exits with $FAKE_VAD_EXIT (printing an error line) when it is set.
prev=""
for a in "$@"; do
    [ "$prev" = "-f" ] && samples="$a"
    prev="$a"
done
[ -n "$FAKE_DIR" ] && printf '%s\n' "$@" > "$FAKE_DIR/vad-args"
if [ -n "$FAKE_VAD_EXIT" ]; then
    echo "error: the voice detector failed" >&2
    exit "$FAKE_VAD_EXIT"
fi
bytes=$(stat -c %s "$samples")
speech=/dev/null
[ -n "$FAKE_DIR" ] && [ -f "$FAKE_DIR/speech" ] && speech="$FAKE_DIR/speech"
echo "progress = 50%" >&2
awk -v bytes="$bytes" -v all="$([ "$speech" = /dev/null ] && echo 1 || echo 0)" '
    { from[NR] = $1; to[NR] = $2; n = NR }
    END {
        windows = int((bytes / 4 + 511) / 512)
        printf "{\"rate\":16000,\"window\":512,\"probs\":["
        for (i = 0; i < windows; i++) {
            t = i * 512 / 16000
            p = all ? 0.9 : 0.01
            for (k = 1; k <= n; k++)
                if (t >= from[k] && t < to[k])
                    p = 0.9
            printf "%s%.2f", (i ? "," : ""), p
        }
        printf "]}\n"
    }' "$speech"
echo "progress = 100%" >&2
