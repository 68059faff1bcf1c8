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
            ("missing", None, "reset", "cannot be opened"),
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
        self.assertIn("could not be written", err)
        self.assertEqual(self.read(self.track), track)
        self.assertEqual(os.listdir(self.dir), ["monza.trk"])

    def test_usage(self):
        cases = [
            ((), 2, "no command"),
            (("frobnicate", "x.trk"), 2, "unknown command"),
            (("reset",), 2, "exactly one TRACK"),
            (("reset", "a.trk", "b.trk"), 2, "exactly one TRACK"),
            (("reset", "--force", "a.trk"), 2, "unknown option"),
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
