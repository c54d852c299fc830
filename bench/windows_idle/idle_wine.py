#!/usr/bin/env python3
"""Fennowick.exe's idle CPU share under Wine, against its peer and the Linux
build, in one run.

The launcher folder is the one bench/poll_pass/idle.py makes: 200 stored
saves, each with a summary, and 50 installed versions. Three programs run in
it, one after the other (or all at once, --together), each in a cgroup of
its own for the same number of seconds after it has settled, so that every
process it starts counts (the
shell and tasklist of each pass, and under Wine the Wine server and Wine's
own processes: each Windows program has a fresh prefix, hence a Wine server,
of its own, started inside its group):

  linux   the Linux build (build/fennowick) on Qt's offscreen platform;
  peer    tasklist_peer.exe: a window on the screen, and "tasklist" through
          the shell every 700 ms, its output read through a pipe, and
          nothing else (the pass's game-state step, whose cost the launcher
          cannot avoid, and what Wine costs a program with a window);
  exe     Fennowick.exe, its main window open on an Xvfb screen.

Each prefix's tasklist is the tests' own (tests/windows/tasklist.cpp), which
lists the running processes as Windows' does; Wine's own prints nothing and
costs next to nothing. The Windows programs run in a console without a
window (hidden_console.exe), as a launcher started hidden has one, or with
--console none in no console at all, as Wine gives a program started from a
Unix shell without a terminal; the peer takes its parent's console as a
console program would.

It prints each share of one core, the exe's own share (exe - peer) and the
ratio of that to the Linux build's share. A benchmark, not a test.

Usage: bench/windows_idle/idle_wine.py [options]
  --seconds S        the measured time per program (default 60)
  --rounds N         measure all three N times, alternating (default 1)
  --exe PATH         the Fennowick.exe to measure (default build-windows/)
  --peer PATH        the peer (default build-windows/tasklist_peer.exe)
  --tasklist PATH    the tasklist.exe put into each prefix (default
                     build-windows/tasklist.exe; "" for Wine's own)
  --console KIND     hidden (default: a console without a window, through
                     build-windows/hidden_console.exe) or none
  --linux PATH       the Linux build (default build/fennowick)
  --only a,b         measure only these of linux, peer, exe
  --before PATH      another Fennowick.exe (the one before a change) measured
                     in the same rounds as "before", against the same peer
  --pass-bench PATH  passes back to back first (default
                     build-windows/pass_bench.exe; skipped when missing, or
                     with --pass-bench "")
  --env NAME=VALUE   set for the exe (e.g. FENNOWICK_PROBE_OFF=summary for a
                     build with -DFENNOWICK_STEP_PROBE=ON); repeatable
  --cgroup KIND      v2, v1 or systemd-run (default: what the machine has)
  --keep-console     print the exe's console lines
  --together         run the programs of a round at the same time, over the
                     same minute (the machine's other load then weighs on
                     each alike), instead of one after the other

A probe build of the exe (FENNOWICK_STEP_PROBE) writes its table of steps
for the measured minute; it is printed after the figures.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

top = Path(__file__).resolve().parents[2]
wine = "/usr/lib/wine/wine64"
wineserver = "/usr/lib/wine/wineserver"


def parse_arguments():
    parser = argparse.ArgumentParser(add_help=True, usage=__doc__.split("Usage: ")[1].split("\n")[0])
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--exe", default=str(top / "build-windows" / "Fennowick.exe"))
    parser.add_argument("--peer", default=str(top / "build-windows" / "tasklist_peer.exe"))
    parser.add_argument("--tasklist", default=str(top / "build-windows" / "tasklist.exe"))
    parser.add_argument("--console", choices=["hidden", "none"], default="hidden")
    parser.add_argument("--hidden-console",
                        default=str(top / "build-windows" / "hidden_console.exe"))
    parser.add_argument("--linux", default=str(top / "build" / "fennowick"))
    parser.add_argument("--only", default="linux,peer,exe")
    parser.add_argument("--before")
    parser.add_argument("--pass-bench", default=str(top / "build-windows" / "pass_bench.exe"))
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--cgroup", choices=["v2", "v1", "systemd-run"])
    parser.add_argument("--keep-console", action="store_true")
    parser.add_argument("--together", action="store_true")
    return parser.parse_args()


# --- cgroups ---------------------------------------------------------------

class CgroupV2:
    """A child group in the unified hierarchy; cpu.stat's usage_usec is kept
    by the cgroup core whether or not the cpu controller is enabled."""
    kind = "cgroup v2, cpu.stat usage_usec"

    def __init__(self, name):
        root = Path("/sys/fs/cgroup")
        if not (root / "cgroup.controllers").exists() and (root / "unified").is_dir():
            root = root / "unified"  # the hybrid layout's v2 part
        own = "/"
        for line in Path("/proc/self/cgroup").read_text().splitlines():
            if line.startswith("0::"):
                own = line[3:]
        self.path = None
        for parent in (root / own.lstrip("/"), root):
            try:
                path = parent / name
                path.mkdir()
                self.path = path
                break
            except OSError:
                continue
        if self.path is None:
            raise OSError("cannot make a cgroup v2 group")
        self.where = str(self.path)

    def join(self):
        (self.path / "cgroup.procs").write_text(str(os.getpid()))

    def usage_ns(self):
        for line in (self.path / "cpu.stat").read_text().splitlines():
            if line.startswith("usage_usec "):
                return int(line.split()[1]) * 1000
        raise OSError("no usage_usec in cpu.stat")

    def pids(self):
        return [int(p) for p in (self.path / "cgroup.procs").read_text().split()]

    def remove(self):
        self.path.rmdir()


class CgroupV1:
    kind = "cgroup v1, cpuacct.usage"

    def __init__(self, name):
        self.path = Path("/sys/fs/cgroup/cpuacct") / name
        self.path.mkdir()
        self.where = str(self.path)

    def join(self):
        (self.path / "cgroup.procs").write_text(str(os.getpid()))

    def usage_ns(self):
        return int((self.path / "cpuacct.usage").read_text())

    def pids(self):
        return [int(p) for p in (self.path / "cgroup.procs").read_text().split()]

    def remove(self):
        self.path.rmdir()


class SystemdScope:
    """A transient scope with CPU accounting; the program is started by
    systemd-run, and its group's usage read from systemd."""
    kind = "systemd-run --scope, CPUUsageNSec"

    def __init__(self, name):
        self.unit = name + ".scope"
        self.where = self.unit

    def command(self, argv):
        return ["systemd-run", "--scope", "--quiet", "--collect", "-p", "CPUAccounting=yes",
                "--unit", self.unit, "--"] + argv

    def usage_ns(self):
        out = subprocess.run(["systemctl", "show", "-p", "CPUUsageNSec", "--value", self.unit],
                             capture_output=True, text=True).stdout.strip()
        return int(out) if out.isdigit() else 0

    def pids(self):
        out = subprocess.run(["systemctl", "show", "-p", "ControlGroup", "--value", self.unit],
                             capture_output=True, text=True).stdout.strip()
        for root in (Path("/sys/fs/cgroup"), Path("/sys/fs/cgroup/unified"),
                     Path("/sys/fs/cgroup/systemd")):
            procs = root / out.lstrip("/") / "cgroup.procs"
            if out and procs.exists():
                return [int(p) for p in procs.read_text().split()]
        return []

    def remove(self):
        subprocess.run(["systemctl", "stop", self.unit], capture_output=True)


