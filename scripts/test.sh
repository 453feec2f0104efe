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
ctest --output-on-failure -j "$(nproc)" --timeout 600 --label-exclude soak

# The soak: the real server and a private scheduler under faults (kills, restarts, freezes); every
# picture printed, none more than once without the log saying it might be.
echo "test: soak under faults"
ctest --output-on-failure --label-regex soak --timeout 1200

# Short fuzz runs where clang is installed.
if command -v clang++ >/dev/null; then
    echo "test: fuzzing (scripts/fuzz.sh 30)"
    "$root/scripts/fuzz.sh" 30
else
    echo "test: clang++ not installed: the fuzz targets are not run"
fi
