#!/usr/bin/env bash
# Stops what scripts/start.sh started in the working folder, and nothing else: the server, the virtual
# display it made and the demo printers' scheduler it made. A display or a scheduler that was there
# before start.sh ran is left alone, and a process whose number was given again to another program is
# never touched.
#   QARN_HOME   working folder (default: ./run), as for start.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
home="${QARN_HOME:-$root/run}"

say() { echo "stop: $*"; }

# Ends the process named in the pid file when its program is the one expected; removes the file.
stop_pid() {
    local file="$1" program="$2" what="$3" pid name
    [ -f "$file" ] || return 0
    pid="$(head -c 32 "$file" | tr -dc '0-9')"
    rm -f "$file"
    if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
        say "$what does not run any more"
        return 0
    fi
    name="$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1)"
    if [ "$(basename -- "$name")" != "$program" ]; then
        say "process $pid is not $what any more ($name): left alone"
        return 0
    fi
    say "stopping $what (pid $pid)"
    kill -TERM "$pid" 2>/dev/null || true
    local tries
    for tries in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    say "$what (pid $pid) did not end in 30 s; killing it"
    kill -KILL "$pid" 2>/dev/null || true
}

# The server first: it finishes the picture in hand while its display and printers are still there.
stop_pid "$home/qarnserver.pid" qarnserver "the server"
stop_pid "$home/xvfb.pid" Xvfb "the virtual display"
if [ -f "$home/cups/started-by-start" ]; then
    "$root/scripts/cups-private.sh" stop "$home/cups"
    rm -f "$home/cups/started-by-start"
fi
say "done"
