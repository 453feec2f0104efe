#!/usr/bin/env bash
# Builds and checks the Debian package from a build folder; CTest runs each step as a test of its own
# (label "package"), scripts/package.sh uses the first.
#
#   verify-package.sh build BUILD_DIR OUT_DIR  cpack in BUILD_DIR; OUT_DIR then holds the one
#                                              qarnserver_<version>_<arch>.deb
#   verify-package.sh contents OUT_DIR         the files a desktop and a service need; control fields;
#                                              icon sizes; the version agrees everywhere
#   verify-package.sh lint OUT_DIR             desktop-file-validate; lintian: errors fail, and so does
#                                              any warning not kept below (each kept one says why)
#   verify-package.sh unpack OUT_DIR           dpkg --root into a scratch root (files only: dpkg runs
#                                              maintainer scripts chrooted, and a scratch root has no
#                                              shell); the unpacked qarnserver --version runs
#   verify-package.sh install OUT_DIR          dpkg -i in a throw-away root (an overlay of / in a mount
#                                              namespace of its own; the machine's own files are never
#                                              touched): maintainer scripts, the user qarnserver,
#                                              /var/lib/qarnserver, the server running as that user,
#                                              reinstall, remove and purge. Exit 77 (skipped) where the
#                                              machine cannot make such a root (no root, no namespaces).
set -euo pipefail

# Warnings lintian may give this package that are kept, each with its reason. None at present: a new
# warning fails the check until it is fixed or listed here, e.g.
#   some-tag # why it stays
kept_warnings=(
)

fail() {
    echo "verify-package: $*" >&2
    exit 1
}

