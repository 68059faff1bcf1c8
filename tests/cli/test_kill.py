#!/usr/bin/env python3
"""tarvik-cli killed at every system call of a write, and another program saving the track
while a reset runs: what the files hold afterwards, and what the tool said.

strace stops the run: --inject=NAME:signal=KILL:when=N kills it on entering the N-th call
NAME, before that call does anything, so a kill at every call of a run leaves every state
between two calls. strace counts `when` for each call name on its own (and for each
thread), so a walk kills at call k of a run by naming that call's name and its number
among the calls of that name before it, and the kill's own trace shows where it struck.

    test_kill.py EXE [RUNNER...] [-k PATTERN]
"""
import collections
import json
import getpass
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

RUNNER = []
EXE = ""
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from track_maker import BLOCK, make_track, reset_bytes, with_words  # noqa: E402
import tool_lock  # noqa: E402

LOCK_FILE = tool_lock.LOCK_FILE
TOLD_CUT_SHORT = "its last write was cut short"
PUT_BACK = "it holds again what it held before that write"
CHANGED = "the track changed since it was loaded"
# How a reset and another program's save of the track came out.
OUTCOMES = ("editor first", "refused as changed", "lost", "cut short", "tool first")

# Under Wine the calls that may change a file or what Wine's server holds for the program:
# its own writes, flushes and attribute changes, and every request to the server (a write
# or writev on the server's pipe), on whose behalf the server creates, renames, locks,
# truncates and deletes. Between two of these a kill finds the same files and the same
# server state as at the next one, so killing at each of them reaches every state a kill
# can leave. Natively every call of the run is walked.
WINE_CALLS = ("write,writev,pwrite64,pwritev,fsync,fdatasync,ftruncate,fchmod,fchown,"
              "fsetxattr,fremovexattr,setxattr,removexattr,rename,renameat,renameat2,"
              "unlink,unlinkat,link,linkat,mkdir,mkdirat,sendmsg")
CALL_LINE = re.compile(r"^(\d+) +([a-z_0-9]+)\((.*)$")
TIMED_LINE = re.compile(r"^(\d+) +(\d+\.\d+) ([a-z_0-9]+)\((.*?)(?: <(\d+\.\d+)>)?$")


def strace_problem():
    """Why strace cannot stop runs here, or None."""
    if not shutil.which("strace"):
        return "strace is not installed (scripts/ensure-tools.sh installs it)"
    done = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "true"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    if done.returncode != 0:
        return "strace cannot trace here (ptrace not permitted?): " + done.stderr.decode().strip()
    return None


def calls_in(trace):
    """The system calls of an strace -f trace, in order: (thread, name, the rest of the line),
    each thread by the order in which it first appears (0 the program's first thread)."""
    found, threads = [], {}
    with open(trace, errors="replace") as lines:
        for line in lines:
            match = CALL_LINE.match(line.rstrip("\n"))
            if match:
                thread = threads.setdefault(match.group(1), len(threads))
                found.append((thread, match.group(2), match.group(3)))
    return found


def killed_in(trace):
    """Whether the traced run ended killed by SIGKILL."""
    with open(trace, errors="replace") as lines:
        return any("+++ killed by SIGKILL +++" in line for line in lines)


def numbered(calls):
    """Each call with its number among the calls of its name in its thread, as `when` counts."""
    seen = collections.Counter()
    out = []
    for thread, name, rest in calls:
        seen[thread, name] += 1
        out.append((thread, name, seen[thread, name], rest))
    return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tool_names(folder):
    """Names of the tool's own temporary files in a folder."""
    return sorted(n for n in os.listdir(folder) if ".tarvik-" in n and n != LOCK_FILE)


