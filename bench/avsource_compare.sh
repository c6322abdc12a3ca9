#!/usr/bin/env bash
# Times the media parse (decode + cache files, as an import runs it) against the ffmpeg tool
# decoding the same clip to MJPEG, whole process, in one run. Prints both times, the ratio and the
# cache size per minute of clip.
# Usage: bench/avsource_compare.sh <build dir> [seconds]
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
parse=$build/bin/avsource_parse
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
quiet=(-hide_banner -loglevel error -nostdin -y)

echo "== fixture (${seconds} s, 1920x1080, 30 fps, H.264 + AAC)"
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$seconds" -f lavfi -i "sine=f=440:r=48000:d=$seconds" \
  -ac 2 -c:v libx264 -preset veryfast -b:v 8M -pix_fmt yuv420p -c:a aac -b:a 160k "$work/clip.mp4"

best() { # best wall time of two runs of the command
  local t best=
  for _ in 1 2; do
    local start=$(date +%s.%N)
    "$@" >"$work/out.txt"
    t=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

ours=$(best "$parse" "$work/clip.mp4")
cp "$work/out.txt" "$work/parse.txt"
cat "$work/parse.txt"
tool=$(best ffmpeg "${quiet[@]}" -i "$work/clip.mp4" -map 0:v -c:v mjpeg -f mjpeg /dev/null -map 0:a -f null /dev/null)
printf "parse %.2f s, ffmpeg to MJPEG %.2f s, ratio %.2f\n" "$ours" "$tool" "$(awk -v a="$ours" -v b="$tool" 'BEGIN { print a / b }')"
awk -v s="$seconds" '{ for (i = 1; i <= NF; i++) { if ($i == "sound") a = $(i + 1); if ($i == "pictures") v = $(i + 1) } }
  END { printf "cache per minute: sound %.1f MB, pictures %.1f MB\n", a * 60 / s / 1e6, v * 60 / s / 1e6 }' "$work/parse.txt"
