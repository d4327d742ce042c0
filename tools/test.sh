#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
# unit tests and --selftest, then the end-to-end and scripted self-checks.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
