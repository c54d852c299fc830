#!/usr/bin/env python3
"""The launcher's idle CPU share over a minute and its resident memory after
start, with 200 stored saves and 50 installed versions, on the offscreen
platform. With --processes N, N more processes stand beside it the while, as
on a desktop (process_crowd, from bench/poll_pass of the program's build).
Usage: bench/poll_pass/idle.py <path to fennowick> [seconds] [--processes N]"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

top = Path(__file__).resolve().parents[2]
arguments = sys.argv[1:]
crowd_size = 0
if "--processes" in arguments:
    at = arguments.index("--processes")
    crowd_size = int(arguments[at + 1])
    del arguments[at:at + 2]
binary = str(Path(arguments[0]).resolve())
seconds = float(arguments[1]) if len(arguments) > 1 else 60.0
ticks = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


with tempfile.TemporaryDirectory(prefix="fennowick-idle-") as temp:
    launcher = Path(temp) / "launcher"
    for i in range(200):
        save = launcher / "saves" / f"save {i}"
        save.mkdir(parents=True)
        (save / "file0").write_bytes(b"x" * 4096)
        (save / "undertale.ini").write_text(f'[General]\nName="Frisk"\nLove="{i % 20}.000000"\nTime="{i * 61}.5"\n')
    for i in range(50):
        (launcher / "versions" / f"v1.{i}").mkdir(parents=True)
    for asset in ("loading.png", "start.wav", "save.wav", "new.wav"):
        shutil.copy(top / "assets" / asset, launcher / asset)
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="dummy",
                       WINEPREFIX=str(Path(temp) / "wine"), XDG_RUNTIME_DIR=temp)
    crowd = None
    if crowd_size:
        crowd_program = Path(binary).parent / "bench" / "poll_pass" / "process_crowd"
        crowd = subprocess.Popen([str(crowd_program), str(crowd_size)], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        print(f"process_crowd {crowd_size}: {crowd.stdout.readline().strip()}")
    process = subprocess.Popen([binary], cwd=launcher, env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(6.0)  # the splash, then the main window and its first passes
        rss = rss_kib(process.pid)
        start_ticks, start = cpu_ticks(process.pid), time.monotonic()
        time.sleep(seconds)
        used = (cpu_ticks(process.pid) - start_ticks) / ticks
        elapsed = time.monotonic() - start
    finally:
        process.terminate()
        process.wait()
        if crowd:
            crowd.stdin.close()  # it ends its processes, then itself
            crowd.wait()
    print(f"resident memory after start: {rss / 1024:.1f} MiB")
    print(f"idle CPU over {elapsed:.0f} s: {used:.2f} s, {100 * used / elapsed:.2f} % of one core")
