"""What the end-to-end scripts of this folder share: waiting for a condition
and ending a program they started."""
import os
import signal
import subprocess
import time


def wait_for(find, seconds):
    """Polls find() until it returns something, for at most the given time."""
    deadline = time.monotonic() + seconds
    while True:
        found = find()
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


def stop(process, name):
    """Ends a process we started, by its pid: politely, then for good."""
    if process.poll() is None:
        os.kill(process.pid, signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            print(f"{name} did not end on SIGTERM; killing it")
            os.kill(process.pid, signal.SIGKILL)
            process.wait()
