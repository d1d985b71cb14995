#!/usr/bin/env bash
# Open time of hour-long files in the window's store with the real player: a 1080p30 VP9/Opus
# WebM and a 1080p30 H.264/AAC Matroska file, each one minute of moving test pictures with a
# tone, encoded once and joined sixty times by stream copy (minutes, not hours, to make).
#   bench/open-time.sh BUILD_DIR…
# Several build folders (an older build first, say) are timed one after the other on the same
# files. The files go to $OPEN_TIME_FILES (default: a folder under the temporary folder); a file
# not shown after $OPEN_TIME_LIMIT seconds (default 900) is reported with its progress so far.
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 BUILD_DIR…" >&2; exit 2; }
folder=${OPEN_TIME_FILES:-${TMPDIR:-/tmp}/lorowen-open-time}
mkdir -p "$folder"

hour() { # hour NAME VIDEO_CODEC… -- AUDIO_CODEC…
    local name=$1 ext=${1##*.}
    shift
    [[ -s "$folder/$name" ]] && return 0
    echo "making $name…" >&2
    ffmpeg -nostdin -y -loglevel error \
        -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
        "$@" -shortest "$folder/minute.$ext"
    : >"$folder/list.txt"
    for _ in $(seq 60); do echo "file 'minute.$ext'" >>"$folder/list.txt"; done
    ffmpeg -nostdin -y -loglevel error -f concat -safe 0 -i "$folder/list.txt" -c copy \
        "$folder/part.$ext"
    mv "$folder/part.$ext" "$folder/$name"
    rm -f "$folder/minute.$ext" "$folder/list.txt"
}
hour hour-vp9-opus.webm -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 2M -g 60 \
    -c:a libopus -b:a 96k
hour hour-h264-aac.mkv -c:v libx264 -preset veryfast -crf 23 -g 60 -c:a aac -b:a 128k

for build in "$@"; do
    echo "== $build" >&2
    "$build/bench/bench_open_time" --limit "${OPEN_TIME_LIMIT:-900}" \
        "$folder/hour-vp9-opus.webm" "$folder/hour-h264-aac.mkv"
done
