#!/usr/bin/env bash
# Installs every Debian package Pemrox needs to build, run and test. Safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config clang
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  qt6-pdf-dev
  # the audio card plays through Qt Multimedia; its test uses a private pulseaudio null sink
  qt6-multimedia-dev gstreamer1.0-plugins-good pulseaudio
  # image decoders of the file cards: WebP/TIFF plugins, HEIC/HEIF
  qt6-image-formats-plugins libheif-dev libheif-examples
  # libraries
  nlohmann-json3-dev libssl-dev libicu-dev libfontconfig-dev
  qtkeychain-qt6-dev libarchive-dev libsecret-1-0
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  # screen, camera, microphone and key capture
  libxcb-composite0-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-randr0-dev libxi-dev libxtst-dev
  qt6-multimedia-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libvterm-dev
  # re-recording the vttest screens of the terminal tests
  vttest
  # icons and fonts
  adwaita-icon-theme fonts-noto-color-emoji fonts-dejavu-core
  fonts-jetbrains-mono fonts-firacode
  # programs the app runs and the tests use
  zsh bash git grep ripgrep findutils lsof procps psmisc pciutils coreutils ffmpeg
  # bwrap: the sandbox of generated scripts
  bubblewrap
  xvfb xauth
  openbox xdotool x11-utils imagemagick libxcb1-dev
  pulseaudio pulseaudio-utils sox
  gnome-keyring dbus dbus-daemon dbus-x11 libsecret-tools
  desktop-file-utils xdg-utils
  # pkexec: /shell installs pemr into /usr/local/bin
  policykit-1
  python3 python3-cryptography
  # the script helper library's tools, and headless Chromium for its tests
  qt6-websockets-dev imagemagick webp libavif-bin poppler-utils img2pdf xclip libglib2.0-bin zip unzip
  chromium-headless-shell
)
# The package-install tests run real npm. Debian's nodejs and npm only when
# no npm is on PATH: a nodejs that carries its own npm conflicts with Debian's.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
# The library tests parse Swift with tree-sitter-swift (no Swift toolchain on
# Debian): prebuilt bindings, no install scripts run.
install_swift_parser() {
  local folder
  folder="$(cd "$(dirname "$0")/.." && pwd)/tests/ai/library"
  if [ ! -d "$folder/node_modules/tree-sitter-swift" ]; then
    (cd "$folder" && npm install --ignore-scripts --no-audit --no-fund --loglevel=error)
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  install_swift_parser
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_swift_parser
