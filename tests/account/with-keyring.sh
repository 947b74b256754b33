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
    # Under load the daemon may take a while to own its name and open the
    # default keyring: the test starts once the keyring answers as it will.
    want=collection
    [ -n "${PEMROX_TEST_KEYRING_LOCKED:-}" ] && want=boolean
    for _ in $(seq 100); do
      if [ "$want" = collection ]; then
        answer="$(dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.secrets \
          /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null || true)"
        case "$answer" in *"/collection/"*) break ;; esac
      else
        answer="$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null || true)"
        case "$answer" in *"boolean true"*) break ;; esac
      fi
      sleep 0.2
    done
    export PEMROX_TEST_KEYRING=1
    exec "$@"' keyring "$@"
