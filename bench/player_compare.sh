#!/bin/bash
# Preview playback of the 60 s benchmark slideshow in the real player, under Xvfb with a private
# PulseAudio daemon (a null sink at 48 kHz), at a 968 x 544 picture and at 1920 x 1080, pinned to
# 2 cores and on all CPUs. One line per run from player_bench.
# Usage: player_compare.sh <build-dir> [anchors-dir=../shared/bench-anchors] [seconds=60]
set -euo pipefail
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
AN=$(cd "${2:-$HERE/../../shared/bench-anchors}" && pwd)
SECONDS_TO_PLAY=${3:-60}
FIX=${FIX:-/tmp/mv-anchor-fixtures}
"$AN/make-fixtures.sh" "$FIX" > /dev/null

PA=$(mktemp -d)
cat > "$PA/daemon.pa" <<PA
load-module module-native-protocol-unix socket=$PA/native auth-anonymous=1
load-module module-null-sink sink_name=null rate=48000 channels=2
set-default-sink null
PA
HOME=$PA XDG_RUNTIME_DIR=$PA XDG_CONFIG_HOME=$PA PULSE_RUNTIME_PATH=$PA PULSE_STATE_PATH=$PA \
  pulseaudio --system=false --daemonize=no --exit-idle-time=-1 -n --use-pid-file=false \
  --log-target=file:"$PA/daemon.log" -F "$PA/daemon.pa" &
PA_PID=$!
trap 'kill $PA_PID 2> /dev/null; wait $PA_PID 2> /dev/null; rm -rf "$PA"' EXIT
for _ in $(seq 50); do [ -S "$PA/native" ] && break; sleep 0.1; done
export PULSE_SERVER=unix:$PA/native
unset QT_QPA_PLATFORM

for cpus in 2 all; do
  pin=()
  [ "$cpus" = all ] || pin=(taskset -c 0,1)
  for width in 968 1920; do
    printf "cores %-3s " "$cpus"
    "${pin[@]}" xvfb-run -a -s "-screen 0 2560x1440x24" "$BUILD/bin/player_bench" "$FIX" "$width" \
      "$SECONDS_TO_PLAY" 2> "/tmp/mv-player-bench.$cpus.$width.log" | tail -1 ||
      echo "failed: see /tmp/mv-player-bench.$cpus.$width.log"
  done
done
