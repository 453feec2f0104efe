#!/usr/bin/env bash
# A private CUPS scheduler for tests and demos: its own folder, listening only on a local socket,
# keeping every printed document in its spool folder.
#
#   cups-private.sh start DIR PPD_DIR   starts cupsd in DIR (if it does not run there already) and adds
#                                       one queue per PPD_DIR/*.ppd, named after the file (Photo_Alpha
#                                       from Photo_Alpha.ppd), printing to the device URI in
#                                       PPD_DIR/<name>.device when there is one; the first one becomes
#                                       the default
#   cups-private.sh start DIR demo      the same with the two demo photo printers
#   cups-private.sh stop DIR            stops the cupsd started in DIR (only that one)
#
# Two settings for tests, taken when the configuration is written:
#   QARN_CUPS_PORT=N         also listen on 127.0.0.1:N (a "remote" scheduler for network printers)
#   QARN_CUPS_BACKENDS=DIR   backends of DIR (executable files) join the system's ones
#   QARN_CUPS_HISTORY=No     keep no job history (PreserveJobHistory No): a job ended is gone at once
# and one for a start:
#   QARN_CUPS_KEEP_JOBS=1    keep the jobs of the last run (a restart, not a fresh scheduler)
#
# Clients reach it with CUPS_SERVER=DIR/cups.sock. Queues print to file:///dev/null and the documents
# stay in DIR/spool as d<job id, 5 digits>-001, byte for byte as sent, until the next start. cupsd
# runs as root (it refuses to run filters as root, so they run as lp); the folder is made usable for lp.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
demo_ppds=("$root/tests/data/ppd/Photo_Alpha.ppd" "$root/tests/data/ppd/Photo_Beta.ppd")

say() { echo "cups-private: $*"; }
fail() {
    echo "cups-private: $*" >&2
    exit 1
}

usage() {
    echo "usage: $0 start DIR PPD_DIR|demo" >&2
    echo "       $0 stop DIR" >&2
    exit 2
}

# The pid of the cupsd running for DIR, or nothing.
running_pid() {
    local pidfile="$1/cupsd.pid" pid
    [ -f "$pidfile" ] || return 0
    pid="$(cat "$pidfile")"
    [[ "$pid" =~ ^[0-9]+$ ]] || return 0
    # The pid must still be that cupsd: a recycled pid of another program is left alone.
    if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- "cupsd .*-c $1/cupsd.conf"; then
        echo "$pid"
    fi
}

answers() {
    CUPS_SERVER="$1/cups.sock" lpstat -r 2>/dev/null | grep -q "scheduler is running"
}

