#!/usr/bin/env python3
"""The slowest answer of the launcher's main window while it works, measured
from another process. Started by bench/responsiveness/run, which builds the
probes, gives this script a PID namespace and a virtual screen of its own;
see the README beside it.

Each build (the Linux one, Fennowick.exe under Wine) is started as shipped,
in a launcher folder of its own with the fake game as the version "v1.08"
and a stored save "alpha"; a probe asks its window "Fennowick BETA 2" a
question about every 50 ms that only the window's event loop answers
(_NET_WM_PING on X, WM_NULL through SendMessageTimeout under Wine) and
times each answer. The rows, each in a launcher started afresh:

  idle        10 s of passes, no game running;
  held        (Wine) the game saves while a second program holds the
              stored file0 for 10 s, shared for reading and writing and
              not for deleting, as a virus scanner does;
  slow drive  the game saves with the launcher folder on a file system
              whose every flush takes 300 ms (slow_flush_fs); the live
              save folder stays on the normal disk;
  large save  the game saves in a save folder of 50 MiB.

In the rows with a save, the launch comes first (Run by keys, as a player
presses it) and its own save-back; the row then runs from the game's save
(or the hold) to 1.5 s after the save-back's line. The launch's own
answers are shown apart. After the idle row the launcher's process is
stopped for 500 ms (SIGSTOP), which the probe has to see as an answer of
about that long: the check that it measures the window's own process.
"""
import argparse
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

