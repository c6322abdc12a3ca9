#!/usr/bin/env bash
# Times the codec layer against the ffmpeg tool doing the same work, whole process, in one run:
#   (1) decoding a 60 s 1080p H.264 + AAC clip to raw pictures (BGRA) and raw sound (float)
#   (2) encoding 60 s of 1080p pictures and a tone to mp4 (libx264 preset medium at w*h*2 bit/s,
#       AAC 160 kbit/s, BT.709), the settings an export uses
# Usage: bench/codec_compare.sh <build dir> [seconds]   (prints wall-clock seconds and ratios)
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
bench=$build/bin/codec_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
w=1920 h=1080
quiet=(-hide_banner -loglevel error -nostdin -y)

echo "== fixtures (${seconds} s, ${w}x${h})"
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=s=${w}x${h}:r=25:d=$seconds" -f lavfi -i "sine=f=440:r=48000:d=$seconds" \
  -ac 2 -c:v libx264 -preset veryfast -b:v 8M -pix_fmt yuv420p -c:a aac -b:a 160k "$work/clip.mp4"
# One second of moving test pictures, cycled by both encoders.
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=s=${w}x${h}:r=25:d=1" -pix_fmt bgra -f rawvideo "$work/frames.bgra"

best() { # best wall time of two runs of the command
  local t best=
  for _ in 1 2; do
    local start=$(date +%s.%N)
    "$@" >/dev/null
    t=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

echo "== decode"
ours=$(best "$bench" decode "$work/clip.mp4")
tool=$(best ffmpeg "${quiet[@]}" -i "$work/clip.mp4" -map 0:v -pix_fmt bgra -f rawvideo /dev/null \
  -map 0:a -c:a pcm_f32le -f f32le /dev/null)
printf "codec layer %.2f s, ffmpeg %.2f s, ratio %.2f\n" "$ours" "$tool" "$(awk -v a="$ours" -v b="$tool" 'BEGIN { print a / b }')"

echo "== encode"
ours_e=$(best "$bench" encode "$work/ours.mp4" "$work/frames.bgra" $w $h "$seconds")
tool_e=$(best ffmpeg "${quiet[@]}" -stream_loop -1 -f rawvideo -pix_fmt bgra -s ${w}x${h} -r 25 -i "$work/frames.bgra" \
  -f lavfi -i "sine=f=440:r=48000" -t "$seconds" -ac 2 \
  -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" -c:v libx264 -preset medium -b:v $((w * h * 2)) \
  -color_primaries bt709 -color_trc bt709 -colorspace bt709 -c:a aac -b:a 160k "$work/tool.mp4")
printf "codec layer %.2f s, ffmpeg %.2f s, ratio %.2f\n" "$ours_e" "$tool_e" "$(awk -v a="$ours_e" -v b="$tool_e" 'BEGIN { print a / b }')"
ls -l "$work/ours.mp4" "$work/tool.mp4" | awk '{print $5, $9}'