def cgroup_kind(wanted):
    if wanted:
        return wanted
    if Path("/sys/fs/cgroup/cgroup.controllers").exists():
        return "v2"
    if Path("/sys/fs/cgroup/cpuacct/cpuacct.usage").exists():
        return "v1"
    if shutil.which("systemd-run") and subprocess.run(
            ["systemctl", "is-system-running"], capture_output=True).returncode in (0, 1):
        return "systemd-run"
    if Path("/sys/fs/cgroup/unified/cgroup.procs").exists():
        return "v2"
    sys.exit("idle_wine: no cgroup v2, no cgroup v1 cpuacct and no systemd to count a program's processes")


def make_group(kind, label):
    name = f"fennowick-idle-{os.getpid()}-{label}"
    return {"v2": CgroupV2, "v1": CgroupV1, "systemd-run": SystemdScope}[kind](name)


# --- the programs ----------------------------------------------------------

def make_launcher_folder(folder):
    """As bench/poll_pass/idle.py makes it."""
    for i in range(200):
        save = folder / "saves" / f"save {i}"
        save.mkdir(parents=True)
        (save / "file0").write_bytes(b"x" * 4096)
        (save / "undertale.ini").write_text(
            f'[General]\nName="Frisk"\nLove="{i % 20}.000000"\nTime="{i * 61}.5"\n')
    for i in range(50):
        (folder / "versions" / f"v1.{i}").mkdir(parents=True)
    for asset in ("loading.png", "start.wav", "save.wav", "new.wav"):
        shutil.copy(top / "assets" / asset, folder / asset)


