#!/usr/bin/env bash
# Registers Pemrox for the user as the handler of pemrox:// links: installs the
# .desktop file into $XDG_DATA_HOME/applications with the path of the built
# executable. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
executable="${1:-$root/build/bin/pemrox}"
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
target="$applications/pemrox.desktop"
# The Exec key quotes the path: backslash, quote, dollar and backtick get a backslash,
# and every backslash is then doubled (the file's string escaping).
escaped="$(printf '%s' "$executable" | sed -e 's/[\\"$`]/\\&/g' -e 's/\\/\\\\/g')"
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    Exec=*) printf 'Exec="%s" %%u\n' "$escaped" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < resources/pemrox.desktop > "$target.tmp"
mv "$target.tmp" "$target"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default pemrox.desktop x-scheme-handler/pemrox >/dev/null 2>&1 || true
fi
echo "Installed $target"
