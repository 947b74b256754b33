#!/usr/bin/env bash
# Runs a test binary on a private X server with Composite and openbox, and a
# private PulseAudio whose only device is a null sink; a source remapped from
# its monitor is the default microphone (monitors are not listed as inputs).
# Both end with the test.
set -euo pipefail
if [ "$#" -lt 1 ]; then
  echo "usage: with-capture-session.sh TEST_BINARY [ARGS...]" >&2
  exit 2
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24 +extension Composite" bash -c '
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/pemrox-pulse.XXXXXX")
  export PULSE_RUNTIME_PATH="$runtime" PULSE_SERVER="unix:$runtime/native"
  HOME="$runtime" pulseaudio -n -L "module-null-sink sink_name=null" \
    -L "module-remap-source master=null.monitor source_name=mic" \
    -L "module-native-protocol-unix socket=$runtime/native auth-anonymous=1" \
    --daemonize=no --exit-idle-time=-1 --disable-shm=yes >"$runtime/log" 2>&1 &
  pulse=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-source mic
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  status=0
  QT_QPA_PLATFORM=xcb "$@" || status=$?
  kill "$wm" "$pulse" 2>/dev/null || true
  wait "$pulse" 2>/dev/null || true
  rm -rf "$runtime"
  exit $status
' with-capture-session "$@"
