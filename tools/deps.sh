#!/usr/bin/env bash
# Installs the Debian 12 packages the application and its tests need.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
PACKAGES=(
  build-essential cmake pkg-config
  # Ninja starts a target's files before the libraries it links are finished
  ninja-build
  # compiler cache: tools/test.sh's three builds share their common objects
  ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  nlohmann-json3-dev libicu-dev libx11-dev
  # the status item's menu (libdbusmenu-glib's server; its client in the tests) and gdbus-codegen
  # for the D-Bus interface skeletons
  libdbusmenu-glib-dev libglib2.0-dev-bin
  # the SVG loader of gdk-pixbuf: the desktop entry's and the about dialog's icon is the SVG
  librsvg2-common
  # rsvg-convert: the build makes the status item's 22x22 PNG from the SVG
  librsvg2-bin
  # the interface is Japanese: without a CJK font menus and titles are boxes on a fresh machine
  fonts-noto-cjk
  libgtest-dev libgmock-dev
  # the test command checks the AppStream metadata and the desktop entry with their validators
  appstream desktop-file-utils
  # scripted and end-to-end tests: virtual display, private session bus, keyring, desktop helpers
  xvfb xauth dbus gnome-keyring python3 python3-gi libglib2.0-bin tzdata xdotool
  # xprop: the end-to-end tests read a window's hints (a minimised start) and icon; xmessage: another
  # program's window in front of ours
  x11-utils
  # a real window manager: the global hotkey's end-to-end test runs under one
  openbox
  # the site browser's private-network test: an address on the loopback device of its own namespace
  iproute2
  # the test command checks the code's format
  clang-format
  # unpacker fuzzing (libFuzzer); voice download tests make their certificate with openssl
  clang libclang-rt-14-dev openssl
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
