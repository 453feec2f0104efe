#!/usr/bin/env bash
# Checks the systemd units of the headless server with systemd-analyze: every directive known, every
# value well formed, the program they start present and executable. The installed program path is
# replaced by the built one, and the manual page (installed with the package) is left out.
#
#   verify-units.sh PROGRAM UNIT...
set -euo pipefail
program="$(realpath "$1")"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for unit in "$@"; do
    copy="$work/$(basename "$(dirname "$unit")")-$(basename "$unit")"
    sed -e "s|/usr/bin/qarnserver|$program|g" -e '/^Documentation=/d' "$unit" > "$copy"
    # A unit is named by its file: keep the name, one folder per unit.
    dir="$work/$(basename "$copy" .service)"
    mkdir -p "$dir"
    mv "$copy" "$dir/qarnserver.service"
    if output="$(systemd-analyze verify "$dir/qarnserver.service" 2>&1)" && [ -z "$output" ]; then
        echo "verify-units: $unit: ok"
    else
        echo "verify-units: $unit:" >&2
        echo "$output" >&2
        status=1
    fi
done
exit $status