write_config() {
    local dir="$1"
    local listen="Port 0"
    [ -z "${QARN_CUPS_PORT:-}" ] || listen="Listen 127.0.0.1:${QARN_CUPS_PORT}"
    cat >"$dir/cupsd.conf" <<EOF
# Private scheduler: local socket only, no web interface, no sharing, everything kept.
Listen $dir/cups.sock
$listen
LogLevel warn
WebInterface No
Browsing Off
BrowseLocalProtocols none
DefaultShared No
DefaultAuthType None
MaxJobs 0
MaxJobsPerPrinter 0
MaxJobsPerUser 0
PreserveJobFiles Yes
PreserveJobHistory ${QARN_CUPS_HISTORY:-Yes}
AutoPurgeJobs No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
    cat >"$dir/cups-files.conf" <<EOF
User lp
Group lp
SystemGroup root
FileDevice Yes
ServerRoot $dir
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
EOF
    if [ -n "${QARN_CUPS_BACKENDS:-}" ]; then
        # The system's programs, with the extra backends beside the system's backends.
        local bin="$dir/serverbin" item
        rm -rf "$bin"
        mkdir -p "$bin/backend"
        for item in /usr/lib/cups/*; do
            [ "$(basename "$item")" = backend ] || ln -s "$item" "$bin/$(basename "$item")"
        done
        for item in /usr/lib/cups/backend/* "$QARN_CUPS_BACKENDS"/*; do
            ln -sf "$(realpath "$item")" "$bin/backend/$(basename "$item")"
        done
        echo "ServerBin $bin" >>"$dir/cups-files.conf"
    fi
}

start() {
    local dir="$1" source="$2" ppds=()
    if [ "$source" = demo ]; then
        ppds=("${demo_ppds[@]}")
    else
        [ -d "$source" ] || fail "no PPD folder $source"
        source="$(cd "$source" && pwd)"
        shopt -s nullglob
        ppds=("$source"/*.ppd)
        shopt -u nullglob
    fi
    [ "${#ppds[@]}" -gt 0 ] || fail "no PPD files in $source"
    for ppd in "${ppds[@]}"; do
        [ -f "$ppd" ] || fail "missing PPD $ppd"
    done
    [ "$(id -u)" -eq 0 ] || fail "cupsd must be started as root (it then runs its helpers as lp)"
    command -v cupsd >/dev/null || fail "cupsd is not installed (package cups-daemon)"
    command -v lpadmin >/dev/null || fail "lpadmin is not installed (package cups-client)"

    mkdir -p "$dir"
    dir="$(cd "$dir" && pwd)"
    # A local socket's path is limited to 107 bytes.
    [ "${#dir}" -le 90 ] || fail "folder path too long for a local socket: $dir"

    local pid
    pid="$(running_pid "$dir")"
    if [ -n "$pid" ] && answers "$dir"; then
        say "cupsd already runs in $dir (pid $pid)"
    else
        if [ -n "$pid" ]; then
            say "cupsd (pid $pid) in $dir does not answer; stopping it"
            stop "$dir"
        fi
        say "writing the configuration in $dir"
        mkdir -p "$dir/spool/tmp" "$dir/cache" "$dir/state/certs" "$dir/log" "$dir/ppd"
        write_config "$dir"
        # cupsd reads its files as root and hands the spool, cache and temporary folders to lp.
        chown root:lp "$dir" "$dir/spool" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/state/certs" "$dir/ppd"
        chmod 0755 "$dir" "$dir/state" "$dir/ppd" "$dir/log"
        chmod 0710 "$dir/spool" "$dir/state/certs"
        chmod 1770 "$dir/spool/tmp"
        chmod 0770 "$dir/cache"
        chmod 0640 "$dir/cupsd.conf" "$dir/cups-files.conf"
        chown root:lp "$dir/cupsd.conf" "$dir/cups-files.conf"
        rm -f "$dir/cups.sock"
        # Jobs and documents of earlier runs go before anyone can send new ones: job lists stay short
        # (a scheduler answers at most 500 jobs to a listing) and the spool does not grow run by run.
        # A restart within a test keeps them (QARN_CUPS_KEEP_JOBS=1), as a real scheduler does.
        if [ -z "${QARN_CUPS_KEEP_JOBS:-}" ]; then
            find "$dir/spool" -maxdepth 1 -type f \( -name 'c[0-9]*' -o -name 'd[0-9]*' \) -delete
            rm -f "$dir/cache/job.cache"
        fi

        cupsd -t -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >"$dir/log/check.out" 2>&1 ||
            fail "cupsd -t rejects the configuration: $(cat "$dir/log/check.out")"

        say "starting cupsd in $dir"
        # -f keeps cupsd as the process started here, so its pid is known exactly.
        setsid cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >"$dir/log/cupsd.out" 2>&1 &
        echo $! >"$dir/cupsd.pid"
        local tries
        for tries in $(seq 100); do
            answers "$dir" && break
            kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || break
            sleep 0.1
        done
        if ! answers "$dir"; then
            stop "$dir" || true
            fail "cupsd did not answer on $dir/cups.sock; see $dir/log/error_log and $dir/log/cupsd.out"
        fi
        say "cupsd runs, pid $(cat "$dir/cupsd.pid"), socket $dir/cups.sock"
    fi

    export CUPS_SERVER="$dir/cups.sock"
    local first="" names=() out name device
    for ppd in "${ppds[@]}"; do
        name="$(basename "$ppd" .ppd)"
        say "queue $name from $ppd"
        # lpadmin warns on every PPD that drivers are deprecated; its output matters only on failure.
        device=file:///dev/null
        [ ! -f "${ppd%.ppd}.device" ] || device="$(cat "${ppd%.ppd}.device")"
        out="$(lpadmin -p "$name" -E -v "$device" -P "$ppd" 2>&1)" || fail "lpadmin refused queue $name: $out"
        # -E enables the queue; accepting jobs is a separate state, make sure of both.
        cupsaccept "$name" || fail "queue $name does not accept jobs"
        cupsenable "$name" || fail "queue $name cannot be enabled"
        names+=("$name")
        [ -n "$first" ] || first="$name"
    done
    # Queues of an earlier start with other PPDs go, so the folder holds exactly these.
    local queue
    while read -r queue; do
        if [ -n "$queue" ] && ! printf '%s\n' "${names[@]}" | grep -qxF -- "$queue"; then
            say "removing queue $queue (no PPD for it now)"
            lpadmin -x "$queue" || fail "cannot remove queue $queue"
        fi
    done < <(lpstat -e 2>/dev/null || true)
    lpadmin -d "$first" || fail "cannot make $first the default"
    say "default printer $first"
    say "use CUPS_SERVER=$dir/cups.sock; printed documents stay in $dir/spool as d<job id>-001 (PWG raster)"
}

stop() {
    local dir="$1" pid
    [ -d "$dir" ] || {
        say "no folder $dir; nothing to stop"
        return 0
    }
    dir="$(cd "$dir" && pwd)"
    pid="$(running_pid "$dir")"
    if [ -z "$pid" ]; then
        say "no cupsd runs in $dir"
        rm -f "$dir/cupsd.pid"
        return 0
    fi
    say "stopping cupsd (pid $pid) in $dir"
    kill -TERM "$pid" 2>/dev/null || true
    local tries
    for tries in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        say "cupsd (pid $pid) ignores TERM; killing it"
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/cupsd.pid"
}

[ $# -ge 2 ] || usage
case "$1" in
start)
    [ $# -eq 3 ] || usage
    start "$2" "$3"
    ;;
stop)
    [ $# -eq 2 ] || usage
    stop "$2"
    ;;
*) usage ;;
esac
