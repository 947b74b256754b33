#!/usr/bin/env bash
# Runs a test program inside a private D-Bus session with its own unlocked
# gnome-keyring, so keyring tests never see the user's session or keyring.
# With PEMROX_TEST_KEYRING_LOCKED=1 the keyring has no open default collection,
# so any use of it would ask for a password.
# Exits 77 (skipped) when gnome-keyring or dbus-run-session is not installed.
set -euo pipefail

for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed; install gnome-keyring and dbus to run the keyring tests"
    exit 77
  fi
done

root="$(mktemp -d "${TMPDIR:-/tmp}/pemrox-keyring-XXXXXX")"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/data" "$root/run"
chmod 700 "$root/run"

HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run" \
  dbus-run-session -- bash -c '
    if [ -n "${PEMROX_TEST_KEYRING_LOCKED:-}" ]; then
      eval "$(gnome-keyring-daemon --start --components=secrets)"
    else
      eval "$(echo -n pass | gnome-keyring-daemon --unlock --components=secrets)"
    fi
    export PEMROX_TEST_KEYRING=1
    exec "$@"' keyring "$@"
