#!/usr/bin/env python3
"""The launcher as shipped, saving back under a clock that is wrong for a while.

The launcher runs under libfaketime (its clock moved through
FAKETIME_TIMESTAMP_FILE; FAKETIME_DONT_FAKE_MONOTONIC=1, so that its timers
run true) in a launcher folder of its own, with a stored save "alpha" and
the history a month of play leaves. The test plays the game's part: it
writes the live save folder's file0, and the launcher's poll saves it back.
  1. a dead CMOS battery: a month of history (a save a day, four in the last
     hour), six saves on a clock at 2009-01-01, then one on the right clock;
  2. dual boot in New York: Windows reads the hardware clock as local time,
     so its clock runs 5 h ahead: 22 saves under it, then 6 on the right
     clock;
  3. the end of daylight saving in Berlin (the night of 2026-10-25): saves
     in both passes of the repeated hour, then 22 more after it.
In each, every state of the session is kept (for the dual boot, of the
session on the right clock), the entries' names sort in the order they were
written, and the newest by name is the last written. In the third, the
repeated hour's newest entry by name is the state written last in it.

Usage: history_clock_test.py <fennowick> <assets folder>
Exits with 77 (skipped) where xvfb-run or libfaketime is missing.
"""
import datetime
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from zoneinfo import ZoneInfo

from e2e_support import (check, launcher_environment, read, rerun_on_xvfb, stop, verdict,
                         wait_for)

SKIPPED = 77
SCREEN = "-screen 0 800x600x24"
FAKETIME = Path("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1")

launcher_program, assets = (Path(a).resolve() for a in sys.argv[1:3])


def stamp(seconds, zone):
    return datetime.datetime.fromtimestamp(seconds, ZoneInfo(zone)).strftime("%Y-%m-%d %H-%M-%S")


def seconds_at(text, zone):
    """The epoch seconds of a wall-clock time in a zone (the first, for a
    time that repeats)."""
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S").replace(
        tzinfo=ZoneInfo(zone), fold=0).timestamp()


def write_state(folder, file0):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "file0").write_text(file0)
    (folder / "Fennowick.ini").write_text("[Info]\nname = alpha\n\n")


def entries(history):
    """The entries of a history folder by name, with the file0 each holds."""
    return [(p.name, read(p / "file0")) for p in sorted(history.iterdir())
            if p.is_dir() and not p.name.startswith(".")]


def play(work, zone, earlier, clocks):
    """Runs the launcher on a history kept at the times `earlier`, and saves
    back once at each of the `clocks` (epoch seconds, the launcher's clock
    at that save-back). Returns the entries left and the file0 texts of
    the states the session kept, in the order written."""
    launcher = work / "launcher"
    alpha = launcher / "saves" / "alpha"
    history = launcher / "history" / "alpha"
    for at in earlier:
        write_state(history / stamp(at, zone), f"earlier {stamp(at, zone)}")
    write_state(alpha, "stored")
    (launcher / "versions").mkdir(parents=True)
    for name in ["loading.png", "start.wav", "save.wav", "new.wav"]:
        shutil.copy(assets / name, launcher / name)
    account = pwd.getpwuid(os.geteuid()).pw_name
    live = work / "wine" / "drive_c" / "users" / account / "AppData" / "Local" / "UNDERTALE"
    write_state(live, "stored")
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700)
    clock_file = work / "clock"

    def set_clock(at):
        # An offset from the true time, read again at every call.
        part = work / "clock.part"
        part.write_text(f"{int(at - time.time()):+d}\n")
        part.rename(clock_file)

    set_clock(clocks[0])
    environment = launcher_environment(work, runtime) | {
        "TZ": zone,
        "LD_PRELOAD": str(FAKETIME),
        "FAKETIME_TIMESTAMP_FILE": str(clock_file),
        "FAKETIME_NO_CACHE": "1",
        "FAKETIME_DONT_FAKE_MONOTONIC": "1",
        "NO_FAKE_STAT": "1",
    }
    log = work / "launcher.out"
    written = ["stored"]
    with open(log, "w") as out:
        program = subprocess.Popen([launcher_program], cwd=launcher, env=environment,
                                   stdout=out, stderr=subprocess.STDOUT)
    try:
        # The poll starts with the main window, after the splash.
        wait_for(lambda: "Dosssier save found" in (read(log) or ""), 20)
        for number, at in enumerate(clocks, start=1):
            set_clock(at)
            kept_before = (read(log) or "").count("historique: ")
            progress = f"session {number}"
            (live / "file0.part").write_text(progress)
            (live / "file0.part").rename(live / "file0")
            done = wait_for(lambda: read(alpha / "file0") == progress and
                            (read(log) or "").count("historique: ") > kept_before, 20)
            if not check(bool(done), f"save-back {number} at {stamp(at, zone)} keeps a state"):
                print(read(log))
                break
            written.append(progress)
    finally:
        stop(program, "fennowick")
    left = entries(history)
    session = [text for _, text in left if not text.startswith("earlier ")]
    return left, session, written[:-1]


