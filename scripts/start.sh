#!/usr/bin/env bash
# Installs what is missing, builds the server (Release) and starts it in its working folder.
#   QARN_HOME   working folder (default: ./run); ToPrint, Data and the settings live there
#   DISPLAY     the X display; without one a virtual display (Xvfb :99) is started
# The server never runs as root: started by root, it runs as the user who called sudo, else as the
# system user qarnserver (made when missing), who is given the working folder; the build stays root's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
home="${QARN_HOME:-$root/run}"
# shellcheck source=SCRIPTDIR/run-as.sh
. "$root/scripts/run-as.sh"

"$root/scripts/deps.sh"

echo "start: configuring and building (Release) in $root/build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQARN_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" --target qarnserver

mkdir -p "$home"
if [ -f "$home/qarnserver.pid" ] && kill -0 "$(cat "$home/qarnserver.pid")" 2>/dev/null; then
    echo "start: the server already runs (pid $(cat "$home/qarnserver.pid")) in $home"
    exit 0
fi

user="$(qarn_server_user)"
server="$root/build/src/qarnserver"
if [ "$(id -u)" -eq 0 ]; then
    echo "start: the server runs as the user $user, not as root; $home is given to $user"
    qarn_hand_over "$user" "$home"
    # shellcheck disable=SC2016 # expanded by the user's shell
    if ! (qarn_exec_as "$user" "$home" sh -c '[ -x "$1" ] && cd "$2" && [ -w . ]' sh "$server" "$home") 2>/dev/null; then
        echo "start: the user $user cannot run $server or write in $home: put the project (and" \
            "QARN_HOME) in a folder other users may enter, e.g. below /opt or /srv" >&2
        exit 1
    fi
    XDG_RUNTIME_DIR="$(qarn_runtime_folder "$user" "$home")"
    export XDG_RUNTIME_DIR
fi

# Demo printers: when the system's CUPS lists no printer (or no cupsd answers), a private cupsd in
# $home/cups offers two demo photo printers, and the server prints to them.
if [ -z "$(lpstat -e 2>/dev/null || true)" ]; then
    echo "start: no printer installed; starting demo printers in $home/cups"
    # The working folder belongs to the server's user; the scheduler's folder in it stays root's own
    # and is never a link someone put there.
    if [ "$(id -u)" -eq 0 ] && { [ -L "$home/cups" ] || { [ -e "$home/cups" ] && [ "$(stat -c %u "$home/cups")" != 0 ]; }; }; then
        echo "start: $home/cups is a link or not root's own: the demo printers are not started" >&2
    elif "$root/scripts/cups-private.sh" start "$home/cups" demo; then
        # scripts/stop.sh stops the demo scheduler only when this script started it.
        touch "$home/cups/started-by-start"
        export CUPS_SERVER="$home/cups/cups.sock"
        echo "start: the server prints to the demo printers (CUPS_SERVER=$CUPS_SERVER);" \
            "printed pages land in $home/cups/spool as d<job id>-001 (PWG raster)"
    else
        echo "start: the demo printers did not start; the server runs without printers" >&2
    fi
fi

virtual=0
if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=:99
    # The display is the server's user's: made and asked for by that user.
    if ! (qarn_exec_as "$user" "$home" xdpyinfo -display "$DISPLAY") >/dev/null 2>&1; then
        echo "start: no display; starting a virtual one (Xvfb $DISPLAY)"
        qarn_exec_as --output "$home/xvfb.log" "$user" "$home" nohup Xvfb "$DISPLAY" -screen 0 1280x800x24 &
        xvfb=$!
        # scripts/stop.sh ends the virtual display only when this script started it.
        (qarn_exec_as --output "$home/xvfb.pid" "$user" "$home" echo "$xvfb")
        virtual=1
        for _ in $(seq 50); do
            (qarn_exec_as "$user" "$home" xdpyinfo -display "$DISPLAY") >/dev/null 2>&1 && break
            sleep 0.1
        done
    fi
fi

echo "start: starting $server in $home (display $DISPLAY)"
cd "$home"
qarn_exec_as --output "$home/qarnserver.out" "$user" "$home" nohup "$server" &
pid=$!
(qarn_exec_as --output "$home/qarnserver.pid" "$user" "$home" echo "$pid")
sleep 1
if kill -0 "$(cat "$home/qarnserver.pid")" 2>/dev/null; then
    echo "start: running, pid $(cat "$home/qarnserver.pid"); orders go into $home/ToPrint; log: $home/QarnServer.log"
    echo "start: the window is on display $DISPLAY"
    if [ "$virtual" -eq 1 ]; then
        echo "start: to see it: x11vnc -display $DISPLAY -localhost, then a VNC viewer on localhost:5900;" \
            "or a picture of it: DISPLAY=$DISPLAY xwd -root | convert xwd:- window.png"
    fi
    echo "start: scripts/stop.sh stops the server and what this script started for it"
else
    echo "start: the server ended at once; see $home/qarnserver.out" >&2
    exit 1
fi
