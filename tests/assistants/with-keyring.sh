#!/bin/sh
# Runs a test program on a private session bus with a fresh, unlocked
# gnome-keyring, so key-store tests never touch the user's own keyring.
set -eu
if ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo "skipped: gnome-keyring-daemon is not installed, so there is no private Secret Service"
  exit 77
fi
exec "$(dirname "$0")/on-private-bus.sh" sh -c '
  eval "$(printf %s qvn-test | gnome-keyring-daemon --unlock --components=secrets)"
  QVN_TEST_KEYRING=1 "$@"
  status=$?
  [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
  exit $status' sh "$@"