# The one package in the folder.
package_in() {
    local found=("$1"/qarnserver_*_*.deb)
    if [ ${#found[@]} -ne 1 ] || [ ! -f "${found[0]}" ]; then
        fail "expected one qarnserver_*_*.deb in $1"
    fi
    echo "${found[0]}"
}

step_build() {
    local build out
    build="$(realpath "$1")"
    out="$(realpath -m "$2")"
    rm -rf "$out"
    mkdir -p "$out"
    (cd "$build" && cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake") ||
        fail "cpack failed"
    rm -rf "$out/_CPack_Packages"
    local deb
    deb="$(package_in "$out")"
    echo "verify-package: built $deb"
}

step_contents() {
    local deb work listing
    deb="$(package_in "$1")"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' RETURN
    listing="$(dpkg-deb --contents "$deb")"
    local status=0
    for path in \
        ./usr/bin/qarnserver \
        ./usr/share/applications/qarnserver.desktop \
        ./usr/share/icons/hicolor/scalable/apps/qarnserver.svg \
        ./usr/share/icons/hicolor/48x48/apps/qarnserver.png \
        ./usr/share/icons/hicolor/128x128/apps/qarnserver.png \
        ./usr/share/icons/hicolor/256x256/apps/qarnserver.png \
        ./usr/lib/systemd/user/qarnserver.service \
        ./usr/lib/systemd/system/qarnserver.service \
        ./usr/share/man/man1/qarnserver.1.gz \
        ./usr/share/doc/qarnserver/copyright \
        ./usr/share/doc/qarnserver/changelog.gz; do
        if ! grep -q " $path\$" <<<"$listing"; then
            echo "verify-package: missing $path" >&2
            status=1
        fi
    done
    grep -q ' root/root .* ./usr/bin/qarnserver$' <<<"$listing" || fail "the program is not owned by root"
    grep -q '^-rwxr-xr-x ' <<<"$(grep ' ./usr/bin/qarnserver$' <<<"$listing")" ||
        fail "the program is not mode 0755"

    dpkg-deb -x "$deb" "$work/root"
    dpkg-deb -e "$deb" "$work/control"
    for size in 48 128 256; do
        file -b "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/qarnserver.png" |
            grep -q "^PNG image data, $size x $size," || fail "the ${size}x${size} icon is not a PNG of that size"
    done
    file -b "$work/root/usr/bin/qarnserver" | grep -q 'ELF .*, stripped' || fail "the program is not stripped"

    # One version: the file name, the control file, the changelog, the manual page, the program.
    local name_version control_version
    name_version="$(basename "$deb" | sed -E 's/^qarnserver_([^_]+)_[^_]+\.deb$/\1/')"
    control_version="$(dpkg-deb -f "$deb" Version)"
    [ "$name_version" = "$control_version" ] || fail "file name $name_version, control $control_version"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"
    zcat "$work/root/usr/share/doc/qarnserver/changelog.gz" | head -1 | grep -qF "qarnserver ($control_version) " ||
        fail "the changelog's newest entry is not $control_version"
    zcat "$work/root/usr/share/man/man1/qarnserver.1.gz" | grep -q "^\.TH QARNSERVER 1 .*\"qarnserver $control_version\"" ||
        fail "the manual page does not name version $control_version"

    # Dependencies from the program's libraries, and the recommendations.
    local depends recommends
    depends="$(dpkg-deb -f "$deb" Depends)"
    recommends="$(dpkg-deb -f "$deb" Recommends)"
    echo "verify-package: Depends: $depends"
    echo "verify-package: Recommends: $recommends"
    for p in adduser libc6 libqt6widgets6 libcups2 liblcms2-2 libsqlite3-0; do
        grep -qE "(^|, )$p( |,|\$)" <<<"$depends" || fail "Depends lacks $p"
    done
    for p in cups-daemon qt6-translations-l10n; do
        grep -qE "(^|, )$p( |,|\$)" <<<"$recommends" || fail "Recommends lacks $p"
    done
    for script in postinst prerm postrm; do
        [ -x "$work/control/$script" ] || fail "no executable $script"
    done
    grep -q 'adduser --system --group' "$work/control/postinst" || fail "postinst makes no system user"
    return $status
}

step_lint() {
    local deb work
    deb="$(package_in "$1")"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' RETURN
    dpkg-deb -x "$deb" "$work"
    desktop-file-validate "$work/usr/share/applications/qarnserver.desktop" ||
        fail "desktop-file-validate found errors"

    local report rc=0 status=0
    report="$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1)" || rc=$?
    echo "$report"
    if [ $rc -ne 0 ]; then
        echo "verify-package: lintian found errors or did not run (exit $rc)" >&2
        status=1
    fi
    while read -r level _ tag _; do
        case "$level" in
        E:)
            echo "verify-package: lintian error $tag" >&2
            status=1
            ;;
        W:)
            if [[ " ${kept_warnings[*]} " != *" $tag "* ]]; then
                echo "verify-package: lintian warning $tag is not among the kept ones" >&2
                status=1
            fi
            ;;
        esac
    done <<<"$report"
    return $status
}

step_unpack() {
    local deb work
    deb="$(package_in "$1")"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' RETURN
    local root="$work/root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
    dpkg --root="$root" --log=/dev/null --force-not-root --unpack "$deb"
    dpkg --root="$root" --status qarnserver | grep -q '^Status: install ok unpacked$' ||
        fail "dpkg does not list the package as unpacked"
    [ -x "$root/usr/bin/qarnserver" ] || fail "no program after unpacking"
    local version
    version="$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/qarnserver" --version)"
    echo "verify-package: unpacked qarnserver --version: $version"
    [ "$version" = "Veltor Qarn SERVER $(dpkg-deb -f "$deb" Version)" ] || fail "unexpected version: $version"
}

