#!/usr/bin/env python3
"""The memory that history and prune take over a large log of a track's versions.

    bench/log_memory.py TARVIK_CLI [MEGABYTES]

Makes a store of its own with one track and a few versions, grows the track's log.txt to
MEGABYTES (200 unless given) of lines that name those versions, and prints the largest
resident set of each command as the system counts it for that process alone. Prints
figures; never fails on a size."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from track_maker import BLOCK, make_track  # noqa: E402


def peak_kb(args, env):
    """The exit status and the largest resident set in KB of one run of `args`."""
    with open(os.devnull, "wb") as quiet:
        child = subprocess.Popen(args, stdout=quiet, stderr=quiet, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss


def main():
    cli = os.path.abspath(sys.argv[1])
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    with tempfile.TemporaryDirectory(prefix="tarvik-log-memory-") as scratch:
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(scratch, "state"))
        track = os.path.join(scratch, "monza.trk")
        offset = 400
        for seed in range(4):  # four versions, each kept by a reset of other records
            with open(track, "wb") as f:
                f.write(make_track(offset, offset + BLOCK + 10, seed=seed))
            subprocess.run([cli, "reset", track], env=env, check=True, stdout=subprocess.DEVNULL)
        store = os.path.join(scratch, "state", "tarvik", "versions")
        folder = next(os.path.join(store, name) for name in os.listdir(store)
                      if os.path.isdir(os.path.join(store, name)))
        with open(os.path.join(folder, "log.txt"), "rb") as f:
            lines = f.read().splitlines(keepends=True)
        # The log's own lines, again and again, to the size asked for.
        block = b"".join(lines) * 1000
        with open(os.path.join(folder, "log.txt"), "ab") as log:
            written = 0
            while written < megabytes * 1024 * 1024:
                log.write(block)
                written += len(block)
        size = os.path.getsize(os.path.join(folder, "log.txt"))
        print(f"a log of {size / 1024 / 1024:.0f} MB ({size // len(lines[0]):,} lines):")
        for args in (["history", track], ["prune", "--dry-run"]):
            started = time.monotonic()
            code, kb = peak_kb([cli] + args, env)
            took = time.monotonic() - started
            print(f"  tarvik-cli {args[0]:8} largest resident set {kb / 1024:7.1f} MB, {took:5.1f} s"
                  f" (exit status {code})")


if __name__ == "__main__":
    main()
