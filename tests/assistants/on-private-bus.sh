#!/bin/sh
# Runs a test program on a private session bus with nothing else on it, so a
# test can stand in for a desktop service without touching the user's own.
set -eu
if ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "skipped: dbus-run-session is not installed, so there is no private bus"
  exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
QVN_TEST_PRIVATE_BUS=1 dbus-run-session -- "$@"
