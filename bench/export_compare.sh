#!/bin/bash
# Times our export of the 60 s 1080p slideshow next to the ffmpeg and melt anchors, in one run,
# on all CPUs and pinned to 2 cores. The anchors' scripts live in the shared bench-anchors folder.
# Usage: export_compare.sh <build-dir> [anchors-dir=../shared/bench-anchors] [reps=1]
# Env: ANCHORS=0 skips the ffmpeg and melt rows; FLOOR=1 adds the x264-alone rows (the encode of
# the ffmpeg slideshow pre-rendered to raw yuv420p, 5.6 GB in $OUTDIR, deleted at the end);
# FIX, OUTDIR as in the anchors' measure.sh.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
AN=$(cd "${2:-$HERE/../../shared/bench-anchors}" && pwd)
REPS=${3:-1}
FIX=${FIX:-/tmp/mv-anchor-fixtures} OUT=${OUTDIR:-/tmp/mv-export-bench}
mkdir -p "$OUT"
"$AN/make-fixtures.sh" "$FIX" > /dev/null

run() { # name cpus command... -> "name cores wall user+sys"
  local name=$1 cpus=$2; shift 2
  local pin=() cores=$(nproc)
  [ "$cpus" = all ] || { pin=(taskset -c 0,1); cores=2; }
  /usr/bin/time -f "%e %U %S %M" -o "$OUT/$name.$cpus.time" "${pin[@]}" "$@" > "$OUT/$name.$cpus.log" 2>&1 ||
    echo "$name failed: see $OUT/$name.$cpus.log" >&2
  awk -v n="$name" -v c="$cores" '{printf "%-10s %5s %8.1f %8.1f %8.0f\n", n, c, $1, $2 + $3, $4 / 1024}' \
    "$OUT/$name.$cpus.time"
}

X264=()
if [ "${FLOOR:-0}" = 1 ]; then
  trap 'rm -f "$OUT/slideshow.yuv"' EXIT
  "$AN/ffmpeg-slideshow.sh" "$FIX" "$OUT/slideshow.yuv" > /dev/null 2>&1
  sync # no pending write-back during the timed runs
  X264=(ffmpeg -hide_banner -nostdin -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080
    -framerate 30 -i "$OUT/slideshow.yuv" -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "$OUT/x264-only.mp4")
fi

printf "%-10s %5s %8s %8s %8s\n" renderer cores "wall s" "CPU s" "RSS MB"
for cpus in all 2; do
  for ((r = 1; r <= REPS; r++)); do
    run mirovantel $cpus "$BUILD/bin/export_bench" "$FIX" "$OUT/mirovantel.mp4"
    if [ "${ANCHORS:-1}" != 0 ]; then
      command -v melt > /dev/null && run melt $cpus "$AN/melt-slideshow.sh" "$FIX" "$OUT/melt.mp4"
      run ffmpeg $cpus "$AN/ffmpeg-slideshow.sh" "$FIX" "$OUT/ffmpeg.mp4"
    fi
    [ ${#X264[@]} = 0 ] || run x264-only $cpus "${X264[@]}"
  done
done
ffprobe -v error -count_packets -show_entries stream=codec_name,width,height,nb_read_packets:format=duration \
  -of default=nw=1 "$OUT/mirovantel.mp4" | tr '\n' ' '; echo
