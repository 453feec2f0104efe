#!/usr/bin/env bash
# The real server with many pictures waiting: the time from the drop of the last picture until every
# picture has been told once in the log, then its CPU (% of one core over 30 s, from /proc/<pid>/stat)
# and resident memory. One line per case on stdout:
#   queue mode=headless pictures=10000 orders=1 kind=bare told_s=… cpu_pct=… rss_mb=…
# For pictures waiting for a stopped printer the printer is then started again (cupsenable): the line
# also gives the time until the first picture went out and how many went out in the next 20 s
# (first_job_s=… sent_20s=…).
#
#   scripts/bench-queue.sh --server build-bench/src/qarnserver --make build-bench/bench/bench_queue [CASE …]
# A CASE is MODE:PICTURES:ORDERS:KIND (MODE headless or window, KIND bare = without settings files or
# waiting = with settings files, for a printer that is stopped); without cases the usual six run. The
# format's printer is a queue of a private scheduler started here (stopped for "waiting").
set -euo pipefail
server=""
make=""
cases=()
while [ $# -gt 0 ]; do
    case "$1" in
    --server) server="$2"; shift 2 ;;
    --make) make="$2"; shift 2 ;;
    *) cases+=("$1"); shift ;;
    esac
done
[ -x "$server" ] && [ -x "$make" ] || { echo "bench-queue: --server and --make are needed" >&2; exit 2; }
server="$(realpath "$server")"
make="$(realpath "$make")"
[ "${#cases[@]}" -gt 0 ] || cases=(headless:10000:1:bare headless:10000:1000:bare headless:10000:1000:waiting
    window:10000:1:bare window:10000:1000:waiting headless:50000:1:bare)
ticks=$(getconf CLK_TCK)
root="$(cd "$(dirname "$0")/.." && pwd)"
cups="$(mktemp -d /tmp/qarn-queue-cups.XXXXXX)"
trap '"$root/scripts/cups-private.sh" stop "$cups" >/dev/null 2>&1 || true; rm -rf "$cups"' EXIT
"$root/scripts/cups-private.sh" start "$cups" "$root/tests/data/ppd" >/dev/null
export CUPS_SERVER="$cups/cups.sock"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

for case in "${cases[@]}"; do
    IFS=: read -r mode pictures orders kind <<<"$case"
    dir="$(mktemp -d /tmp/qarn-queue.XXXXXX)"
    mkdir -m 700 "$dir/run"
    printf '[Main]\r\nAutoStart=1\r\n' >"$dir/QarnServer.ini"
    if [ "$kind" = waiting ]; then cupsdisable Photo_Alpha; else cupsenable Photo_Alpha; fi
    "$make" --make-queue "$dir" 0 1 "$kind" Photo_Alpha # the format and an empty ToPrint
    args=()
    [ "$mode" = headless ] && args=(--headless)
    (cd "$dir" && XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM=offscreen exec "$server" "${args[@]}" \
        >/dev/null 2>&1) &
    pid=$!
    for _ in $(seq 200); do
        grep -q "РАБОТАЕТ" "$dir/QarnServer.log" 2>/dev/null && break
        sleep 0.1
    done
    "$make" --make-queue "$dir" "$pictures" "$orders" "$kind" Photo_Alpha
    dropped=$(date +%s.%N)
    # Every picture without a settings file is told once; pictures waiting for a printer are told as
    # one wait of their format.
    if [ "$kind" = bare ]; then
        pattern="Нет файла параметров печати"
        want=$pictures
    else
        pattern="Нет готового принтера для формата"
        want=1
    fi
    told=timeout
    for _ in $(seq 1200); do
        count=$(grep -c "$pattern" "$dir/QarnServer.log" 2>/dev/null || true)
        if [ "${count:-0}" -ge "$want" ]; then
            told=$(echo "$(date +%s.%N) - $dropped" | bc)
            break
        fi
        sleep 0.1
    done
    before=$(cpu_ticks "$pid")
    sleep 30
    after=$(cpu_ticks "$pid")
    rss=$(awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$pid/status")
    resumed=""
    if [ "$kind" = waiting ]; then
        cupsenable Photo_Alpha
        enabled=$(date +%s.%N)
        first=none
        for _ in $(seq 400); do
            if grep -q "Отправлено:" "$dir/QarnServer.log"; then
                first=$(echo "$(date +%s.%N) - $enabled" | bc)
                break
            fi
            sleep 0.05
        done
        sleep "$(echo "20 - ($(date +%s.%N) - $enabled)" | bc)"
        resumed=" first_job_s=$first sent_20s=$(grep -c "Отправлено:" "$dir/QarnServer.log" || true)"
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    cpu=$(echo "scale=2; ($after - $before) * 100 / $ticks / 30" | bc)
    echo "queue mode=$mode pictures=$pictures orders=$orders kind=$kind told_s=$told cpu_pct=$cpu rss_mb=$rss$resumed"
    rm -rf "$dir"
done
