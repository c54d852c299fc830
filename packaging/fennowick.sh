#!/bin/sh
# Starts Fennowick in the player's launcher folder (see
# <prefix>/lib/fennowick/launcher-folder.sh for which folder, and what is
# made and copied there).
set -u
command=fennowick
self=$(readlink -f -- "$0") || { echo "$command: cannot find where this command lives: $0" >&2; exit 1; }
prefix=$(dirname -- "$(dirname -- "$self")")
. "$prefix/lib/fennowick/launcher-folder.sh"
start_in_launcher_folder "$prefix/lib/fennowick/fennowick" "$@"
