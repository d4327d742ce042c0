#!/usr/bin/env bash
# Installs what is needed, builds the release application into build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVN_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
exec build/quorvani "$@"
