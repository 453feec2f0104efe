#!/usr/bin/env bash
# Installs the Debian packages the server needs to build, run and test; installs only what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6test6 qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n
    liblcms2-dev libcups2-dev cups-daemon cups-client libsqlite3-dev e2fsprogs
    libjpeg62-turbo-dev libpng-dev libtiff-dev
    colord-data icc-profiles-free libgs-common
    libgtest-dev libgmock-dev libbenchmark-dev libvips-tools
    xvfb x11-utils fonts-dejavu-core
    systemd
    qt6-translations-l10n
    dpkg-dev file librsvg2-bin desktop-file-utils lintian adduser man-db
    python3
    qt6-httpserver-dev qt6-websockets-dev chromium chromium-driver python3-selenium
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "deps: all ${#packages[@]} packages are installed"
    exit 0
fi

echo "deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "deps: run as root (apt-get needs it)" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "deps: done"
