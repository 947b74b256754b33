#!/usr/bin/env bash
# Runs a test binary on a private X server with the openbox window manager.
set -euo pipefail
if [ "$#" -lt 1 ]; then
  echo "usage: with-xvfb.sh TEST_BINARY [ARGS...]" >&2
  exit 2
fi
# PEMROX_XVFB_SCREEN picks another screen (WIDTHxHEIGHTxDEPTH).
exec xvfb-run -a -s "-screen 0 ${PEMROX_XVFB_SCREEN:-1400x900x24}" bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  QT_QPA_PLATFORM=xcb "$@"
  status=$?
  kill "$wm" 2>/dev/null || true
  exit $status
' with-xvfb "$@"
