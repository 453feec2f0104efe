#!/usr/bin/env bash
# The server's user as start.sh chooses it (scripts/run-as.sh), with real users and real setpriv:
# root's start runs the server as qarnserver (made when missing) or as the user who called sudo,
# never as root; the working folder is given to that user and nothing outside it; the runtime folder
# is that user's alone; files are written by that user; the pid is the program's. Needs root.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=SCRIPTDIR/../../scripts/run-as.sh
. "$root/scripts/run-as.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: making users and running programs as another user needs root"
    exit 77
fi

failures=0
check() { # DESCRIPTION EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        echo "FAILED: $1: expected '$2', got '$3'"
        failures=$((failures + 1))
    fi
}
owner() { stat -c %U -- "$1"; }

made_user=""
id -u qarnserver >/dev/null 2>&1 || made_user=qarnserver
tmp="$(mktemp -d)"
chmod 0755 "$tmp"
cleanup() {
    rm -rf "$tmp"
    [ -z "$made_user" ] || userdel "$made_user" 2>/dev/null || true
}
trap cleanup EXIT

# A normal user to call sudo: one with a uid of a person if the machine has one, else nobody.
caller="$(getent passwd | awk -F: '$3 >= 1000 && $3 < 65534 { print $1; exit }')"
[ -n "$caller" ] || caller=nobody

# Who runs the server, by how root was reached.
for case in "unset:qarnserver" "root:qarnserver" "no-such-user-qarn:qarnserver" "$caller:$caller"; do
    sudo_user="${case%%:*}"
    expected="${case##*:}"
    if [ "$sudo_user" = unset ]; then
        chosen="$(unset SUDO_USER; qarn_server_user)"
    else
        chosen="$(SUDO_USER="$sudo_user" qarn_server_user)"
    fi
    check "SUDO_USER=$sudo_user runs the server as" "$expected" "$chosen"
done
check "qarnserver has no login shell" /usr/sbin/nologin "$(getent passwd qarnserver | cut -d: -f7)"
password="$(getent shadow qarnserver | cut -d: -f2)"
check "qarnserver has no password" yes "$(case "$password" in '!'* | '*'*) echo yes ;; *) echo "$password" ;; esac)"

# The working folder is given over; the demo printers' folder and what a link points to are not.
for user in qarnserver "$caller"; do
    folder="$tmp/run-$user"
    mkdir -p "$folder/ToPrint/order" "$folder/cups/spool"
    touch "$folder/QarnServer.ini" "$folder/ToPrint/order/1.bmp" "$folder/cups/cupsd.conf" "$tmp/outside"
    ln -s "$tmp/outside" "$folder/link"
    qarn_hand_over "$user" "$folder"
    for name in "" /ToPrint /ToPrint/order /ToPrint/order/1.bmp /QarnServer.ini; do
        check "$user owns run$name" "$user" "$(owner "$folder$name")"
    done
    for path in "$folder/cups" "$folder/cups/spool" "$folder/cups/cupsd.conf" "$tmp/outside"; do
        check "${path#"$tmp"/} stays root's" root "$(owner "$path")"
    done

    runtime="$(qarn_runtime_folder "$user" "$folder")"
    check "$user's runtime folder is its alone" "$user 700" "$(stat -c '%U %a' -- "$runtime")"

    # The program runs as the user with the environment the server needs, none of root's other.
    report="$folder/report"
    (
        export XDG_RUNTIME_DIR="$runtime" CUPS_SERVER=/run/cups/test.sock DISPLAY=:98 SUDO_USER=x
        # shellcheck disable=SC2016 # expanded by the user's shell
        qarn_exec_as --output "$report" "$user" "$folder" \
            sh -c 'echo "$(id -u) $(id -un) $XDG_RUNTIME_DIR $CUPS_SERVER $DISPLAY ${SUDO_USER:-none}"'
    )
    uid="$(id -u "$user")"
    check "the program runs as $user with its environment" \
        "$uid $user $runtime /run/cups/test.sock :98 none" "$(cat "$report")"
    [ "$uid" -ne 0 ] || check "the program does not run as root" "not 0" "$uid"
    check "$user writes the output file" "$user" "$(owner "$report")"

    # A link in the folder does not make the output land where only root may write.
    ln -s "$tmp/outside" "$folder/planted"
    (qarn_exec_as --output "$folder/planted" "$user" "$folder" echo written) 2>/dev/null
    check "a planted link is not written through" 0 "$(stat -c %s "$tmp/outside")"
    rm -rf "$folder/runtime"
    ln -s "$tmp" "$folder/runtime"
    check "a link in place of the runtime folder is refused" "" \
        "$(qarn_runtime_folder "$user" "$folder" 2>/dev/null || true)"
    rm -f "$folder/runtime" "$folder/planted" "$tmp/outside"
done

# In the background the pid is the program's own, as the pid file needs.
qarn_exec_as qarnserver "$tmp/run-qarnserver" sleep 60 &
pid=$!
for _ in $(seq 100); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = sleep ] && break
    sleep 0.05
done
check "the background pid is the program's" "sleep $(id -u qarnserver)" \
    "$(cat "/proc/$pid/comm") $(awk '/^Uid:/ { print $2 }' "/proc/$pid/status")"
kill "$pid"
wait "$pid" 2>/dev/null

# Started by a normal user, the server runs as that user, with the caller's environment as it is.
as_nobody="$(setpriv --reuid=nobody --regid=nogroup --clear-groups env QARN_MARK=kept bash -c \
    ". '$root/scripts/run-as.sh'; user=\$(qarn_server_user); (qarn_exec_as \"\$user\" /tmp sh -c 'echo \$(id -un) \$QARN_MARK')")"
check "a normal user's start runs the server as that user" "nobody kept" "$as_nobody"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
