# shellcheck shell=bash
# Running the server without root's rights. Sourced by start.sh (bash); needs only util-linux
# (setpriv), coreutils, findutils and adduser or useradd.
#
#   qarn_server_user                 prints the user the server runs as: the caller when not root;
#                                    under sudo the user who called sudo (unless that is root); else
#                                    the system user qarnserver, made when missing
#   qarn_hand_over USER FOLDER       gives USER the working folder and all in it (links themselves,
#                                    never what they point to), but the demo printers' folder
#                                    FOLDER/cups, which stays root's for its cupsd
#   qarn_runtime_folder USER FOLDER  prints USER's runtime folder: /run/user/<uid> when it is USER's
#                                    own (0700), else FOLDER/runtime, made by USER for USER alone
#   qarn_exec_as [--output FILE] USER FOLDER COMMAND...
#                                    replaces the shell by COMMAND run as USER: call it in a subshell,
#                                    ( qarn_exec_as ... ), or in the background, so the pid ($!) is
#                                    COMMAND's. From root it runs with USER's ids and groups and a clean
#                                    environment: USER, LOGNAME, SHELL, PATH, HOME (USER's home folder,
#                                    else FOLDER) and what the server needs of the caller's (DISPLAY,
#                                    XAUTHORITY, CUPS_SERVER, XDG_RUNTIME_DIR, the locale, TZ). Run by
#                                    USER itself, COMMAND runs as it is. --output: standard output and
#                                    error go to FILE, opened by USER (a link planted in a folder of
#                                    USER's never makes root write elsewhere).

qarn_system_user_name=qarnserver

qarn_server_user() {
    if [ "$(id -u)" -ne 0 ]; then
        id -un
        return
    fi
    local caller="${SUDO_USER:-}" uid
    if [ -n "$caller" ] && uid="$(id -u -- "$caller" 2>/dev/null)" && [ "$uid" -ne 0 ]; then
        echo "$caller"
        return
    fi
    qarn_make_system_user "$qarn_system_user_name" || return
    echo "$qarn_system_user_name"
}

# Makes the system user as the package does (no login shell, no password, its own group, home
# /var/lib/NAME not made here); a known user is left as it is.
qarn_make_system_user() {
    local name="$1"
    if id -u -- "$name" >/dev/null 2>&1; then
        return 0
    fi
    echo "start: making the system user $name (no login shell, no password)" >&2
    if command -v adduser >/dev/null; then
        adduser --system --group --quiet --home "/var/lib/$name" --no-create-home \
            --shell /usr/sbin/nologin --disabled-password --comment "Veltor Qarn SERVER" "$name" >&2
    else
        useradd --system --user-group --home-dir "/var/lib/$name" --no-create-home \
            --shell /usr/sbin/nologin --comment "Veltor Qarn SERVER" "$name" >&2
    fi
}

qarn_hand_over() {
    local user="$1" folder group
    folder="$(cd -- "$2" && pwd -P)" || return
    group="$(id -gn -- "$user")" || return
    # -execdir works from inside each folder, so a folder swapped for a link meanwhile is not
    # followed; -xdev leaves a share mounted inside (ToPrint) to its own owner rules.
    PATH=/usr/sbin:/usr/bin:/sbin:/bin find "$folder" -xdev -path "$folder/cups" -prune -o \
        \( ! -user "$user" -o ! -group "$group" \) -execdir chown -h -- "$user:$group" {} +
}

qarn_runtime_folder() {
    local user="$1" folder="$2" uid own
    uid="$(id -u -- "$user")" || return
    own="/run/user/$uid"
    if [ -d "$own" ] && [ ! -L "$own" ] && [ "$(stat -c %u:%a -- "$own")" = "$uid:700" ]; then
        echo "$own"
        return
    fi
    own="$folder/runtime"
    (qarn_exec_as "$user" "$folder" mkdir -p -- "$own") || return
    (qarn_exec_as "$user" "$folder" chmod 0700 -- "$own") || return
    if [ -L "$own" ] || [ "$(stat -c %u:%a -- "$own")" != "$uid:700" ]; then
        echo "start: $own is not a folder of $user's alone" >&2
        return 1
    fi
    echo "$own"
}

qarn_exec_as() {
    local output=""
    if [ "${1:-}" = --output ]; then
        output="$2"
        shift 2
    fi
    local user="$1" folder="$2"
    shift 2
    local command=("$@")
    if [ -n "$output" ]; then
        # shellcheck disable=SC2016 # expanded by the inner shell
        command=(sh -c 'out="$1"; shift; exec "$@" >"$out" 2>&1' sh "$output" "$@")
    fi
    if [ "$(id -u)" -ne 0 ]; then
        if [ "$user" != "$(id -un)" ]; then
            echo "start: only root can run a program as $user" >&2
            exit 1
        fi
        exec "${command[@]}"
    fi

    local uid gid home keep=() name
    uid="$(id -u -- "$user")" || exit 1
    gid="$(id -g -- "$user")" || exit 1
    if [ "$uid" -eq 0 ]; then
        echo "start: the server does not run as root" >&2
        exit 1
    fi
    home="$(getent passwd -- "$user" | cut -d: -f6)"
    [ -n "$home" ] && [ -d "$home" ] || home="$folder"
    for name in DISPLAY XAUTHORITY CUPS_SERVER XDG_RUNTIME_DIR LANG LANGUAGE LC_ALL TZ; do
        [ -z "${!name:-}" ] || keep+=("$name=${!name}")
    done
    exec setpriv --reuid="$uid" --regid="$gid" --init-groups --reset-env -- \
        env "${keep[@]}" HOME="$home" "${command[@]}"
}
