#!/usr/bin/env python3
"""tarvik-cli run as a process: what it prints, its exit status, and the files it leaves."""
import hashlib
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

BLOCK = 9625
RUNNER = []
EXE = ""


def make_track(offset, size, seed=1):
    state = (0x9E3779B9 * (seed + 1)) & 0xFFFFFFFF
    data = bytearray(size)
    for i in range(size):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        data[i] = state >> 24
    if size >= 8:
        data[4:8] = struct.pack("<i", offset)
    return bytes(data)


def with_words(block, first, words):
    data = bytearray(block)
    for i, w in enumerate(words):
        data[first + 2 * i:first + 2 * i + 2] = struct.pack("<H", w)
    return bytes(data)


def fingerprint(track, offset):
    return hashlib.md5(track[:offset]).hexdigest()


class CliTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvik-cli-")
        self.track = os.path.join(self.dir, "monza.trk")
        self.ghost = os.path.join(self.dir, "monza.flg")

    def tearDown(self):
        for root, _, files in os.walk(self.dir):
            for f in files:
                os.chmod(os.path.join(root, f), 0o644)
        shutil.rmtree(self.dir)

    def write(self, path, data):
        with open(path, "wb") as f:
            f.write(data)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def run_cli(self, *args):
        done = subprocess.run(RUNNER + [EXE] + list(args), capture_output=True, timeout=60)
        return done.returncode, done.stdout.decode().replace("\r\n", "\n"), done.stderr.decode().replace("\r\n", "\n")

    def test_info_describes_track_and_ghost(self):
        offset = 1000
        track = make_track(offset, offset + BLOCK + 20)
        track = track[:offset] + with_words(track[offset:], 0, [4123, 5210, 6000, 1, 2, 3, 65535])
        self.write(self.track, track)
        fp = fingerprint(track, offset)
        cases = [
            ("none", None),
            ("ok", fp.encode() + b"\r\n" + bytes(BLOCK)),
            ("wrong track", fp.upper().encode() + b"\r\n" + bytes(BLOCK)),
        ]
        for state, ghost in cases:
            with self.subTest(ghost=state):
                if ghost is None:
                    if os.path.exists(self.ghost):
                        os.remove(self.ghost)
                else:
                    self.write(self.ghost, ghost)
                code, out, err = self.run_cli("info", self.track)
                self.assertEqual(code, 0, err)
                self.assertEqual(out, f"size: {len(track)}\nrecords_offset: {offset}\n"
                                      f"records: 4123 5210 6000 1 2 3 65535\nfingerprint: {fp}\nghost: {state}\n")
                self.assertEqual(self.read(self.track), track, "info never writes")

    def test_info_without_a_full_block_shows_no_records(self):
        self.write(self.track, make_track(500, 500 + BLOCK - 1))
        code, out, _ = self.run_cli("info", self.track)
        self.assertEqual(code, 0)
        self.assertIn("records: -\n", out)

    def test_reset_writes_the_track_with_its_records_reset(self):
        offset = 333
        track = make_track(offset, offset + BLOCK + 77)
        self.write(self.track, track)
        code, out, err = self.run_cli("reset", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("records reset", out)
        expected = track[:offset] + with_words(bytes(BLOCK), 0, [6000] * 7)
        self.assertEqual(self.read(self.track), expected)

    def test_restore_ghost_needs_a_matching_ghost_unless_forced(self):
        offset = 4096
        track = make_track(offset, offset + BLOCK)
        block = with_words(make_track(0, BLOCK + 50, 5), 0, [7000, 7001, 7002, 7003, 7004, 7005, 7006])
        prepared = with_words(block, 4, [6000] * 5)
        self.write(self.track, track)

        code, _, err = self.run_cli("restore-ghost", self.track)
        self.assertEqual(code, 1)
        self.assertIn("no usable ghost file", err)

        self.write(self.ghost, b"0" * 32 + b"\r\n" + block)
        code, _, err = self.run_cli("restore-ghost", self.track)
        self.assertEqual(code, 1)
        self.assertIn("belongs to another track", err)
        self.assertEqual(self.read(self.track), track)

        code, _, err = self.run_cli("restore-ghost", "--force", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read(self.track), track[:offset] + prepared)

        self.write(self.track, track)
        self.write(self.ghost, fingerprint(track, offset).encode() + b"\r\n" + block)
        code, _, err = self.run_cli("restore-ghost", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read(self.track), track[:offset] + prepared)

    def test_refusals_name_the_reason_and_leave_the_file(self):
        cases = [
            ("missing", None, "reset", "not found"),
            ("offset outside", make_track(1200000, 4096), "info",
             "records offset 1200000 lies outside the 4096-byte file"),
            ("too short", b"1234567", "info", "too short"),
            ("no full block", make_track(100, 100 + BLOCK - 1), "reset", "no full records block"),
            ("offset zero", make_track(0, BLOCK + 10), "reset", "records offset 0"),
        ]
        for name, data, command, message in cases:
            with self.subTest(name):
                if data is not None:
                    self.write(self.track, data)
                elif os.path.exists(self.track):
                    os.remove(self.track)
                code, out, err = self.run_cli(command, self.track)
                self.assertEqual(code, 1)
                self.assertEqual(out, "")
                self.assertIn(message, err)
                self.assertEqual(len(err.strip().splitlines()), 1, err)
                if data is not None:
                    self.assertEqual(self.read(self.track), data)

    def test_read_only_track_is_left_untouched(self):
        track = make_track(200, 200 + BLOCK + 3)
        self.write(self.track, track)
        os.chmod(self.track, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        code, _, err = self.run_cli("reset", self.track)
        self.assertEqual(code, 1)
        self.assertIn("not reset: read-only", err)
        self.assertEqual(self.read(self.track), track)
        self.assertEqual(os.listdir(self.dir), ["monza.trk"])

    def reset_bytes(self, track, offset):
        return track[:offset] + with_words(bytes(BLOCK), 0, [6000] * 7)

    def test_a_linked_track_stays_a_link_and_its_target_is_written(self):
        offset = 640
        track = make_track(offset, offset + BLOCK + 30)
        real = os.path.join(self.dir, "real.trk")
        other = os.path.join(self.dir, "other-name.trk")
        middle = os.path.join(self.dir, "middle.trk")
        cases = [
            ("a symbolic link", lambda: os.symlink(real, self.track), [(self.track, real)]),
            ("a link to a link", lambda: (os.symlink(real, middle), os.symlink(middle, self.track)),
             [(self.track, middle), (middle, real)]),
            ("a relative link", lambda: os.symlink("real.trk", self.track), [(self.track, "real.trk")]),
            ("a second hard link", lambda: os.link(real, self.track), []),
        ]
        for name, make, links in cases:
            with self.subTest(name):
                for path in (self.track, middle, real):
                    if os.path.lexists(path):
                        os.remove(path)
                self.write(real, track)
                make()
                inode = os.stat(real).st_ino
                code, _, err = self.run_cli("reset", self.track)
                self.assertEqual((code, err), (0, ""))
                for link, target in links:
                    self.assertEqual(os.readlink(link), target, f"{link} is still a link")
                self.assertEqual(self.read(real), self.reset_bytes(track, offset))
                self.assertEqual(self.read(self.track), self.reset_bytes(track, offset))
                if not links:
                    self.assertEqual(os.stat(real).st_ino, inode, "written in place")
                    self.assertEqual(os.stat(real).st_nlink, 2)
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith(".")), [])

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "needs root to give files away")
    def test_mode_owner_and_group_are_kept(self):
        offset = 100
        track = make_track(offset, offset + BLOCK)
        for mode, owner, group in [(0o664, 65534, 65534), (0o640, 0, 65534), (0o600, 65534, 0)]:
            if RUNNER and owner == os.geteuid():
                # A Windows program sees the owner, which Wine maps, but not the Unix mode
                # and group of a file of the user's own.
                continue
            with self.subTest(mode=oct(mode), owner=owner, group=group):
                self.write(self.track, track)
                os.chown(self.track, owner, group)
                os.chmod(self.track, mode)
                code, _, err = self.run_cli("reset", self.track)
                self.assertEqual((code, err), (0, ""))
                info = os.stat(self.track)
                self.assertEqual((stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid), (mode, owner, group))
                self.assertEqual(self.read(self.track), self.reset_bytes(track, offset))

    def test_pipes_and_folders_are_refused_at_once(self):
        offset = 300
        track = make_track(offset, offset + BLOCK + 1)
        self.write(self.track, track)
        os.mkfifo(self.ghost)
        code, out, err = self.run_cli("info", self.track)
        self.assertEqual(code, 0, err)
        self.assertIn("ghost: none", out)
        code, _, err = self.run_cli("reset", self.track)
        self.assertEqual((code, err), (0, ""), "a pipe as ghost is no ghost")
        self.assertEqual(self.read(self.track), self.reset_bytes(track, offset))
        os.remove(self.ghost)

        folder = os.path.join(self.dir, "folder.trk")
        os.mkdir(folder)
        pipe = os.path.join(self.dir, "pipe.trk")
        os.mkfifo(pipe)
        for path in (pipe, folder):
            for command in ("info", "reset", "restore-ghost"):
                with self.subTest(path=os.path.basename(path), command=command):
                    code, out, err = self.run_cli(command, path)
                    self.assertEqual((code, out), (1, ""))
                    self.assertIn("not a regular file", err)

    def test_old_temporary_names_are_left_alone(self):
        offset = 500
        track = make_track(offset, offset + BLOCK)
        victim = os.path.join(self.dir, "victim.trk")
        self.write(victim, b"victim")
        self.write(self.track, track)
        old_name = self.track + ".tarvik-tmp"
        for plant in (lambda: self.write(old_name, b"left by a crash"), lambda: os.symlink(victim, old_name)):
            with self.subTest(plant=plant):
                if os.path.lexists(old_name):
                    os.remove(old_name)
                plant()
                self.write(self.track, track)
                code, _, err = self.run_cli("reset", self.track)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(self.read(self.track), self.reset_bytes(track, offset))
                self.assertFalse(os.path.islink(self.track))
                self.assertEqual(self.read(victim), b"victim")

    def test_a_track_with_a_long_name_is_written(self):
        long_track = os.path.join(self.dir, "t" * 246 + ".trk")
        offset = 256
        track = make_track(offset, offset + BLOCK + 5)
        self.write(long_track, track)
        code, _, err = self.run_cli("reset", long_track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read(long_track), self.reset_bytes(track, offset))
        self.assertEqual(os.listdir(self.dir), [os.path.basename(long_track)])

    def test_two_writers_at_once_each_write_whole(self):
        """A reset and a ghost restore of one track, started together again and again, while
        a reader reads the track: every read is a whole file, and every report is true."""
        offset = 4000
        track = make_track(offset, offset + BLOCK + 2000)
        block = with_words(make_track(0, BLOCK + 700, 9), 0, [7000, 7001, 7002, 7003, 7004, 7005, 7006])
        self.write(self.ghost, fingerprint(track, offset).encode() + b"\r\n" + block)
        reset = track[:offset] + with_words(block[:BLOCK], 4, [6000] * 5)
        restored = track[:offset] + with_words(block, 4, [6000] * 5)
        whole = {track, reset, restored}

        def put_back_the_original():
            # by a rename, so that the reader never sees this write half done
            self.write(self.track + ".new", track)
            os.replace(self.track + ".new", self.track)

        put_back_the_original()
        seen = set()
        stop = threading.Event()
        torn = []

        def read_all_the_time():
            while not stop.is_set():
                data = self.read(self.track)
                if data in whole:
                    seen.add(data)
                else:
                    torn.append(len(data))

        reader = threading.Thread(target=read_all_the_time)
        reader.start()
        try:
            for _ in range(12 if RUNNER else 40):
                put_back_the_original()
                writers = [subprocess.Popen(RUNNER + [EXE] + args, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE)
                           for args in (["reset", self.track], ["restore-ghost", self.track])]
                results = [(w.wait(timeout=60), w.stderr.read().decode()) for w in writers]
                self.assertEqual(results, [(0, ""), (0, "")])
                self.assertIn(self.read(self.track), (reset, restored))
        finally:
            stop.set()
            reader.join()
        if not RUNNER:
            # Under Wine any open handle of another Wine process stops a rename, as the
            # game's would; a write that meets one for long enough is made in place, and a
            # reader outside Wine may then see it half done.
            self.assertEqual(torn, [], "reads that were neither the old nor a new file")
            self.assertGreater(len(seen), 1)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith(".")), [])

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "needs root to mount a small disk")
    def test_a_full_disk_leaves_the_track_as_it_was(self):
        if RUNNER:
            self.skipTest("Wine's server, outside the test's mounts, would not see the small disk")
        offset = 30000
        track = make_track(offset, offset + BLOCK + 8000)
        self.write(self.track, track)
        disk = os.path.join(self.dir, "disk")
        os.mkdir(disk)
        # A disk with room for the track once, not twice, in a mount of this test's own.
        script = """
            mount -t tmpfs -o size=64k tmpfs "$1" || exit 99
            cp "$2" "$1/t.trk"
            "$3" reset "$1/t.trk" 2>"$1/err"
            echo "status=$?"
            cat "$1/err"
            cmp -s "$2" "$1/t.trk" && echo "unchanged"
            ls -A "$1"
        """
        done = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", disk, self.track, EXE],
                              capture_output=True, timeout=60)
        if done.returncode == 99 or b"unshare" in done.stderr:
            self.skipTest("no private mounts here: " + done.stderr.decode())
        out = done.stdout.decode()
        self.assertIn("status=1", out)
        self.assertIn("not reset: the disk is full; it keeps its bytes", out)
        self.assertIn("unchanged", out)
        self.assertEqual(out.split("unchanged\n")[1].split(), ["err", "t.trk"], "no temporary file")

    def test_usage(self):
        cases = [
            ((), 2, "no command"),
            (("frobnicate", "x.trk"), 2, "unknown command"),
            (("reset",), 2, "exactly one TRACK"),
            (("reset", "a.trk", "b.trk"), 2, "exactly one TRACK"),
            (("reset", "--force", "a.trk"), 2, "unknown option"),
            (("info", ""), 2, "TRACK is empty"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                code, _, err = self.run_cli(*args)
                self.assertEqual(code, status)
                self.assertIn(message, err)
                self.assertIn("usage: tarvik-cli", err)
        code, out, err = self.run_cli("--help")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("restore-ghost [--force] TRACK", out)


if __name__ == "__main__":
    EXE = sys.argv[1]
    RUNNER = sys.argv[2:]
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
