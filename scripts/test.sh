#!/usr/bin/env bash
# Installs what is missing, builds everything with the tests and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-tests"

"$root/scripts/deps.sh"

echo "test: configuring and building in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQARN_BUILD_TESTS=ON >/dev/null
cmake --build "$build"

echo "test: running the tests"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