step_install() {
    local deb
    deb="$(realpath "$(package_in "$1")")"
    if [ "$(id -u)" -ne 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
        echo "verify-package: skipped: a throw-away root needs root and mount namespaces"
        exit 77
    fi
    local work
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' RETURN
    local before
    before="$(getent passwd qarnserver || true)"
    unshare --mount --propagation private "$0" install-inside "$work" "$deb"
    [ "$(getent passwd qarnserver || true)" = "$before" ] || fail "the machine's own users changed"
}

# Runs in the private mount namespace: nothing mounted here is seen outside, and the overlay's
# writes land in a tmpfs that goes with the namespace.
step_install_inside() {
    local work="$1" deb="$2"
    mkdir -p "$work/rw" "$work/root"
    mount -t tmpfs tmpfs "$work/rw"
    mkdir -p "$work/rw/upper" "$work/rw/work"
    if ! mount -t overlay overlay -o "lowerdir=/,upperdir=$work/rw/upper,workdir=$work/rw/work" "$work/root"; then
        echo "verify-package: skipped: this machine cannot lay an overlay over /"
        exit 77
    fi
    local root="$work/root"
    [ -x "$root/usr/bin/dpkg" ] || {
        echo "verify-package: skipped: /usr is not on the root file system"
        exit 77
    }
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mount -t tmpfs tmpfs "$root/run"
    mount -t tmpfs tmpfs "$root/tmp"
    cp "$deb" "$root/tmp/"
    local package
    package="/tmp/$(basename "$deb")"
    chrooted() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }

    chrooted dpkg -i "$package" || fail "dpkg -i failed"
    # shellcheck disable=SC2016 # a dpkg-query format, not a shell expression
    chrooted dpkg-query -W -f='${Status}\n' qarnserver | grep -qx 'install ok installed' ||
        fail "the package is not installed"

    # The system service's user and working folder.
    local entry
    entry="$(chrooted getent passwd qarnserver)" || fail "no user qarnserver"
    IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
    echo "verify-package: user: $entry"
    [ "$uid" -lt 1000 ] || fail "qarnserver is not a system user (uid $uid)"
    [ "$home" = /var/lib/qarnserver ] || fail "home is $home"
    [ "$shell" = /usr/sbin/nologin ] || fail "shell is $shell"
    chrooted getent group qarnserver >/dev/null || fail "no group qarnserver"
    [ "$(chrooted stat -c %U:%G /var/lib/qarnserver)" = qarnserver:qarnserver ] ||
        fail "/var/lib/qarnserver is not the user's"

    local version
    version="$(chrooted /usr/bin/qarnserver --version)"
    echo "verify-package: installed qarnserver --version: $version"
    [ "$version" = "Veltor Qarn SERVER $(dpkg-deb -f "$deb" Version)" ] || fail "unexpected version: $version"

    # The server as the system service runs it: the user qarnserver in /var/lib/qarnserver, with a
    # runtime folder of its own; it makes its folders, waits for formats and ends in order on SIGTERM.
    chrooted install -d -o qarnserver -g qarnserver -m 0700 /run/qarnserver
    chroot "$root" env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 HOME=/var/lib/qarnserver \
        XDG_RUNTIME_DIR=/run/qarnserver CUPS_SERVER=/run/qarnserver/no-cups.sock \
        setpriv --reuid=qarnserver --regid=qarnserver --init-groups \
        sh -c 'cd /var/lib/qarnserver && exec /usr/bin/qarnserver --headless' 2>"$work/server.err" &
    local server=$!
    trap 'kill -KILL '"$server"' 2>/dev/null || true' EXIT
    local waited=0
    until grep -q 'Нет форматов печати' "$root/var/lib/qarnserver/QarnServer.log" 2>/dev/null; do
        kill -0 "$server" 2>/dev/null || fail "the server ended: $(cat "$work/server.err")"
        [ $waited -lt 300 ] || fail "the server did not log its wait for formats"
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -TERM "$server"
    wait "$server" || fail "the server did not end with 0 on SIGTERM"
    for name in ToPrint Data/Formats QarnServer.ini QarnServer.log; do
        [ "$(chrooted stat -c %U "/var/lib/qarnserver/$name")" = qarnserver ] || fail "no $name made by the server"
    done

    # Installed again: the maintainer scripts run again without harm.
    chrooted dpkg -i "$package" || fail "a second dpkg -i failed"
    chrooted dpkg -r qarnserver || fail "dpkg -r failed"
    [ ! -e "$root/usr/bin/qarnserver" ] || fail "the program stays after dpkg -r"
    chrooted dpkg -P qarnserver || fail "dpkg -P failed"
    # The shop's data and the user stay after a purge.
    [ -f "$root/var/lib/qarnserver/QarnServer.ini" ] || fail "the purge removed the working folder"
    chrooted getent passwd qarnserver >/dev/null || fail "the purge removed the user"
    echo "verify-package: installed, ran as qarnserver, reinstalled, removed and purged"
}

command="${1:-}"
shift || true
case "$command" in
build) step_build "$@" ;;
contents) step_contents "$@" ;;
lint) step_lint "$@" ;;
unpack) step_unpack "$@" ;;
install) step_install "$@" ;;
install-inside) step_install_inside "$@" ;;
*)
    sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2
    exit 2
    ;;
esac
