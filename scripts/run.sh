#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pemrox.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bash scripts/install-desktop-file.sh
exec build/bin/pemrox "$@"
