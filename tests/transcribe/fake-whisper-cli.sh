#!/bin/sh
# A stand-in for whisper-cli in tests. Records its process id, arguments (a --translate run's in
# args-translate), the run folder's mode and the size of the WAV it was given (wavbytes) in
# $FAKE_DIR, prints $FAKE_DIR/stdout and $FAKE_DIR/stderr, copies $FAKE_DIR/json to the result
# (or $FAKE_DIR/json-translate for a --translate run when there is one), then exits with
# $FAKE_EXIT. FAKE_MODE=hang waits to be terminated; FAKE_MODE=stubborn ignores the terminate
# signal and has to be killed.
prev=""
translate=""
for a in "$@"; do
    [ "$a" = "--translate" ] && translate=yes
    [ "$prev" = "-of" ] && out="$a"
    [ "$prev" = "-f" ] && wav="$a"
    prev="$a"
done
# Ignoring starts before the arguments appear: tests take that file as the sign to stop the run.
[ "$FAKE_MODE" = stubborn ] && trap '' TERM
echo $$ > "$FAKE_DIR/pid"
if [ -n "$translate" ]; then
    printf '%s\n' "$@" > "$FAKE_DIR/args-translate"
else
    printf '%s\n' "$@" > "$FAKE_DIR/args"
fi
stat -c %a "$(dirname "$wav")" > "$FAKE_DIR/mode"
[ -s "$wav" ] && echo yes > "$FAKE_DIR/wav"
[ -f "$wav" ] && stat -c %s "$wav" > "$FAKE_DIR/wavbytes"
[ -f "$FAKE_DIR/stdout" ] && cat "$FAKE_DIR/stdout"
[ -f "$FAKE_DIR/stderr" ] && cat "$FAKE_DIR/stderr" >&2
if [ -n "$translate" ] && [ -f "$FAKE_DIR/json-translate" ]; then
    cp "$FAKE_DIR/json-translate" "$out.json"
elif [ -f "$FAKE_DIR/json" ]; then
    cp "$FAKE_DIR/json" "$out.json"
fi
if [ "$FAKE_MODE" = hang ]; then
    exec sleep 30
fi
if [ "$FAKE_MODE" = stubborn ]; then
    while :; do
        sleep 0.1
    done
fi
exit "${FAKE_EXIT:-0}"