def dead_battery(work):
    now = seconds_at("2026-12-17 12:00:00", "Europe/Paris")
    earlier = [now - day * 86400 for day in range(30, 0, -1)]
    earlier += [now - minutes * 60 for minutes in (50, 40, 30, 20)]
    wrong = seconds_at("2009-01-01 00:00:00", "Europe/Paris")
    clocks = [wrong + minute * 60 for minute in range(6)] + [now + 600]
    left, session, written = play(work, "Europe/Paris", earlier, clocks)
    print("dead battery:", [name for name, _ in left])
    check(session == written, "a dead battery: every state of the session is kept, in write order")
    check(left and left[-1][1] == written[-1], "a dead battery: the newest by name is the last written")
    check(len(left) == len(earlier) + len(written), "a dead battery: no state is lost")


def dual_boot(work):
    zone = "America/New_York"
    now = seconds_at("2026-12-17 12:00:00", zone)
    earlier = [now - day * 86400 for day in range(30, 0, -1)]
    windows = [now + 5 * 3600 + minute * 60 for minute in range(22)]
    linux = [now + 30 * 60 + minute * 60 for minute in range(6)]
    left, session, written = play(work, zone, earlier, windows + linux)
    print("dual boot:", [name for name, _ in left])
    linux_states = written[len(windows):]
    check(session[-len(linux_states):] == linux_states,
          "dual boot: every state of the session on the right clock is kept, in write order")
    check(left and left[-1][1] == written[-1], "dual boot: the newest by name is the last written")


def daylight_saving(work):
    zone = "Europe/Berlin"
    # 02:00 to 03:00 comes twice: first at 00:00 UTC (CEST), then at 01:00.
    first = datetime.datetime(2026, 10, 25, 0, 0, tzinfo=datetime.timezone.utc).timestamp()
    earlier = [first - 86400 + minutes * 60 for minutes in range(0, 22 * 30, 30)]
    repeated = [first + 20 * 60, first + 40 * 60, first + 3600 + 10 * 60, first + 3600 + 30 * 60]
    after = [first + 2 * 3600 + minute * 60 for minute in range(22)]
    left, session, written = play(work, zone, earlier, repeated + after)
    print("daylight saving:", [name for name, _ in left])
    in_hour = [(name, text) for name, text in left if name.startswith("2026-10-25 02-")]
    # The entries named in the repeated hour are those kept at its save-backs:
    # the state before each, the last of them the one before its fourth.
    check(bool(in_hour) and in_hour[-1][1] == written[3],
          "the end of daylight saving: the repeated hour's newest state is kept as its newest")
    check(session == sorted(session, key=written.index),
          "the end of daylight saving: the entries sort in the order written")


def main():
    if shutil.which("xvfb-run") is None or not FAKETIME.exists():
        print("history clock test skipped: xvfb-run or libfaketime is missing")
        return SKIPPED
    if "ASAN_OPTIONS" in os.environ:
        # libfaketime is preloaded, and a sanitizer's runtime refuses to
        # come after it.
        print("history clock test skipped: a sanitizer build cannot run under libfaketime")
        return SKIPPED
    rerun = rerun_on_xvfb(SCREEN)
    if rerun is not None:
        return rerun
    started = time.monotonic()
    for case in [dead_battery, dual_boot, daylight_saving]:
        with tempfile.TemporaryDirectory(prefix="fennowick-history-clock.") as folder:
            case(Path(folder))
    return verdict("history clock test", started)


if __name__ == "__main__":
    sys.exit(main())
