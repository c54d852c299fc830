# The player's launcher folder, for the two start commands fennowick and
# fennowick-history, which source this file after setting $command (their
# name, for messages) and $prefix (where they are installed).
#
# The launcher folder is $FENNOWICK_LAUNCHER_DIR, else
# ${XDG_DATA_HOME:-$HOME/.local/share}/fennowick. It is made when missing and
# gets a copy of each of the four data files it lacks; a file already there is
# the player's own and is never replaced. The programs and the data files are
# found relative to the commands (<prefix>/bin/fennowick next to
# <prefix>/lib/fennowick and <prefix>/share/fennowick), so an unpacked tree
# under any prefix works as well as the installed one.
#
# When the folder cannot be made or written this prints one line and exits
# with status 1 before anything is copied or started.

fail() {
    echo "$command: $*" >&2
    exit 1
}

# start_in_launcher_folder <program> [argument ...]: makes the launcher
# folder ready and runs the program there, in place of this shell.
start_in_launcher_folder() {
    program=$1
    shift
    data=$prefix/share/fennowick
    [ -x "$program" ] || fail "the program is missing: $program"

    if [ -n "${FENNOWICK_LAUNCHER_DIR:-}" ]; then
        folder=$FENNOWICK_LAUNCHER_DIR
    else
        # A relative XDG_DATA_HOME is invalid by the XDG rules and ignored.
        case ${XDG_DATA_HOME:-} in
            /*) base=$XDG_DATA_HOME ;;
            *)
                [ -n "${HOME:-}" ] || fail "HOME is not set, so there is no launcher folder"
                base=$HOME/.local/share
                ;;
        esac
        folder=$base/fennowick
    fi

    if [ -L "$folder" ] && [ ! -e "$folder" ]; then
        fail "cannot make the launcher folder $folder: it is a link to nothing"
    fi
    if ! made=$(LC_ALL=C mkdir -p -- "$folder" 2>&1) || [ ! -d "$folder" ]; then
        fail "cannot make the launcher folder $folder: ${made##*: }"
    fi
    # Root passes every permission test, so only a real write tells.
    probe=$(mktemp -p "$folder" .fennowick-probe.XXXXXX 2>/dev/null) ||
        fail "cannot write in the launcher folder $folder"
    rm -f -- "$probe"

    # Each copy is written under a temporary name and only then moved in, with
    # no-clobber, so an interrupted copy never leaves a half file that would
    # later count as the player's own.
    for name in loading.png start.wav save.wav new.wav; do
        target=$folder/$name
        if [ -e "$target" ] || [ -L "$target" ]; then
            continue
        fi
        temporary=$(mktemp -p "$folder" ".$name.XXXXXX") &&
            cp -- "$data/$name" "$temporary" &&
            chmod -- "$(umask -S),a-x" "$temporary" &&
            mv -n -- "$temporary" "$target"
        copied=$?
        [ -z "$temporary" ] || rm -f -- "$temporary"
        if [ "$copied" -ne 0 ] || [ ! -e "$target" ]; then
            fail "cannot copy $name into the launcher folder $folder"
        fi
    done

    cd -- "$folder" || fail "cannot enter the launcher folder $folder"
    exec "$program" "$@"
}
