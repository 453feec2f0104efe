#!/usr/bin/env bash
# Soak: many pictures through the real headless server and a private CUPS scheduler with three queues
# (two fast printers, one slow), while faults strike at random moments: the server killed (SIGKILL) and
# started again, the server frozen (SIGSTOP) and let go (SIGCONT), the scheduler restarted cleanly, the
# scheduler killed (SIGKILL) seconds after it took jobs (its printers print on, as printers do), a
# queue disabled and enabled again, a picture that cannot be deleted for a while, the journal held by
# another program for up to 20 seconds. The printers keep a tally of what they printed
# (tests/data/backend/tally), whatever the scheduler kept of its jobs (its listing stops at 500 jobs, a
# killed one forgets jobs). At the end it counts from the tally the
# pictures printed once, more than once and never, and exits non-zero when a picture never printed or
# printed more than once without the server's log saying it might ("может быть напечатан повторно").
#
#   scripts/soak.sh [--pictures N] [--server PATH] [--listjobs PATH] [--seed S] [--keep]
#
# The server and the job lister default to the Release build in build-tests/. Runs as root (the
# private scheduler needs it). Everything happens in a temporary folder (kept with --keep).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
pictures=1000
server="$root/build-tests/src/qarnserver"
listjobs="$root/build-tests/tests/soak/qarn_listjobs"
seed=$$
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
    --pictures) pictures="$2"; shift 2 ;;
    --server) server="$2"; shift 2 ;;
    --listjobs) listjobs="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--pictures N] [--server PATH] [--listjobs PATH] [--seed S] [--keep]" >&2; exit 2 ;;
    esac
done
[ -x "$server" ] || { echo "soak: no server at $server (build first)" >&2; exit 2; }
[ -x "$listjobs" ] || { echo "soak: no job lister at $listjobs (build the tests)" >&2; exit 2; }
RANDOM=$seed

work="$(mktemp -d /tmp/qarn-soak-XXXXXX)"
chmod 755 "$work"
cups="$work/cups"
home="$work/home"
ppds="$work/ppd"
server_pid=""
say() { echo "soak: $*"; }

cleanup() {
    [ -z "$server_pid" ] || kill -KILL "$server_pid" 2>/dev/null || true
    chattr -R -i "$home/ToPrint" 2>/dev/null || true
    "$root/scripts/cups-private.sh" stop "$cups" >/dev/null 2>&1 || true
    if [ "$keep" = 1 ]; then say "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# ---- a scheduler with three queues (Lab_3 slow), a format bound to all three; the printers' tally
mkdir -p "$ppds"
tally="$work/tally"
: >"$tally"
: >"$tally.jobs"
chmod 666 "$tally" "$tally.jobs" # written by the backends, as lp
for q in Lab_1 Lab_2 Lab_3; do
    cp "$root/tests/data/ppd/Photo_Alpha.ppd" "$ppds/$q.ppd"
    seconds=0
    [ "$q" != Lab_3 ] || seconds=2
    echo "tally:$tally?$seconds" >"$ppds/$q.device"
done
start_cups() {
    QARN_CUPS_KEEP_JOBS="${1:-}" QARN_CUPS_BACKENDS="$root/tests/data/backend" \
        "$root/scripts/cups-private.sh" start "$cups" "$ppds" >/dev/null
}
start_cups
export CUPS_SERVER="$cups/cups.sock"

format_dir="$home/Data/Formats/536F616B" # "Soak", as the server names format folders
mkdir -p "$format_dir" "$home/ToPrint" "$work/xdg" "$work/incoming"
chmod 700 "$work/xdg"
printf '[Main]\r\nName=Soak\r\nBillName=Soak\r\nWidth=152\r\nHeight=102\r\nCost=10\r\nCostEnabled=1\r\n' \
    >"$format_dir/Format.ini"
printf '[Lab_1]\r\nActive=1\r\n[Lab_2]\r\nActive=1\r\n[Lab_3]\r\nActive=1\r\n' >"$format_dir/Printers.ini"

# A 2 x 2 picture, 24 bits, bottom-up: 54 bytes of headers, two rows of 8 bytes.
bmp() {
    printf 'BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00'
    printf '\x28\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00'
    printf '\x00\x00\x00\x00\x10\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    printf '\x00\x00\xff\x00\xff\x00\x00\x00'
    printf '\xff\x00\x00\xff\xff\xff\x00\x00'
}

start_server() {
    (cd "$home" && exec env XDG_RUNTIME_DIR="$work/xdg" "$server" --headless >>"$work/server.out" 2>&1) &
    server_pid=$!
}
stop_server() { # $1: signal
    [ -n "$server_pid" ] || return 0
    kill "-$1" "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}
restart_server() { stop_server TERM; start_server; }

# ---- faults
faults_done=()
# Each fault with the time it struck, beside the printers' tally of jobs (tally.jobs), for a look.
told() { echo "$(date +%s.%N) $*" >>"$work/faults.txt"; }
fault() {
    local q file
    case $((RANDOM % 7)) in
    0)
        faults_done+=(server-killed)
        told server-killed
        stop_server KILL
        sleep 0.$((RANDOM % 9))
        start_server
        ;;
    1)
        faults_done+=(cupsd-restarted)
        told cupsd-stopping
        "$root/scripts/cups-private.sh" stop "$cups" >/dev/null
        sleep 0.$((RANDOM % 9))
        start_cups 1
        told cupsd-started
        ;;
    2)
        q="Lab_$((RANDOM % 3 + 1))"
        faults_done+=("$q-disabled")
        cupsdisable "$q"
        sleep $((RANDOM % 3 + 1))
        cupsenable "$q"
        ;;
    3)
        # A picture that cannot be deleted for a while: its print stops the spooler; the server is
        # started again once the file can go.
        file="$(find "$home/ToPrint" -name '*.bmp' -type f 2>/dev/null | shuf -n 1 --random-source=<(yes "$RANDOM") || true)"
        if [ -n "$file" ] && chattr +i "$file" 2>/dev/null; then
            faults_done+=(undeletable)
            sleep $((RANDOM % 3 + 1))
            chattr -i "$file"
            told server-restarted
            restart_server
        fi
        ;;
    4)
        # Killed 3 to 8 seconds after it took jobs, before it wrote them down: the slow printer's
        # waiting jobs vanish while later jobs of the fast ones survive.
        faults_done+=(cupsd-killed)
        sleep $((RANDOM % 6 + 3))
        told cupsd-killed
        kill -KILL "$(cat "$cups/cupsd.pid")" 2>/dev/null || true
        sleep 0.$((RANDOM % 9))
        start_cups 1
        told cupsd-started
        ;;
    5)
        faults_done+=(server-frozen)
        told server-frozen
        kill -STOP "$server_pid" 2>/dev/null || true
        sleep $((RANDOM % 5 + 1))
        kill -CONT "$server_pid" 2>/dev/null || true
        ;;
    6)
        # The journal held by another program (a backup, the sqlite3 shell) for up to 20 seconds: the
        # server waits for it and goes on.
        if [ -f "$home/Data/History.db" ]; then
            faults_done+=(journal-locked)
            told journal-locked
            python3 - "$home/Data/History.db" $((RANDOM % 20 + 1)) <<'PY' || true
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
db.execute("BEGIN EXCLUSIVE")
time.sleep(int(sys.argv[2]))
db.execute("COMMIT")
PY
            told journal-free
        fi
        ;;
    esac
}