top = Path(__file__).resolve().parents[2]
wine = "/usr/lib/wine/wine64"
wineserver = "/usr/lib/wine/wineserver"
title = "Fennowick BETA 2"
all_rows = ["idle", "held", "slow drive", "large save"]
idle_seconds = 10.0
stopped_seconds = 0.5
hold_ms = 10000
flush_ms = 300
large_bytes = 50 * 1024 * 1024
after_save = 1.5
goal_ms = 100.0


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--linux-build", default=str(top / "build"),
                        help="the build whose fennowick is measured")
    parser.add_argument("--windows-build", default=str(top / "build-windows"),
                        help="the build whose Fennowick.exe is measured")
    parser.add_argument("--tools", default=str(top / "build"),
                        help="the Linux build of this tree with the probes and the fake game")
    parser.add_argument("--windows-tools", default=str(top / "build-windows"),
                        help="the Windows build of this tree with its probe and helpers")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--builds", default="linux,windows")
    parser.add_argument("--rows", default=",".join(all_rows),
                        help="idle, held, slow-drive, large-save (default all)")
    parser.add_argument("--work", default="/var/tmp",
                        help="where the launcher folders are made (a real disk, not tmpfs)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    return parser.parse_args()


def wait_for(find, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while True:
        found = find()
        if found or time.monotonic() > deadline:
            return found
        time.sleep(step)


def read(path):
    try:
        return Path(path).read_bytes().decode("utf-8", errors="replace").replace("\r", "")
    except OSError:
        return ""


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True).stdout


def end(process, seconds=10):
    """Ends a process this script started, by its id."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Probe:
    """The probe's answers as they come, each as the span of this script's
    clock during which the question waited for its answer; each is also
    written to answers.txt in the session's folder, for a look with
    --keep."""

    def __init__(self, argv, env, cwd, session):
        self.answers = []  # (asked, answered, unanswered) in time.monotonic()
        self.record = open(session / "answers.txt", "w")
        self.process = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read_answers, daemon=True)
        self.reader.start()

    def read_answers(self):
        for raw in self.process.stdout:
            now = time.monotonic()
            fields = raw.decode(errors="replace").split()
            if len(fields) != 2:
                continue
            waited = 30.0 if fields[1] == "timeout" else float(fields[1]) / 1000
            with self.lock:
                self.answers.append((now - waited, now, fields[1] == "timeout"))
            self.record.write(f"{now - waited:.3f} {fields[1]}\n")

    def count(self):
        with self.lock:
            return len(self.answers)

    def answered_after(self, moment):
        with self.lock:
            return any(asked > moment for asked, _, _ in self.answers)

    def within(self, start, stop):
        """The answers whose wait overlaps [start, stop]: the slowest in ms
        (None when there is none), how many, and whether one never came."""
        with self.lock:
            spans = [(asked, answered, lost) for asked, answered, lost in self.answers
                     if answered >= start and asked <= stop]
        if not spans:
            return None, 0, False
        slowest = max(answered - asked for asked, answered, _ in spans) * 1000
        return slowest, len(spans), any(lost for _, _, lost in spans)

    def stop(self):
        end(self.process, 5)
        self.reader.join(5)
        self.record.close()
        return self.process.stderr.read().decode(errors="replace").strip()


class Build:
    """What differs between the two builds: how the launcher, the probe
    and the holder are started and ended, and how Run is pressed."""

    def __init__(self, arguments, work, display_env):
        self.work = work
        self.env = display_env

    def start(self, launcher, log):
        with open(log, "wb") as out:
            return subprocess.Popen(self.command, cwd=launcher, env=self.session_env,
                                    stdout=out, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL)

    def window(self):
        """The main window's X window, once it is on the screen."""
        found = xdotool("search", "--onlyvisible", "--name", f"^{title}$").split()
        return found[0] if found else None


class LinuxBuild(Build):
    name = "linux"
    label = "Linux build"
    rows = ["idle", "slow drive", "large save"]

    def __init__(self, arguments, work, display_env):
        super().__init__(arguments, work, display_env)
        self.program = Path(arguments.linux_build) / "fennowick"
        self.command = [str(self.program)]
        self.fake_game = Path(arguments.tools) / "tests" / "fixtures" / "fake_game"
        self.x_ping = Path(arguments.tools) / "bench" / "responsiveness" / "x_ping"
        self.needed = [self.program, self.fake_game, self.x_ping]

    def prepare(self, session):
        runtime = session / "runtime"
        runtime.mkdir(mode=0o700)
        self.session_env = dict(self.env, HOME=str(session / "home"),
                                WINEPREFIX=str(session / "wine"), XDG_RUNTIME_DIR=str(runtime),
                                QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="dummy")

    def probe(self, launcher, session):
        window = wait_for(self.window, 60)
        if not window:
            return None
        return Probe([str(self.x_ping), window], self.session_env, launcher, session)

    def press_run(self):
        window = self.window()
        xdotool("windowfocus", "--sync", window)
        time.sleep(0.3)
        xdotool("key", "--delay", "80", "ctrl+a")
        xdotool("type", "--delay", "50", "v1.08")
        xdotool("key", "--delay", "80", *["Tab"] * 4)
        xdotool("type", "--delay", "50", "alpha")
        xdotool("key", "--delay", "80", *["Tab"] * 5, "space")

    def stop(self, launcher, program):
        end(program)
        # The games this launcher started; the bench runs in a PID
        # namespace of its own, so there are no others to find.
        for proc in Path("/proc").iterdir():
            try:
                if ((proc / "comm").read_text().strip() == "UNDERTALE.exe" and
                        os.readlink(proc / "cwd") == str(launcher)):
                    os.kill(int(proc.name), signal.SIGKILL)
            except (OSError, ValueError):
                pass


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class WindowsBuild(Build):
    name = "windows"
    label = "Fennowick.exe under Wine"
    rows = ["idle", "held", "slow drive", "large save"]

    def __init__(self, arguments, work, display_env):
        super().__init__(arguments, work, display_env)
        self.program = Path(arguments.windows_build) / "Fennowick.exe"
        self.command = [wine, str(self.program)]
        tools = Path(arguments.windows_tools)
        self.fake_game = tools / "fake_game.exe"
        self.window_answer = tools / "window_answer.exe"
        self.hold_file = tools / "hold_file.exe"
        self.tasklist = tools / "tasklist.exe"
        self.needed = [self.program, self.fake_game, self.window_answer, self.hold_file,
                       self.tasklist, Path(wine)]
        self.prefix = None

    def make_prefix(self):
        """One fresh prefix for the bench's run, with the tests' tasklist,
        which lists the processes as Windows' does (Wine's own prints
        nothing): the pass then waits for a listing as it does on Windows."""
        self.prefix = self.work / "wine"
        env = dict(self.env, WINEPREFIX=str(self.prefix))
        subprocess.run([wine, "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        shutil.copy(self.tasklist, self.prefix / "drive_c" / "windows" / "system32" /
                    "tasklist.exe")
        subprocess.run([wineserver, "-k"], env=env, stderr=subprocess.DEVNULL, check=False)
        subprocess.run([wineserver, "-w"], env=env, check=False)

    def prepare(self, session):
        if self.prefix is None:
            self.make_prefix()
        runtime = session / "runtime"
        runtime.mkdir(mode=0o700)
        overrides = self.env.get("WINEDLLOVERRIDES", "mscoree,mshtml=") + ";tasklist.exe=n"
        self.session_env = dict(self.env, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                                WINEDLLOVERRIDES=overrides, XDG_RUNTIME_DIR=str(runtime))
        # Each row starts from an empty live save folder, as after a
        # fresh prefix.
        shutil.rmtree(self.live_folder(), ignore_errors=True)

    def live_folder(self):
        # Wine names the account after the Unix user.
        account = pwd.getpwuid(os.geteuid()).pw_name
        return self.prefix / "drive_c" / "users" / account / "AppData" / "Local" / "UNDERTALE"

    def probe(self, launcher, session):
        if not wait_for(self.window, 60):
            return None
        return Probe([wine, str(self.window_answer), title], self.session_env, launcher, session)

    def press_run(self):
        # With no window manager Wine gives the new main window the focus
        # itself, the Versions box first.
        xdotool("type", "--delay", "50", "v1.08")
        xdotool("key", "--delay", "80", *["Tab"] * 4)
        xdotool("type", "--delay", "50", "alpha")
        xdotool("key", "--delay", "80", *["Tab"] * 5, "space")

    def hold(self, file):
        """Starts the second program on `file` and returns once it holds it."""
        holder = subprocess.Popen([wine, str(self.hold_file), windows_path(file), str(hold_ms)],
                                  env=self.session_env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = holder.stdout.readline().decode(errors="replace").strip()
        if line != "held":
            end(holder)
            raise RuntimeError("hold_file did not hold " + str(file) + ": " +
                               holder.stderr.read().decode(errors="replace").strip())
        return holder

    def stop(self, launcher, program):
        end(program)
        subprocess.run([wineserver, "-k"], env=self.session_env, stderr=subprocess.DEVNULL,
                       check=False)
        subprocess.run([wineserver, "-w"], env=self.session_env, check=False)


def make_launcher_folder(launcher, game, large):
    versions = launcher / "versions" / "v1.08"
    alpha = launcher / "saves" / "alpha"
    versions.mkdir(parents=True)
    alpha.mkdir(parents=True)
    for asset in ("loading.png", "start.wav", "save.wav", "new.wav"):
        shutil.copy(top / "assets" / asset, launcher / asset)
    shutil.copy(game, versions / "UNDERTALE.exe")
    (alpha / "file0").write_bytes(b"stored progress")
    (alpha / "Fennowick.ini").write_bytes(b"[Info]\r\nname = alpha\r\n\r\n")
    (alpha / "undertale.ini").write_bytes(
        b'[General]\r\nName="Ann"\r\nLove="1.000000"\r\nTime="10.000000"\r\n')
    if large:
        # Ten files of 5 MiB beside the game's own, of bytes that do not
        # compress, so that every save-back copies and flushes 50 MiB.
        for n in range(10):
            (alpha / f"large{n}.bin").write_bytes(os.urandom(large_bytes // 10))


class SlowDrive:
    """The launcher folder on slow_flush_fs, mounted over an empty folder
    while the session lasts."""

    def __init__(self, program, backing, mount_point):
        mount_point.mkdir()
        self.mount_point = mount_point
        self.process = subprocess.Popen([str(program), str(backing), str(mount_point),
                                         str(flush_ms)], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.ismount(mount_point), 10):
            end(self.process)
            raise RuntimeError("slow_flush_fs did not mount: " +
                               self.process.stderr.read().decode(errors="replace").strip())

    def unmount(self):
        end(self.process)
        if os.path.ismount(self.mount_point):
            subprocess.run(["fusermount3", "-u", "-z", str(self.mount_point)], check=False)


def save_backs(log):
    return read(log).count("sauvegarde dans LOCAL UNDERTALE (alpha)\n")


class Result:
    def __init__(self, slowest=None, probes=0, lost=False, note=""):
        self.slowest, self.probes, self.lost, self.note = slowest, probes, lost, note


def run_session(build, row, session, slow_fs_program):
    """One launcher started for one row; returns the row's Result and the
    one shown beside it, if any: the launch's, or after the idle row the
    probe's check."""
    session.mkdir()
    build.prepare(session)
    drive = None
    if row == "slow drive":
        backing = session / "backing"
        backing.mkdir()
        make_launcher_folder(backing, build.fake_game, large=False)
        drive = SlowDrive(slow_fs_program, backing, session / "launcher")
        launcher = session / "launcher"
    else:
        launcher = session / "launcher"
        make_launcher_folder(launcher, build.fake_game, large=(row == "large save"))
    log = session / "launcher.out"
    program = build.start(launcher, log)
    probe = None
    aside = None
    try:
        probe = build.probe(launcher, session)
        if probe is None:
            return Result(note="the main window did not open"), None
        if not wait_for(lambda: probe.count() > 0, 60):
            return Result(note="the window never answered: " + probe.stop()), None
        if row == "idle":
            time.sleep(1.0)
            start = time.monotonic()
            time.sleep(idle_seconds)
            stop = time.monotonic()
            time.sleep(0.5)
            stopped = time.monotonic()
            os.kill(program.pid, signal.SIGSTOP)
            time.sleep(stopped_seconds)
            os.kill(program.pid, signal.SIGCONT)
            time.sleep(0.5)
            wait_for(lambda: probe.answered_after(time.monotonic() - 0.1), 35)
            aside = Result(*probe.within(stopped, stopped + stopped_seconds))
        else:
            pressed = time.monotonic()
            build.press_run()
            if not wait_for(lambda: (launcher / "fake_game.started").exists(), 60):
                return Result(note="Run by keys did not start the game"), None
            # The launch's own save-back, into the save just launched.
            if not wait_for(lambda: save_backs(log) >= 1, 120):
                return Result(note="the launch's save-back never came"), None
            time.sleep(after_save)
            aside = Result(*probe.within(pressed, time.monotonic()))
            done_before = save_backs(log)
            holder = None
            start = time.monotonic()
            if row == "held":
                holder = build.hold(launcher / "saves" / "alpha" / "file0")
                start = time.monotonic()
            progress = f"progress saved in the row {row}"
            (launcher / "command.part").write_text(progress)
            (launcher / "command.part").rename(launcher / "fake_game.command")
            # read() takes a stored save swapped out for a moment as empty.
            landed = wait_for(lambda: save_backs(log) > done_before and
                              read(launcher / "saves" / "alpha" / "file0") == progress, 120)
            if holder is not None:
                # Let go at its time, not cut short.
                try:
                    holder.wait(hold_ms / 1000 + 10)
                except subprocess.TimeoutExpired:
                    end(holder)
            if not landed:
                return Result(note="the save-back never landed"), aside
            time.sleep(after_save)
            stop = time.monotonic()
        # Every question asked within the row has its answer.
        wait_for(lambda: probe.answered_after(stop), 35)
        if program.poll() is not None:
            return Result(note=f"the launcher ended during the row ({program.returncode})"), aside
        return Result(*probe.within(start, stop)), aside
    finally:
        if probe is not None:
            probe.stop()
        build.stop(launcher, program)
        if drive is not None:
            drive.unmount()


def shown(value):
    return "—" if value is None else f"{value:.0f}"


def main():
    arguments = parse_arguments()
    # "slow-drive" or "slow drive": the hyphen spares the shell's quotes.
    rows = [row.replace("-", " ") for row in arguments.rows.split(",") if row]
    for row in rows:
        if row not in all_rows:
            sys.exit(f"responsiveness: no row {row!r} (rows: {', '.join(all_rows)})")
    work = Path(tempfile.mkdtemp(prefix="fennowick-responsiveness-", dir=arguments.work))
    display_env = {key: os.environ[key] for key in ("PATH", "DISPLAY", "XAUTHORITY")
                   if key in os.environ}
    display_env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
    classes = {"linux": LinuxBuild, "windows": WindowsBuild}
    builds = []
    for name in arguments.builds.split(","):
        if name not in classes:
            sys.exit(f"responsiveness: no build {name!r} (builds: linux, windows)")
        build = classes[name](arguments, work, display_env)
        missing = [str(path) for path in build.needed if not path.exists()]
        if missing:
            sys.exit(f"responsiveness: missing {', '.join(missing)}")
        builds.append(build)
    slow_fs_program = Path(arguments.tools) / "bench" / "responsiveness" / "slow_flush_fs"
    if "slow drive" in rows and not slow_fs_program.exists():
        sys.exit(f"responsiveness: missing {slow_fs_program}")
    kind = subprocess.run(["stat", "-f", "-c", "%T", str(work)], capture_output=True,
                          text=True).stdout.strip()
    load = os.getloadavg()
    print(f"work folder: {work} ({kind}); {arguments.runs} run(s); load average at start "
          f"{load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} cores", flush=True)

    results = {}  # (build, row) -> [Result per run]
    asides = {}  # (build, row) -> [Result per run]
    try:
        for run in range(1, arguments.runs + 1):
            for build in builds:
                for row in rows:
                    if row not in build.rows:
                        continue
                    session = work / f"{build.name}-{run}-{row.replace(' ', '-')}"
                    try:
                        result, aside = run_session(build, row, session, slow_fs_program)
                    except (OSError, RuntimeError) as error:
                        result, aside = Result(note=str(error)), None
                    results.setdefault((build.name, row), []).append(result)
                    if aside is not None:
                        asides.setdefault((build.name, row), []).append(aside)
                    note = f" ({result.note})" if result.note else ""
                    lost = " (a question went unanswered for 30 s)" if result.lost else ""
                    print(f"run {run} {build.label:24} {row:10}: slowest answer "
                          f"{shown(result.slowest):>5} ms, {result.probes} probes{lost}{note}",
                          flush=True)
                    if not arguments.keep and not result.note:
                        shutil.rmtree(session, ignore_errors=True)
    finally:
        if not arguments.keep:
            for build in builds:
                if isinstance(build, WindowsBuild) and build.prefix is not None:
                    subprocess.run([wineserver, "-k"], env=dict(display_env,
                                   WINEPREFIX=str(build.prefix)), stderr=subprocess.DEVNULL)
            failed = [entry for entry in work.iterdir() if entry.name != "wine"]
            if failed:
                print(f"kept for a look: {', '.join(str(entry) for entry in failed)}")
            else:
                shutil.rmtree(work, ignore_errors=True)

    load = os.getloadavg()
    print(f"load average at the end {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")
    print()
    print(f"The slowest answer of \"{title}\" in ms, over {arguments.runs} run(s) "
          f"(each run's in brackets), and the number of probes; goal: under {goal_ms:.0f} ms.")
    for build in builds:
        print()
        print(f"{build.label} ({build.program}):")
        for row in rows:
            if row not in build.rows:
                print(f"  {row:10}  does not apply (no share modes on Linux: an open file "
                      f"refuses no other program's rename, replace or delete)")
                continue
            runs = results.get((build.name, row), [])
            print("  " + line_of(row, runs))
            if (build.name, row) in asides:
                label = "  its launch" if row != "idle" else "  stopped 500 ms (SIGSTOP)"
                print("  " + line_of(label, asides[(build.name, row)], judged=row != "idle"))
    print()
    print("| row | " + " | ".join(build.label for build in builds) + " |")
    print("|---|" + "---|" * len(builds))
    for row in rows:
        cells = []
        for build in builds:
            runs = results.get((build.name, row), [])
            if row not in build.rows:
                cells.append("does not apply")
            else:
                figures = [r.slowest for r in runs if r.slowest is not None]
                cells.append(f"{max(figures):.0f} ms ({', '.join(f'{f:.0f}' for f in figures)})"
                             if figures else "—")
        print(f"| {row} | " + " | ".join(cells) + " |")
    return 0


def line_of(label, runs, judged=True):
    figures = [r.slowest for r in runs if r.slowest is not None]
    probes = sum(r.probes for r in runs)
    failures = [r.note for r in runs if r.note]
    if not figures:
        return f"{label:10}  no figure ({'; '.join(failures) or 'not run'})"
    slowest = max(figures)
    text = (f"{label:10}  {slowest:6.0f} ms ({', '.join(f'{f:.0f}' for f in figures)}), "
            f"{probes} probes")
    if judged:
        text += "; under the goal" if slowest < goal_ms else "; over the goal"
    if any(r.lost for r in runs):
        text += "; a question went unanswered for 30 s"
    if failures:
        text += f"; {len(failures)} run(s) failed: {'; '.join(failures)}"
    return text


if __name__ == "__main__":
    sys.exit(main())
