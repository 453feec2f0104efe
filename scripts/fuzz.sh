#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/: the BMP, JPEG, PNG and TIFF readers, the INI reader and writer,
# the settings-block restore and job ticket, the picture settings and the number parsing) with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz, and runs each from its seed corpus for
# the given time (30 s by default) as the CTest tests of label "fuzz". A crash leaves its input in
# build-fuzz (crash-*) and fails the run.
#
#   scripts/fuzz.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-30}"

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is not installed" >&2
    exit 1
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQARN_BUILD_TESTS=OFF -DQARN_BUILD_FUZZ=ON -DQARN_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$build" --target fuzz_bmp fuzz_jpeg fuzz_png fuzz_tiff fuzz_ini fuzz_settingsblock \
    fuzz_picturesettings
cd "$build"
# Qt's own messages about broken files are noise here.
QT_LOGGING_RULES="*=false" ctest -L fuzz --output-on-failure --timeout $((seconds + 120))