# ---- the run: orders of up to 10 pictures arrive whole, faults strike between them
start_server
orders=$(((pictures + 9) / 10))
dropped=0
say "$pictures pictures in $orders orders, seed $seed, work folder $work"
for ((o = 1; o <= orders; o++)); do
    name="$(printf 'o%04d' "$o")"
    mkdir -p "$work/incoming/$name"
    for ((p = 1; p <= 10 && dropped < pictures; p++)); do
        bmp >"$work/incoming/$name/$p.bmp"
        printf '[Main]\r\nFormat=Soak\r\nCopies=1\r\n' >"$work/incoming/$name/$p.bmp.ini"
        dropped=$((dropped + 1))
    done
    mv "$work/incoming/$name" "$home/ToPrint/$name"
    sleep 0.$((RANDOM % 5))
    if [ $((RANDOM % 2)) -eq 0 ]; then fault; fi
done

# ---- the rest prints; a server stopped by an error is started again
say "all dropped; waiting for the queue to empty"
deadline=$((SECONDS + 300 + pictures))
last_left=-1
still=0
while :; do
    left="$( (find "$home/ToPrint" "$home/Data/Sent" -name '*.bmp' 2>/dev/null || true) | wc -l)"
    [ "$left" -eq 0 ] && break
    if [ $SECONDS -ge $deadline ]; then
        say "timed out with $left pictures left"
        break
    fi
    if [ "$left" -eq "$last_left" ]; then still=$((still + 1)); else still=0; fi
    last_left=$left
    if [ $still -ge 6 ]; then
        restart_server
        still=0
    fi
    sleep 1
done
sleep 3 # the last jobs end
stop_server TERM

# ---- the count, from the printers' tally; the scheduler's own listing (page by page past 500 jobs)
# beside it, for a look
"$listjobs" >"$work/jobs.txt" || true
listed="$(awk -F'\t' '$2 == 9' "$work/jobs.txt" | wc -l)"
sort "$tally" | uniq -c | awk '{ print $1 }' | sort | uniq -c >"$work/counts.txt"
once="$(awk '$2 == 1 { print $1 }' "$work/counts.txt")"
more="$(awk '$2 > 1 { s += $1 } END { print s + 0 }' "$work/counts.txt")"
once="${once:-0}"
never=$((pictures - once - more))
# A picture printed more than once is one the server said it might print again.
untold=0
while read -r picture; do
    if ! grep -qF "может быть напечатан повторно: $picture" "$home/QarnServer.log" 2>/dev/null; then
        untold=$((untold + 1))
        say "printed more than once, untold: $picture"
    fi
done < <(sort "$tally" | uniq -d)
say "faults: ${#faults_done[@]} (${faults_done[*]:-none})"
say "printed once: $once, more than once: $more ($untold of them untold), never: $never (of $pictures dropped); the scheduler lists $listed jobs completed"
if [ "$never" -ne 0 ] || [ "$untold" -ne 0 ]; then
    grep -h "Ошибка\|Причина\|потеряно\|прервал" "$home/QarnServer.log" 2>/dev/null | tail -20 | sed 's/^/soak: log: /' || true
    exit 1
fi
if [ "$once" -eq "$pictures" ]; then
    say "every picture printed exactly once"
else
    say "every picture printed; $more printed more than once, each told in the log"
fi