class Files:
    """The files of one walk: the track, its copies, and for the in-place path a second
    hard link elsewhere or (under Wine) a Windows program holding the track open."""

    def __init__(self, test, kind):
        self.kind = kind
        # Whatever the tool keeps outside the track's folder (in XDG_STATE_HOME) starts
        # empty at each run, so that every run makes the same calls, and never lands in the
        # user's own.
        self.state_home = test.state_home
        self.dir = tempfile.mkdtemp(prefix="tarvik-kill-")
        self.links = tempfile.mkdtemp(prefix="tarvik-kill-link-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        test.addCleanup(shutil.rmtree, self.links, True)
        self.track = os.path.join(self.dir, "monza.trk")
        self.second = os.path.join(self.links, "second.trk")
        self.inode = None

    def path(self, name):
        return self.track if name == "T" else self.track + name

    def put(self, files):
        """The track and copies as `files` has them, and nothing else of the tool's. The
        track is written where it is, so that its link or holder stays with it."""
        for name in os.listdir(self.dir):
            if name not in (LOCK_FILE, os.path.basename(self.track)):
                os.remove(os.path.join(self.dir, name))
        shutil.rmtree(self.state_home)
        os.mkdir(self.state_home)
        fd = os.open(self.track, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            assert os.write(fd, files["T"]) == len(files["T"])
        finally:
            os.close(fd)
        for name, data in files.items():
            if name != "T":
                with open(self.path(name), "wb") as f:
                    f.write(data)
        if self.kind == "hard-linked" and not os.path.exists(self.second):
            os.link(self.track, self.second)
        if self.inode is None:
            self.inode = os.stat(self.track).st_ino

    def state(self):
        """Every name in the track's folder but the lock file, with its bytes."""
        found = {}
        for name in os.listdir(self.dir):
            if name != LOCK_FILE:
                found[name] = read(os.path.join(self.dir, name))
        return found


class KillTest(unittest.TestCase):
    """A run killed at each system call in turn, then the next load (`info`): the track
    holds exactly its old or its new bytes, no file of the tool's is left, no copy that
    held the player's bytes is gone, and the load says so when it put bytes back."""

    def setUp(self):
        problem = strace_problem()
        if problem:
            self.skipTest(problem)
        self.outputs = tempfile.mkdtemp(prefix="tarvik-kill-out-")
        self.addCleanup(shutil.rmtree, self.outputs, True)
        self.state_home = tempfile.mkdtemp(prefix="tarvik-kill-state-")
        self.addCleanup(shutil.rmtree, self.state_home, True)

    def run_to_files(self, command, name, timeout=120):
        """Exit status, standard output and standard error, through files (Wine's own
        programs may keep a pipe open)."""
        out_path = os.path.join(self.outputs, name + ".out")
        err_path = os.path.join(self.outputs, name + ".err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            code = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  env=dict(os.environ, XDG_STATE_HOME=self.state_home),
                                  timeout=timeout).returncode
        text = lambda path: read(path).decode("latin-1").replace("\r\n", "\n")
        return code, text(out_path), text(err_path)

    def hold(self, files):
        """A Windows program that holds the track open for reading and shares reading and
        writing, as the game may: a rename over the track fails, so the write goes in place."""
        holder = os.path.join(os.path.dirname(EXE), "tests", "hold_file.exe")
        said = os.path.join(self.outputs, "held")
        with open(said, "wb") as out:
            process = subprocess.Popen(RUNNER + [holder, files.track, "0x80000000", "3", "-"],
                                       stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.DEVNULL)

        def end():
            process.kill()
            process.wait()

        self.addCleanup(end)
        for _ in range(600):
            if b"held" in read(said) or process.poll() is not None:
                break
            time.sleep(0.05)
        self.assertIn(b"held", read(said), "the holder did not open the track")
        return process

    def walk(self, kind, command, before, after, stride, figures):
        """Kills `command` at each of its calls (under Wine at every `stride`-th call that
        may change something, from the lock on) with the track as `before`; `after` is what
        a whole run leaves. Checks each kill and adds to `figures`."""
        files = Files(self, kind)
        files.put(before)
        holder = self.hold(files) if kind == "held open" else None
        # The lock file that the first run in a folder makes: every run after it opens it.
        with tool_lock.held(files.track):
            pass
        args = command + [files.track]
        trace = os.path.join(self.outputs, "trace")
        code, out, err = self.run_to_files(
            ["strace", "-f", "-qq", "-o", trace] + RUNNER + [EXE] + args, "whole")
        self.assertEqual(code, 0, out + err)
        self.assertEqual(files.state(), {os.path.basename(files.path(n)): b for n, b in after.items()},
                         "a whole run")
        calls = numbered(calls_in(trace))
        if RUNNER:
            start = next(i for i, call in enumerate(calls) if LOCK_FILE in call[3])
            chosen = set(WINE_CALLS.split(","))
            candidates = [c for c in calls[start:] if c[1] in chosen]
        else:
            candidates = calls[1:]  # the first is strace's own start of the program
        points = candidates[::stride]
        tally = collections.Counter()
        for thread, name, number, _ in points:
            where = f"{' '.join(command)}, {kind}, killed at {name} #{number}"
            # Under Wine a few calls of the server's pipe come in another order now and then,
            # so that a run may end before the call numbered: it is run once more.
            for attempt in range(2 if RUNNER else 1):
                files.put(before)
                if self.kill(thread, name, number, args, calls, where):
                    break
            else:
                tally["ran to its end"] += 1
            left = files.state()
            said = ""
            # Under Wine a load that finds none of the tool's files left and the track
            # whole mends nothing, and takes a Wine start: it runs where it has work.
            if not RUNNER or tool_names(files.dir) or left[os.path.basename(files.track)] not in (
                    before["T"], after["T"]):
                code, out, said = self.run_to_files(RUNNER + [EXE, "info", files.track], "info")
                self.assertEqual(code, 0, f"{where}: info: {out}{said}")
                tally["loads"] += 1
            self.check(where, files, before, after, left, said, tally)
            tally["kills"] += 1
        if holder is not None:
            self.assertIsNone(holder.poll(), "the holder held the track all along")
        figures.append((" ".join(command), kind, len(calls), len(candidates), stride, tally))

    def kill(self, thread, name, number, args, calls, where):
        """Runs the command killed on entering call `name` number `number` of `thread`;
        whether it was killed there (under Wine it may end first)."""
        killed = os.path.join(self.outputs, "killed")
        # execve too: the program's first call, which tells its thread from the others
        shown = [] if not RUNNER else ["-e", "trace=execve," + WINE_CALLS]
        self.run_to_files(["strace", "-f", "-qq", "-o", killed] + shown +
                          [f"--inject={name}:signal=KILL:when={number}"] + RUNNER + [EXE] + args,
                          "killed")
        if not killed_in(killed):
            self.assertTrue(RUNNER, f"{where}: the run was not killed")
            return False
        struck = [c for c in numbered(calls_in(killed)) if c[0] == thread]
        self.assertEqual(struck[-1][1:3], (name, number), f"{where}: struck elsewhere")
        if not RUNNER:
            self.assertEqual([c[1] for c in struck], [c[1] for c in calls[:len(struck)]],
                             f"{where}: not the calls of the whole run")
        return True

    def check(self, where, files, before, after, left, said, tally):
        now = files.state()
        track = os.path.basename(files.track)
        names = {os.path.basename(files.path(n)): n for n in list(before) + list(after)}
        self.assertIn(now[track], (before["T"], after["T"]), f"{where}: the track is torn")
        tally["track new" if now[track] == after["T"] != before["T"] else "track old"] += 1
        if files.kind != "plain":
            self.assertEqual(os.stat(files.track).st_ino, files.inode, f"{where}: the track was replaced")
        if files.kind == "hard-linked":
            self.assertEqual(read(files.second), now[track], f"{where}: the second link")
        # What the load mended, and what it told.
        mended = left.get(track) != now[track]
        self.assertEqual(PUT_BACK in said, mended, f"{where}: info said {said!r}")
        if mended:
            self.assertIn(TOLD_CUT_SHORT, said, where)
            self.assertEqual(now[track], before["T"], f"{where}: put back something else")
            tally["info put back"] += 1
        for name in left:
            if name.endswith(".tarvik-journal"):
                tally["journal left"] += 1
            elif name.endswith(".tarvik-new"):
                tally["fresh file left"] += 1
        self.assertEqual(tool_names(files.dir), [], f"{where}: left by the kill {sorted(left)}")
        # Every name is one the run starts from or ends with, holding those bytes.
        for name, data in now.items():
            if name == track:
                continue
            self.assertIn(name, names, f"{where}: {name}")
            self.assertIn(data, (before.get(names[name]), after.get(names[name])), f"{where}: {name}")
        # What both the start and the whole run keep is somewhere now.
        for data in set(before.values()) & set(after.values()):
            self.assertIn(data, now.values(), f"{where}: lost {len(data)} bytes the player keeps")
        # Once the track holds the new bytes, restore --to newest (as Ctrl+Z) goes back to
        # those before, whether the write's line reached the log or not. (Under Wine the
        # store is the prefix's, which the walk does not start afresh.)
        if now[track] == after["T"] != before["T"] and not RUNNER:
            code, out, err = self.run_to_files(
                [EXE, "restore", "--to", "newest", "--dry-run", "--json", files.track], "newest")
            self.assertEqual(code, 0, f"{where}: restore --to newest: {out}{err}")
            used = json.loads(out.splitlines()[0])["version_used"]
            kept = [os.path.join(folder, name) for folder, _, names in os.walk(self.state_home)
                    for name in names if name == used + ".trk"]
            self.assertEqual([read(path) for path in kept], [before["T"]], f"{where}: newest")
            tally["newest put back"] += 1

    def scenarios(self):
        offset = 900
        old = make_track(offset, offset + BLOCK + 66, seed=1)
        older = make_track(offset, offset + BLOCK + 500, seed=3)  # longer: undo grows the track
        new = reset_bytes(old, offset)
        return [
            (["reset"], {"T": old}, {"T": new}),
            (["reset", "--backup"], {"T": old}, {"T": new, ".1.bak": old}),
            (["undo"], {"T": old, ".1.bak": older}, {"T": older}),
            (["undo", "--backup"], {"T": old, ".1.bak": older}, {"T": older, ".2.bak": old}),
        ]

    def report(self, figures):
        print()
        for command, kind, calls, candidates, stride, tally in figures:
            parts = ", ".join(f"{key} {value}" for key, value in sorted(tally.items()) if key != "kills")
            every = {1: "every call", 2: "every 2nd call", 3: "every 3rd call"}.get(
                stride, f"every {stride}th call")
            if RUNNER:
                every += f" of the {candidates} that may change something, from the lock on"
            print(f"  {command:14} {kind:11}: {calls} calls, killed at {every}: "
                  f"{tally['kills']} kills; {parts}")

    def test_killed_at_every_call(self):
        figures = []
        rows = self.scenarios()
        if RUNNER:
            # A Wine start is slow: reset at every call that may change something; the copy
            # and the undo, whose steps add few such calls, at every third.
            strides = [1, 3, 3]
            rows = [(command, before, after, int(os.environ.get("TARVIK_KILL_STRIDE", stride)), "held open")
                    for (command, before, after), stride in zip(rows, strides)]
        else:
            rows = [(command, before, after, 1, kind) for kind in ("plain", "hard-linked")
                    for command, before, after in rows]
        for command, before, after, stride, kind in rows:
            with self.subTest(kind=kind, command=command):
                self.walk(kind, command, before, after, stride, figures)
        self.report(figures)
        shrinks = {" ".join(row[0]): len(row[2]["T"]) < len(row[1]["T"]) for row in rows}
        for command, kind, _, _, stride, tally in figures:
            # The walk reached both sides of the write, and in place the moment between the
            # new bytes and the cut of the old ones beyond them.
            self.assertGreater(tally["track old"], 0, (command, kind))
            self.assertGreater(tally["track new"], 0, (command, kind))
            if kind != "plain" and shrinks[command] and stride == 1:
                self.assertGreater(tally["info put back"], 0, (command, kind, "a torn track mended"))


    def test_a_copy_cut_short_leaves_no_file_after_the_next_load(self):
        """A --backup run killed while it writes the copy (before the copy's flush) leaves
        the copy's new bytes under a fresh name beside the track; that name is the track's
        own, so that the next load of the track takes it away."""
        if RUNNER:
            self.skipTest("the walk under Wine shows the same; the call is easier named natively")
        files = Files(self, "plain")
        old = make_track(900, 900 + BLOCK + 66)
        files.put({"T": old})
        trace = os.path.join(self.outputs, "trace")
        command = [EXE, "reset", "--backup", files.track]
        self.assertEqual(self.run_to_files(["strace", "-f", "-qq", "-o", trace] + command, "whole")[0], 0)
        calls = numbered(calls_in(trace))
        made = next(i for i, c in enumerate(calls)
                    if c[1] == "openat" and f'"{files.dir}/' in c[3] and ".tarvik-new" in c[3])
        flush = next(c for c in calls[made:] if c[1] == "fsync")
        files.put({"T": old})
        self.run_to_files(["strace", "-f", "-qq", "-o", os.devnull,
                           f"--inject=fsync:signal=KILL:when={flush[2]}"] + command, "killed")
        self.assertTrue(any(n.endswith(".tarvik-new") for n in tool_names(files.dir)), "killed elsewhere")
        code, out, err = self.run_to_files([EXE, "info", files.track], "info")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(files.state(), {"monza.trk": old})

    def test_the_games_save_after_a_kill_stays_as_saved(self):
        """A reset in place (a hard-linked track) killed as it cuts the track, the new bytes
        written over the old; then the game saves the track, as it does after a race: in
        place, as a new file that gets the old one's number (the second name gone first),
        or by a rename over it. The next load leaves the game's save as it is, says so, and
        sets the journal of the cut write aside, applied to nothing."""
        if RUNNER:
            self.skipTest("a second name of a track is POSIX's; the walk under Wine holds it open")
        offset = 900
        old = make_track(offset, offset + BLOCK + 66, seed=1)
        game = with_words(old, offset, [4321, 4322, 4323, 4324, 4325, 4326, 4327])

        def in_place(files):
            with open(files.track, "r+b") as f:
                f.write(game)
                f.truncate()

        def as_a_new_file(files):
            os.remove(files.second)
            os.remove(files.track)
            # A file system gives a new file the lowest free number: files made first take
            # those below the old one.
            fillers = []
            for count in range(1000):
                with open(files.track, "wb") as f:
                    f.write(game)
                if os.stat(files.track).st_ino == files.inode:
                    break
                fillers.append(os.path.join(files.dir, f"filler-{count}"))
                os.rename(files.track, fillers[-1])
            for filler in fillers:
                os.remove(filler)
            if os.stat(files.track).st_ino != files.inode:
                self.skipTest("the file system gave the new file another number")

        def by_a_rename(files):
            with open(files.track + ".part", "wb") as f:
                f.write(game)
            os.replace(files.track + ".part", files.track)

        for save in (in_place, as_a_new_file, by_a_rename):
            with self.subTest(save.__name__):
                files = Files(self, "hard-linked")
                files.put({"T": old})
                with tool_lock.held(files.track):
                    pass
                self.run_to_files(["strace", "-f", "-qq", "-o", os.devnull,
                                   "--inject=ftruncate:signal=KILL:when=1", EXE, "reset", files.track],
                                  "killed")
                self.assertEqual(tool_names(files.dir), ["monza.trk.tarvik-journal"])
                self.assertNotIn(read(files.track), (old, reset_bytes(old, offset)), "torn")
                save(files)
                code, out, said = self.run_to_files([EXE, "info", files.track], "info")
                self.assertEqual(code, 0, said)
                self.assertEqual(read(files.track), game)
                self.assertIn("another program saved it since, and it stays as saved; the journal "
                              "of that write, monza.trk.tarvik-journal, was not applied; it is set "
                              "aside as monza.trk.tarvik-journal.set-aside", said)
                self.assertNotIn(PUT_BACK, said)
                self.assertEqual(sorted(files.state()), ["monza.trk", "monza.trk.tarvik-journal.set-aside"])
                # Told once: the next load finds nothing.
                self.assertEqual(self.run_to_files([EXE, "info", files.track], "again")[2], "")


class EditorRaceTest(unittest.TestCase):
    """Another program (the game's editor, which does not take the tool's lock) saves the
    track in place while `tarvik-cli reset` runs: it opens the track without truncating it,
    writes a whole new track of the same length whose bytes before the records block differ,
    in one write, and closes it. On the replacing path (a plain track) and in place (a
    second hard link)."""

    OFFSET = 900

    def setUp(self):
        if RUNNER:
            # A Wine start takes some 300 ms, so that a save 0-6 ms after it always comes
            # before the tool has read the track; a save between every two calls would take
            # a Wine start for each of some hundred calls.
            self.skipTest("natively only: under Wine a save 0-6 ms after the start never meets the write")
        self.dir = tempfile.mkdtemp(prefix="tarvik-race-")
        self.links = tempfile.mkdtemp(prefix="tarvik-race-link-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.addCleanup(shutil.rmtree, self.links, True)
        self.outputs = tempfile.mkdtemp(prefix="tarvik-race-out-")
        self.addCleanup(shutil.rmtree, self.outputs, True)
        self.state_home = tempfile.mkdtemp(prefix="tarvik-race-state-")
        self.addCleanup(shutil.rmtree, self.state_home, True)
        self.track = os.path.join(self.dir, "monza.trk")
        self.old = make_track(self.OFFSET, self.OFFSET + BLOCK + 66, seed=1)
        self.saved = make_track(self.OFFSET, self.OFFSET + BLOCK + 66, seed=2)
        self.assertNotEqual(self.old[8:self.OFFSET], self.saved[8:self.OFFSET])

    def start_over(self, kind):
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))
        for name in os.listdir(self.links):
            os.remove(os.path.join(self.links, name))
        shutil.rmtree(self.state_home)
        os.mkdir(self.state_home)
        with open(self.track, "wb") as f:
            f.write(self.old)
        if kind == "in place":
            os.link(self.track, os.path.join(self.links, "second.trk"))

    def editor_saves(self):
        """The save; when it began and ended, by the clock strace's timestamps use."""
        began = time.time()
        fd = os.open(self.track, os.O_WRONLY)
        try:
            self.assertEqual(os.write(fd, self.saved), len(self.saved))
        finally:
            os.close(fd)
        return began, time.time()

    def outcome(self, code, out, err):
        """Which way the race went, from the track and what the tool said; a state that no
        order of the two gives fails the test."""
        now = read(self.track)
        said_reset = code == 0 and out.endswith(": records reset\n") and err == ""
        refused = code == 1 and CHANGED in err
        if now == self.saved and said_reset:
            return "tool first"  # the save came after the reset, and undid it
        if now == reset_bytes(self.saved, self.OFFSET) and said_reset:
            return "editor first"  # the reset was made on the saved track
        if now == self.saved and refused:
            return "refused as changed"
        if now == reset_bytes(self.old, self.OFFSET) and said_reset:
            return "lost"  # the save came between the tool's last look and its write
        if now == self.saved[:len(reset_bytes(self.old, self.OFFSET))] and said_reset:
            return "cut short"  # in place, between the tool's write and its cut of the rest
        start = {self.old[:self.OFFSET]: "the old", self.saved[:self.OFFSET]: "the saved"}
        reset = now[self.OFFSET:] == reset_bytes(self.old, self.OFFSET)[self.OFFSET:]
        self.fail(f"no order of the two gives this: status {code}, {out!r} {err!r}, a track of "
                  f"{len(now)} bytes: {start.get(now[:self.OFFSET], 'other')} bytes before the block, "
                  f"the block {'reset' if reset else 'not reset'}")

    def run_reset(self, command, save_when):
        """Runs `command`; `save_when(process)` saves the track at the moment it chooses."""
        out_path, err_path = (os.path.join(self.outputs, name) for name in ("out", "err"))
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       env=dict(os.environ, XDG_STATE_HOME=self.state_home))
            try:
                saved = save_when(process)
            finally:
                code = process.wait(timeout=60)
        return code, read(out_path).decode(), read(err_path).decode(), saved

    def test_an_editor_saving_in_the_first_6_ms_of_a_reset(self):
        """100 runs on each path (TARVIK_RACE_RUNS), the save 0-6 ms after the start. The
        window that is left (test_an_editor_saving_between_any_two_calls_of_a_reset) is some
        microseconds wide, so that a save is lost now and then; every other run keeps
        the editor's bytes, and what the tool says fits what the track holds."""
        runs = int(os.environ.get("TARVIK_RACE_RUNS", "100"))
        rng = random.Random(os.environ.get("TARVIK_RACE_SEED"))

        def after_a_while(_):
            wait = rng.uniform(0, 0.006)
            started = time.perf_counter()
            while time.perf_counter() - started < wait:
                pass
            return self.editor_saves()

        print()
        for kind in ("replacing", "in place"):
            counts = collections.Counter()
            for _ in range(runs):
                self.start_over(kind)
                code, out, err, _ = self.run_reset([EXE, "reset", self.track], after_a_while)
                counts[self.outcome(code, out, err)] += 1
            print(f"  {kind:9}: {runs} runs: " + ", ".join(
                f"{what} {counts[what]}" for what in OUTCOMES))

    def test_an_editor_saving_between_any_two_calls_of_a_reset(self):
        """The save made while strace holds the run on entering each of its calls in turn
        (--inject=NAME:delay_enter): every order of the save and the run's calls. The
        window left against a program that does not take the lock: a save after the run's
        last look at the track (its last read) and before the call that writes (the rename,
        or in place the write) is lost; in place, one after that write and before the cut
        of the old bytes beyond the new ones is cut short there. Every other save is kept
        whole."""
        problem = strace_problem()
        if problem:
            self.skipTest(problem)
        print()
        for kind in ("replacing", "in place"):
            self.start_over(kind)
            trace = os.path.join(self.outputs, "trace")
            code, out, err, _ = self.run_reset(
                ["strace", "-f", "-qq", "-ttt", "-o", trace, EXE, "reset", self.track], lambda _: None)
            self.assertEqual((code, err), (0, ""))
            calls = timed_calls(trace)
            look, write, last = self.window(calls, kind)
            found = collections.defaultdict(set)
            for k in range(1, len(calls)):
                found[self.save_at(k, calls, kind)].add(k)
            named = lambda ks: ", ".join(calls[k][1] for k in sorted(ks)) or "none"
            print(f"  {kind:9}: {len(calls) - 1} calls: " + ", ".join(
                f"{what} {len(found[what])}" for what in OUTCOMES) +
                f"; lost at the entry of: {named(found['lost'])}; cut short at: {named(found['cut short'])}")
            self.assertEqual(found["lost"], set(range(look + 1, write + 1)), f"{kind}: lost")
            self.assertEqual(found["cut short"], set(range(write + 1, last + 1)), f"{kind}: cut short")
            self.print_window_times(kind)

    def print_window_times(self, kind, runs=20):
        """How long the window stays open, in runs traced only at its ends (strace with
        seccomp stops nothing else): from the end of the last read to the entry of the
        write, and of the last call of the write. strace's stops lengthen both."""
        open_for = []
        for _ in range(runs):
            self.start_over(kind)
            trace = os.path.join(self.outputs, "timed")
            code, _, err, _ = self.run_reset(
                ["strace", "-f", "-qq", "--seccomp-bpf", "-ttt", "-T",
                 "-e", "trace=read,write,rename,ftruncate", "-o", trace, EXE, "reset", self.track],
                lambda _: None)
            self.assertEqual((code, err), (0, ""))
            calls = timed_calls(trace)
            look, write, last = self.window(calls, kind)
            closed = calls[look][2] + calls[look][4]
            open_for.append((calls[write][2] - closed, calls[last][2] - closed))
        middle = sorted(open_for)[runs // 2]
        print(f"  {kind:9}: under strace, median of {runs} runs: {1e6 * middle[0]:.0f} µs from the last read "
              f"to the write, {1e6 * middle[1]:.0f} µs to its last call")

    def window(self, calls, kind):
        """The indexes of the run's last look at the track, of the call that writes the
        new bytes where the track is, and of the last call that changes the track."""
        if kind == "replacing":
            write = next(i for i, c in enumerate(calls) if c[1] == "rename" and ".tarvik-new" in c[3])
            last = write
        else:
            # the last write of the new bytes: the journal holds them too, written before
            size = len(reset_bytes(self.old, self.OFFSET))
            write = max(i for i, c in enumerate(calls)
                        if c[1] == "write" and c[3].endswith(f"{size}) = {size}"))
            last = next(i for i in range(write, len(calls)) if calls[i][1] == "ftruncate")
        look = max(i for i in range(write) if calls[i][1] == "read")
        return look, write, last

    def save_at(self, k, calls, kind):
        """The outcome of a save made while the run is held on entering its call k."""
        thread, name, _, _, _ = calls[k]
        number = sum(1 for c in calls[:k + 1] if c[1] == name)
        for hold in (0.05, 0.5, 2.0):
            self.start_over(kind)
            trace = os.path.join(self.outputs, "held")
            if os.path.exists(trace):
                os.remove(trace)

            def when_held(process):
                deadline = time.time() + 30
                while process.poll() is None and time.time() < deadline:
                    if os.path.exists(trace) and len(timed_calls(trace, partial=True)) > k:
                        return self.editor_saves()
                    time.sleep(0.0002)
                return None

            code, out, err, saved = self.run_reset(
                ["strace", "-f", "-qq", "-ttt", "-o", trace,
                 f"--inject={name}:delay_enter={int(hold * 1e6)}us:when={number}", EXE, "reset", self.track],
                when_held)
            held = timed_calls(trace)
            self.assertEqual([c[1] for c in held[:k + 1]], [c[1] for c in calls[:k + 1]], f"{kind}, call {k}")
            entered = held[k][2]
            if saved and entered <= saved[0] and saved[1] <= entered + hold:
                return self.outcome(code, out, err)
        self.fail(f"{kind}: the save never fell within the hold of call {k} ({name})")


def timed_calls(trace, partial=False):
    """The calls of an strace -f -ttt [-T] trace: (thread, name, entry time, the rest,
    seconds in the call or 0); with `partial`, a call still running counts too."""
    found, threads = [], {}
    with open(trace, errors="replace") as lines:
        for line in lines:
            if not partial and not line.endswith("\n"):
                break
            match = TIMED_LINE.match(line.rstrip("\n"))
            if match:
                thread = threads.setdefault(match.group(1), len(threads))
                found.append((thread, match.group(3), float(match.group(2)), match.group(4),
                              float(match.group(5) or 0)))
    return found


if __name__ == "__main__":
    EXE = os.path.abspath(sys.argv[1])
    RUNNER, patterns = sys.argv[2:], []
    while "-k" in RUNNER:
        at = RUNNER.index("-k")
        patterns += RUNNER[at:at + 2]
        del RUNNER[at:at + 2]
    if RUNNER:
        # The build prefix is the tests' own: versions that runs of earlier builds kept in
        # its local application data would be brought into the store of the first test.
        prefix = os.environ.get("WINEPREFIX") or os.path.join(os.path.dirname(__file__), "..", "..", "build",
                                                               "wineprefix")
        shutil.rmtree(os.path.join(prefix, "drive_c", "users", getpass.getuser(), "AppData", "Local", "Tarvik"),
                      ignore_errors=True)
    result = unittest.main(argv=[sys.argv[0], "-v", *patterns], exit=False).result
    # A fault kept in sight with expectedFailure that is mended is news too: the test and
    # the walk's allowance for it are then to go.
    failed = len({getattr(test, "test_case", test).id() for test, _ in result.failures + result.errors} |
                 {test.id() for test in result.unexpectedSuccesses})
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
