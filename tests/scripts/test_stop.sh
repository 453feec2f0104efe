#!/usr/bin/env bash
# scripts/stop.sh ends the server and the virtual display start.sh recorded, and the demo scheduler
# only when start.sh started it; a scheduler it did not start and a process whose number now belongs
# to another program go on running.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d /tmp/qarn-stop-XXXXXX)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    "$root/scripts/cups-private.sh" stop "$work/cups" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# A process whose program name is the first argument, sleeping; its number in $started.
started=""
named() {
    bash -c 'exec -a "$0" sleep 300' "$1" >/dev/null 2>&1 &
    started=$!
    pids+=("$started")
    # Its name is the one given once bash has replaced itself with sleep.
    for _ in $(seq 50); do
        [ "$(tr '\0' '\n' <"/proc/$started/cmdline" 2>/dev/null | head -n 1)" = "$1" ] && return 0
        sleep 0.1
    done
}

named qarnserver
server="$started"
named Xvfb
display="$started"
echo "$server" >"$work/qarnserver.pid"
echo "$display" >"$work/xvfb.pid"
# The demo scheduler was there before start.sh: not its own.
if [ "$(id -u)" -eq 0 ]; then
    "$root/scripts/cups-private.sh" start "$work/cups" demo >/dev/null
    cupsd="$(cat "$work/cups/cupsd.pid")"
fi

QARN_HOME="$work" "$root/scripts/stop.sh"
sleep 0.5
kill -0 "$server" 2>/dev/null && fail "the server still runs"
kill -0 "$display" 2>/dev/null && fail "the virtual display still runs"
[ -e "$work/qarnserver.pid" ] && fail "the server's pid file stayed"
if [ "$(id -u)" -eq 0 ]; then
    kill -0 "$cupsd" 2>/dev/null || fail "a scheduler stop.sh did not start was stopped"
    # Started by start.sh: stopped.
    touch "$work/cups/started-by-start"
    QARN_HOME="$work" "$root/scripts/stop.sh" >/dev/null
    sleep 0.5
    kill -0 "$cupsd" 2>/dev/null && fail "the demo scheduler start.sh started still runs"
fi

# A number given again to another program: left alone.
named vim
other="$started"
echo "$other" >"$work/qarnserver.pid"
QARN_HOME="$work" "$root/scripts/stop.sh" | grep -q "left alone" || fail "no line about the process left alone"
kill -0 "$other" 2>/dev/null || fail "another program was ended"
echo "PASS"
