#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
# unit tests and --selftest, then the end-to-end and scripted self-checks.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
# The three builds below compile much of the same code: a compiler cache lets
# them share objects. Paths under the worktree are hashed relative to each build
# folder (the GUI-free layers' include views sit at build*/layers/, the same
# relative path in every build) and the build folder itself is not hashed, so an
# object whose inputs match is built once; its debug info then names the first
# build folder. The precompiled headers need the sloppiness below: the cache
# then looks at their contents, not at when they were written.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
CACHE=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# A new build folder is made for Ninja, which starts a target's files without
# waiting for the libraries it links; a folder made earlier keeps its generator.
generator() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }
cmake -S . -B build $(generator build) -DCMAKE_BUILD_TYPE=RelWithDebInfo "${CACHE[@]}"
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# End-to-end: a development build whose origin is a loopback test server,
# driven under a virtual display and a private session bus.
# Ports of the loopback test servers; set them apart for runs side by side.
# The end-to-end origin's next port is its second origin, the one after it the
# stand-in sign-in service (https).
E2E_PORT="${QVN_E2E_PORT:-47831}"
QA_PORT="${QVN_QA_PORT:-47613}"
cmake -S . -B build-e2e $(generator build-e2e) "${CACHE[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVN_RELEASE=OFF -DQVN_BUILD_TESTS=OFF \
  -DQVN_QA_LOG=ON -DQVN_ORIGIN="http://127.0.0.1:${E2E_PORT}" \
  -DQVN_UPDATE_FEED="http://127.0.0.1:${E2E_PORT}/appcast.xml" \
  -DQVN_UPDATE_KEY="AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" \
  -DQVN_AUTH_ORIGIN="https://127.0.0.1:$((E2E_PORT + 2))"
cmake --build build-e2e -j"$jobs"
QVN_E2E_BUILD=build-e2e timeout 1200 dbus-run-session -- \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  /usr/bin/python3 -m unittest discover -s tests/e2e -p 'test_*.py' -v

# The scripted self-check: its own build (the QA server's port comes from its
# qa-config.json), driven by tests/qa/driver.py, which prints "N passed, N failed".
cmake -S . -B build-autotest $(generator build-autotest) "${CACHE[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVN_RELEASE=OFF -DQVN_BUILD_TESTS=OFF \
  -DQVN_AUTOTEST=ON -DQVN_QA_LOG=ON -DQVN_QA_PORT="${QA_PORT}"
cmake --build build-autotest -j"$jobs"
python3 tests/qa/driver.py --build build-autotest
