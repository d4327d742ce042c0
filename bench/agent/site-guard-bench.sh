#!/usr/bin/env bash
# A page load through the site browser's network guard against the same page
# without it, under a virtual display and a private session bus. BENCH_RUNS
# sets the loads of each (30), BENCH_HOST the name the page is loaded by
# (localhost: the guard looks it up for every connection; 127.0.0.1 skips that),
# BENCH_CLOSE=1 a new connection for every request.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target qvn-bench-site-guard -j"${BENCH_JOBS:-6}" >/dev/null
ports=$(mktemp)
/usr/bin/python3 bench/agent/site-guard-page.py ${BENCH_CLOSE:+close} >"$ports" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$ports"' EXIT
until [ -s "$ports" ]; do sleep 0.1; done
port=$(head -n1 "$ports")
WEBKIT_DISABLE_COMPOSITING_MODE=1 dbus-run-session -- xvfb-run -a -n "${BENCH_DISPLAY:-99}" -s "-screen 0 1280x1024x24" \
  build/bench/agent/qvn-bench-site-guard "http://${BENCH_HOST:-localhost}:${port}/" "${BENCH_RUNS:-30}"