def fresh_prefix(work, label, environment, tasklist=None):
    """A prefix of the program's own, made outside its group, with
    `tasklist` in its system folder when given; its Wine server is stopped
    again so that the program's start starts a new one inside the group."""
    prefix = Path(tempfile.mkdtemp(prefix=f"prefix-{label}-", dir=work))
    env = dict(environment, WINEPREFIX=str(prefix))
    subprocess.run([wine, "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    if tasklist:
        shutil.copy(tasklist, prefix / "drive_c" / "windows" / "system32" / "tasklist.exe")
        # Or Wine runs its own whatever lies in the system folder.
        env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + ";tasklist.exe=n"
    subprocess.run([wineserver, "-k"], env=env, stderr=subprocess.DEVNULL, check=False)
    subprocess.run([wineserver, "-w"], env=env, check=False)
    return env


clock_ticks = os.sysconf("SC_CLK_TCK")


def process_ticks(pids):
    """pid: (name, utime + stime in clock ticks) of each process."""
    ticks = {}
    for pid in pids:
        try:
            stat = Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat.rsplit(")", 1)[1].split()
        ticks[pid] = (name, int(fields[11]) + int(fields[12]))
    return ticks


class Run:
    """One program in a group of its own: started, measured over a stretch
    of time after it settled, and ended with everything it started."""

    def __init__(self, kind, label, argv, cwd, environment, log):
        self.label = label
        self.environment = environment
        self.log = log
        self.group = make_group(kind, label)
        self.out = open(log, "wb")
        self.err = open(str(log) + ".err", "wb")
        if isinstance(self.group, SystemdScope):
            self.process = subprocess.Popen(self.group.command(argv), cwd=cwd, env=environment,
                                            stdout=self.out, stderr=self.err,
                                            stdin=subprocess.DEVNULL)
        else:
            self.process = subprocess.Popen(argv, cwd=cwd, env=environment, stdout=self.out,
                                            stderr=self.err, stdin=subprocess.DEVNULL,
                                            preexec_fn=self.group.join)
        self.seen = set()

    def begin(self):
        self.start_ticks = process_ticks(self.group.pids())
        self.start_usage, self.start = self.group.usage_ns(), time.monotonic()

    def look(self):
        """Notes which processes take part."""
        for pid in self.group.pids():
            try:
                self.seen.add(Path(f"/proc/{pid}/comm").read_text().strip())
            except OSError:
                pass

    def finish(self):
        self.used = (self.group.usage_ns() - self.start_usage) / 1e9
        self.elapsed = time.monotonic() - self.start
        end_ticks = process_ticks(self.group.pids())
        # The processes that lived through the stretch, by their own CPU
        # time; the rest of the group's is the short-lived ones' (the shell
        # and tasklist of each pass).
        self.lasting = {}
        for pid, (name, ticks) in end_ticks.items():
            if pid in self.start_ticks:
                self.lasting[name] = (self.lasting.get(name, 0.0)
                                      + (ticks - self.start_ticks[pid][1]) / clock_ticks)
        self.lasting["short-lived processes"] = max(0.0, self.used - sum(self.lasting.values()))

    def probe_table(self):
        text = Path(str(self.log) + ".err").read_bytes().decode(errors="replace")
        return [line for line in text.replace("\r", "").splitlines() if line.startswith("probe:")]

    def end(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if "WINEPREFIX" in self.environment:
            subprocess.run([wineserver, "-k"], env=self.environment, stderr=subprocess.DEVNULL,
                           check=False)
        # Whatever is left in the group is this program's.
        group = self.group
        until = time.monotonic() + 15
        while not isinstance(group, SystemdScope) and group.pids() and time.monotonic() < until:
            for pid in group.pids():
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            time.sleep(0.2)
        self.out.close()
        self.err.close()
        try:
            group.remove()
        except OSError as error:
            print(f"idle_wine: cannot remove {group.where}: {error}", file=sys.stderr)


def measure(runs, seconds, settle):
    """Measures the runs over the same `seconds`, after `settle` seconds;
    a probe build's table is waited for a little."""
    try:
        time.sleep(settle)
        for run in runs:
            run.begin()
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            for run in runs:
                run.look()
            time.sleep(min(5.0, max(0.0, seconds - (time.monotonic() - start))))
        for run in runs:
            run.finish()
        deadline = time.monotonic() + 5.0
        while time.monotonic() < deadline and not all(run.probe_table() for run in runs
                                                      if run.label != "linux"):
            time.sleep(0.2)
    finally:
        for run in runs:
            run.end()


def windows_argv(arguments, program):
    """The command that starts a Windows program under Wine, in a console
    without a window unless --console none."""
    path = str(Path(program).resolve())
    if arguments.console == "hidden":
        return [wine, str(Path(arguments.hidden_console).resolve()), "Z:" + path]
    return [wine, path]


def main():
    arguments = parse_arguments()
    if not os.environ.get("FENNOWICK_IDLE_ON_XVFB"):
        # A screen of the run's own: others use Xvfb too.
        if not shutil.which("xvfb-run"):
            sys.exit("idle_wine: xvfb-run is missing (package xvfb)")
        environment = dict(os.environ, FENNOWICK_IDLE_ON_XVFB="1")
        return subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 800x600x24", sys.executable,
                                str(Path(__file__).resolve())] + sys.argv[1:], env=environment)
    programs = [p for p in arguments.only.split(",") if p]
    if arguments.before:
        programs.append("before")
    for name, path in (("exe", arguments.exe), ("peer", arguments.peer),
                       ("linux", arguments.linux), ("before", arguments.before)):
        if name in programs and not Path(path).is_file():
            sys.exit(f"idle_wine: {path} is missing (scripts/build-windows; cmake --build "
                     "build-windows --target tasklist_peer; scripts/build)")
    for wanted, path in ((arguments.tasklist, arguments.tasklist),
                         (arguments.console == "hidden", arguments.hidden_console)):
        if wanted and not Path(path).is_file():
            sys.exit(f"idle_wine: {path} is missing (cmake --build build-windows --target "
                     "tasklist hidden_console)")
    if not os.path.exists(wine) and ("exe" in programs or "peer" in programs):
        sys.exit(f"idle_wine: {wine} is missing (package wine64)")
    kind = cgroup_kind(arguments.cgroup)

    with tempfile.TemporaryDirectory(prefix="fennowick-idle-wine-") as temp:
        work = Path(temp)
        launcher = work / "launcher"
        make_launcher_folder(launcher)
        base = dict(os.environ, XDG_RUNTIME_DIR=temp, WINEDEBUG="-all", LANG="C.UTF-8",
                    LC_ALL="C.UTF-8", WINEDLLOVERRIDES="mscoree,mshtml=")
        base.pop("WINEPREFIX", None)
        exe_env = {}
        for setting in arguments.env:
            name, _, value = setting.partition("=")
            exe_env[name] = value
        # The probe's minute, when the exe is a probe build.
        settle_wine = 12.0
        exe_env.setdefault("FENNOWICK_PROBE_WINDOW", f"{settle_wine:g},{arguments.seconds:g}")

        if arguments.pass_bench and Path(arguments.pass_bench).is_file():
            env = fresh_prefix(work, "pass-bench", base, arguments.tasklist)
            print("passes back to back (pass_bench.exe):", flush=True)
            subprocess.run(windows_argv(arguments, arguments.pass_bench), cwd=launcher, env=env,
                           check=False)
            subprocess.run([wineserver, "-k"], env=env, stderr=subprocess.DEVNULL, check=False)
        elif arguments.pass_bench:
            print(f"no {arguments.pass_bench}: the passes back to back are left out "
                  "(cmake --build build-windows --target pass_bench)")
        results = {name: [] for name in programs}
        tables = []
        print(f"launcher folder: 200 stored saves with a summary, 50 versions; "
              f"{arguments.seconds:g} s per program, {arguments.rounds} round(s)")
        console = ("one without a window (hidden_console.exe)" if arguments.console == "hidden"
                   else "none")
        listing = arguments.tasklist or "Wine's own"
        print(f"tasklist: {listing}; console: {console}")
        print(f"counting: {kind} ({make_group_where(kind)})")
        for round_number in range(arguments.rounds):
            # Each program's environment first: a Wine prefix of its own.
            plans = []
            for name in programs:
                log = work / f"{name}-{round_number}.out"
                if name == "linux":
                    env = dict(base, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="dummy",
                               WINEPREFIX=str(work / "linux-wine"))
                    plans.append((name, [str(Path(arguments.linux).resolve())], env, log))
                else:
                    env = fresh_prefix(work, name, base, arguments.tasklist)
                    if name == "peer":
                        env["FENNOWICK_PROBE_WINDOW"] = exe_env["FENNOWICK_PROBE_WINDOW"]
                    else:
                        env.update(exe_env)
                    program = {"peer": arguments.peer, "exe": arguments.exe,
                               "before": arguments.before}[name]
                    plans.append((name, windows_argv(arguments, program), env, log))
            if arguments.together:
                groups = [plans]
            else:
                groups = [[plan] for plan in plans]
            for group in groups:
                runs = [Run(kind, name, argv, launcher, env, log) for name, argv, env, log in group]
                measure(runs, arguments.seconds, settle_wine)
                for run in runs:
                    share = 100 * run.used / run.elapsed
                    results[run.label].append(share)
                    print(f"round {round_number + 1} {run.label:5}: {run.used:7.2f} s of CPU over "
                          f"{run.elapsed:.0f} s, {share:6.2f} % of one core; processes: "
                          f"{', '.join(sorted(run.seen))}", flush=True)
                    parts = sorted(run.lasting.items(), key=lambda item: -item[1])
                    print("               by process: " + ", ".join(
                        f"{process} {100 * cpu / run.elapsed:.2f} %" for process, cpu in parts
                        if cpu > 0), flush=True)
                    if arguments.keep_console and run.label in ("exe", "before"):
                        print(run.log.read_bytes().decode(errors="replace").replace("\r", ""))
                    table = run.probe_table()
                    if table:
                        tables.append([f"{run.label}, round {round_number + 1}:"] + table)

    def mean(values):
        return sum(values) / len(values)

    print()
    labels = {"linux": "the Linux build (offscreen)",
              "peer": "peer: a window, tasklist every 700 ms",
              "exe": "Fennowick.exe",
              "before": "Fennowick.exe before (--before)"}
    for name in programs:
        print(f"{labels[name]:48}: {mean(results[name]):6.2f} % of one core")
    for name in ("before", "exe"):
        if name not in programs or "peer" not in programs:
            continue
        own = [e - p for e, p in zip(results[name], results["peer"])]
        spread = f" (rounds: {', '.join(f'{value:.2f}' for value in own)})" if len(own) > 1 else ""
        print(f"{labels[name] + ' own (- peer)':48}: {mean(own):6.2f} % of one core{spread}")
        if "linux" in programs:
            linux = mean(results["linux"])
            ratio = mean(own) / linux if linux > 0 else float("inf")
            print(f"{'  ratio of that to the Linux build':48}: {ratio:6.1f} x (goal: 5 x or less)")
    for table in tables:
        print()
        print("\n".join(table))
        own = pass_own_work(table)
        if own is not None:
            print(f"a pass's own work apart from the task list: {own:.0f} us of CPU "
                  "(pass - game state, per pass; goal: 1000 us or less)")
    return 0


def pass_own_work(table):
    """From a probe table, the CPU of a pass less that of its game-state
    step (the task-list command), in microseconds per pass."""
    per_call = {}
    for line in table:
        fields = line[len("probe: "):].rsplit(None, 5)
        if len(fields) == 6 and fields[1].isdigit():
            per_call[fields[0].strip()] = float(fields[3])
    if "pass" not in per_call:
        return None
    return per_call["pass"] - per_call.get("game state", 0.0)


def make_group_where(kind):
    return {"v2": "a child group in the unified hierarchy",
            "v1": "/sys/fs/cgroup/cpuacct",
            "systemd-run": "a transient scope"}[kind]


if __name__ == "__main__":
    sys.exit(main())
