#!/usr/bin/env bash
# Installs what is missing, builds the server (Release) and its Debian package
# qarnserver_<version>_<arch>.deb (the version is the CMake project's) into the repository folder, or
# into the folder given:
#   scripts/package.sh [OUT_DIR]
# Then: apt install ./qarnserver_<version>_<arch>.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root}")"
build="$root/build-package"

"$root/scripts/deps.sh"

# Debian's build flags, hardening included, as for any Debian package (CMake reads no CPPFLAGS).
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

echo "package: configuring and building (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQARN_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build"

echo "package: making the package"
"$root/scripts/verify-package.sh" build "$build" "$build/package" >/dev/null
deb="$(ls "$build"/package/qarnserver_*_*.deb)"
mkdir -p "$out"
mv -f "$deb" "$out/"
echo "package: $out/$(basename "$deb")"
