#!/usr/bin/env bash
# Shot-change detection against the ffmpeg program's scene score, in one run on the same
# 60-second 1080p30 H.264/AAC file:
#   `lorowen-cli shots IN`
#   `ffmpeg -i IN -vf "select='gt(scene,0.4)',showinfo" -f null -`
# and the peak resident memory of ours on it and on a file ten times as long (it must stay flat).
#
#   bench/shots_vs_ffmpeg.sh [build folder]   (default: build; a Release/RelWithDebInfo build)
#
# Generates the file (about a minute of encoding), times each command three times, alternating,
# and keeps the fastest run of each. Prints both times and the ratio ours/ffmpeg (the bar is at
# most 1.0). Set BENCH_KEEP=folder to keep the generated files there and reuse them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=video-fixture.sh
source "$here/bench/video-fixture.sh"
build=${1:-$here/build}
cli=$build/app/lorowen-cli
[[ -x "$cli" ]] || { echo "no $cli (build lorowen-cli)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

store=${BENCH_KEEP:-$work}
mkdir -p "$store"
clip=$store/video-60s-1080p30.mp4
video_fixture "$clip"
long=$store/video-10min-1080p30.mp4
if [[ ! -s "$long" ]]; then
    for _ in $(seq 10); do echo "file '$clip'"; done >"$work/list.txt"
    ffmpeg -nostdin -y -loglevel error -f concat -safe 0 -i "$work/list.txt" -c copy "$long.part.mp4"
    mv "$long.part.mp4" "$long"
fi

# Wall-clock nanoseconds of one run.
took() {
    local start
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    echo $(($(date +%s%N) - start))
}

ours=0 theirs=0
for _ in 1 2 3; do
    t=$(took "$cli" shots "$clip")
    ((ours == 0 || t < ours)) && ours=$t
    t=$(took ffmpeg -nostdin -loglevel error -i "$clip" -vf "select='gt(scene,0.4)',showinfo" -f null -)
    ((theirs == 0 || t < theirs)) && theirs=$t
done

# Peak resident memory in kB of one run.
peak() {
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
    tail -n 1 "$work/rss"
}
short_rss=$(peak "$cli" shots "$clip")
long_rss=$(peak "$cli" shots "$long")

LC_ALL=C awk -v ours="$ours" -v theirs="$theirs" -v s="$short_rss" -v l="$long_rss" 'BEGIN {
    printf "lorowen-cli shots:          %.3f s\n", ours / 1e9
    printf "ffmpeg select scene>0.4:    %.3f s\n", theirs / 1e9
    printf "ratio ours/ffmpeg:          %.2f (bar: at most 1.0)\n", ours / theirs
    printf "peak RSS 60 s: %.1f MB, 10 min: %.1f MB\n", s / 1024, l / 1024
}'
