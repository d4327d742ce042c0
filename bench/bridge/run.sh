#!/usr/bin/env bash
# Bridge benchmarks: builds a release-like application whose origin is a
# loopback server (build-bench/), the bare reference window, and runs both
# under a virtual display and a private session bus.
# BENCH_PORT sets the loopback port, BENCH_ONLY=start|loop one half.
set -euo pipefail
cd "$(dirname "$0")/../.."
PORT="${BENCH_PORT:-47861}"
ORIGIN="http://127.0.0.1:${PORT}"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQVN_BUILD_TESTS=OFF -DQVN_ORIGIN="${ORIGIN}" >/dev/null
cmake --build build-bench -j"${BENCH_JOBS:-8}" --target quorvani qvn-bench-bare-window qvn-bench-map-watch
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \
  /usr/bin/python3 bench/bridge/run.py build-bench/quorvani build-bench/bench/bridge/bare-window "${ORIGIN}"
