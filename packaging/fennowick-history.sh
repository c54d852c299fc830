#!/bin/sh
# Starts Fennowick History, the window of the earlier states of the stored
# saves, in the same launcher folder as fennowick (see
# <prefix>/lib/fennowick/launcher-folder.sh).
set -u
command=fennowick-history
self=$(readlink -f -- "$0") || { echo "$command: cannot find where this command lives: $0" >&2; exit 1; }
prefix=$(dirname -- "$(dirname -- "$self")")
. "$prefix/lib/fennowick/launcher-folder.sh"
start_in_launcher_folder "$prefix/lib/fennowick/fennowick-history" "$@"
