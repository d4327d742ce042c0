#!/usr/bin/env bash
# Builds and runs the voice engine figures (not a test): bench/voice-bench.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -Isrc bench/voice-bench.cpp src/core/voice/tar-writer.cpp src/core/voice/untar-gz.cpp \
  src/core/voice/file-digest.cpp -lz -lcrypto -o "$out/voice-bench"
"$out/voice-bench"
