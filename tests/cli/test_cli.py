#!/usr/bin/env python3
"""tarvik-cli run as a process: what it prints, its exit status, and the files it leaves."""
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

RUNNER = []
EXE = ""
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from track_maker import (  # noqa: E402
    BLOCK,
    fingerprint,
    ghost_block,
    ghost_of,
    make_track,
    reset_bytes,
    restored,
    with_words,
)


def native_only(reason):
    """Skips a test under Wine; RUNNER is known only once the tests run."""
    def wrap(test):
        def run(self):
            if RUNNER:
                self.skipTest(reason)
            test(self)
        run.__name__ = test.__name__
        run.__doc__ = test.__doc__
        return run
    return wrap


def info_fields(text):
    """The key: value lines of a one-track info as a dict."""
    return dict(line.split(": ", 1) for line in text.splitlines())


class CliTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvik-cli-")
        self.track = os.path.join(self.dir, "monza.trk")
        self.ghost = os.path.join(self.dir, "monza.flg")
        self.outputs = tempfile.mkdtemp(prefix="tarvik-cli-out-")

    def tearDown(self):
        for root, folders, files in os.walk(self.dir):
            for f in files + folders:
                path = os.path.join(root, f)
                if not os.path.islink(path) and not stat.S_ISFIFO(os.lstat(path).st_mode):
                    os.chmod(path, 0o755 if os.path.isdir(path) else 0o644)
        shutil.rmtree(self.dir)
        shutil.rmtree(self.outputs)

    def write(self, path, data):
        with open(path, "wb") as f:
            f.write(data)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def put_ghost(self, data):
        """Writes the ghost file, or removes it for None."""
        if data is not None:
            self.write(self.ghost, data)
        elif os.path.exists(self.ghost):
            os.remove(self.ghost)

    def run_cli(self, *args, cwd=None):
        # Into files, not pipes: Wine's background programs inherit the standard handles and
        # can keep a pipe open after the program ends.
        out_path = os.path.join(self.outputs, "out")
        err_path = os.path.join(self.outputs, "err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            code = subprocess.run(RUNNER + [EXE] + list(args), stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, cwd=cwd, timeout=60).returncode
        decode = lambda path: self.read(path).decode("latin-1").replace("\r\n", "\n")
        return code, decode(out_path), decode(err_path)

    def snapshot(self, folder=None):
        """Every name under the folder with its bytes and modification time."""
        found = {}
        for root, folders, files in os.walk(folder or self.dir):
            for name in files + folders:
                path = os.path.join(root, name)
                info = os.lstat(path)
                data = self.read(path) if stat.S_ISREG(info.st_mode) else None
                found[os.path.relpath(path, self.dir)] = (data, info.st_mtime_ns)
        return found

    # -- info ------------------------------------------------------------------------------

    def test_info_describes_track_and_ghost(self):
        offset = 1000
        track = make_track(offset, offset + BLOCK + 20)
        track = track[:offset] + with_words(track[offset:], 0, [4123, 5210, 6000, 1, 2, 3, 65535])
        self.write(self.track, track)
        fp = fingerprint(track, offset)
        # name, ghost file, state, why, first line, file size, block size
        cases = [
            ("none", None, "none", "not found", "-", "-", "-"),
            ("ok", fp.encode() + b"\r\n" + bytes(BLOCK), "matches", "-", fp, BLOCK + 34, BLOCK),
            ("wrong track", fp.upper().encode() + b"\r\n" + bytes(BLOCK), "other_track", "-",
             fp.upper(), BLOCK + 34, BLOCK),
            ("shorter than the header", b"0123456789", "damaged",
             "shorter than the 34-byte header: 10 bytes", "0123456789", 10, "-"),
            ("first line too long", fp.encode() + b"abcd\r\n" + bytes(BLOCK), "damaged",
             "its first line and line end take 38 bytes, not 34, so its block is not all there",
             fp + "abcd", BLOCK + 38, BLOCK + 4),
            ("block too long for the image", fp.encode() + b"\r\n" + bytes(1000000 - offset + 1),
             "damaged", f"its {1000000 - offset + 1}-byte block does not fit after records "
                        f"offset {offset} (room for {1000000 - offset} bytes)",
             fp, 1000000 - offset + 35, 1000000 - offset + 1),
        ]
        for name, ghost, state, why, line, file_size, block_size in cases:
            with self.subTest(ghost=name):
                self.put_ghost(ghost)
                code, out, err = self.run_cli("info", self.track)
                self.assertEqual(code, 0, err)
                self.assertEqual(out, f"track: {self.track}\nsize: {len(track)}\nrecords_offset: {offset}\n"
                                      f"records: 4123 5210 6000 1 2 3 65535\nrecords_state: holds_records\n"
                                      f"reset_words: 3\nfingerprint: {fp}\nghost_path: {self.ghost}\n"
                                      f"ghost_state: {state}\nghost_why: {why}\nghost_first_line: {line}\n"
                                      f"ghost_file_size: {file_size}\nghost_block_size: {block_size}\n")
                self.assertEqual(self.read(self.track), track, "info never writes")

    def test_info_without_a_full_block_shows_no_records(self):
        self.write(self.track, make_track(500, 500 + BLOCK - 1))
        code, out, _ = self.run_cli("info", self.track)
        self.assertEqual(code, 0)
        self.assertIn("records: -\n", out)
        self.assertIn("records_state: no_full_block\nreset_words: -\n", out)

    def test_records_state_tells_a_reset_track(self):
        """A track reset with its ghost keeps the ghost's first two words and counts as reset."""
        offset = 700
        track = make_track(offset, offset + BLOCK + 9)
        block = ghost_block()
        # name, track file, ghost file, records state, reset words
        cases = [
            ("records held", track, None, "holds_records", "none"),
            ("reset without a ghost", reset_bytes(track, offset), None, "reset", "1 2 3 4 5 6 7"),
            ("reset with its ghost", reset_bytes(track, offset, block), ghost_of(track, offset, block),
             "reset_keeping_ghost_words", "3 4 5 6 7"),
            ("ghost words, but no ghost now", reset_bytes(track, offset, block), None,
             "holds_records", "3 4 5 6 7"),
        ]
        for name, data, ghost, state, words in cases:
            with self.subTest(name):
                self.write(self.track, data)
                self.put_ghost(ghost)
                code, out, err = self.run_cli("info", self.track)
                self.assertEqual(code, 0, err)
                fields = info_fields(out)
                self.assertEqual((fields["records_state"], fields["reset_words"]), (state, words))

    def test_info_of_several_tracks_is_a_table(self):
        offset = 400
        track = make_track(offset, offset + BLOCK + 10)
        block = ghost_block()
        files = {
            "a.trk": track, "a.flg": ghost_of(track, offset, block),
            "b.trk": reset_bytes(track, offset), "b.flg": ghost_of(track, offset, block, b"0" * 32),
            "c.trk": make_track(offset, offset + BLOCK - 1), "c.flg": b"short",
            "d.trk": reset_bytes(track, offset, block), "d.flg": ghost_of(track, offset, block),
        }
        for name, data in files.items():
            self.write(os.path.join(self.dir, name), data)
        os.mkfifo(os.path.join(self.dir, "e.flg"))
        self.write(os.path.join(self.dir, "e.trk"), track)
        names = ["a.trk", "b.trk", "c.trk", "missing.trk", "d.trk", "e.trk"]
        code, out, err = self.run_cli("info", *names, cwd=self.dir)
        self.assertEqual(code, 1)
        self.assertEqual(err, "tarvik-cli: missing.trk: cannot load the track: not found\n"
                              "tarvik-cli: 1 of 6 tracks failed\n")
        rows = [re.split(r"\s{2,}", line) for line in out.splitlines()]
        size, reset_size = str(len(track)), str(offset + BLOCK)
        self.assertEqual(rows, [
            ["FILE", "SIZE", "RECORDS", "GHOST"],
            ["a.trk", size, "holds records", "matches"],
            ["b.trk", reset_size, "reset", "another track's"],
            ["c.trk", str(offset + BLOCK - 1), "no full block",
             "damaged (shorter than the 34-byte header: 5 bytes)"],
            ["d.trk", reset_size, "reset, the ghost's first two words", "matches"],
            ["e.trk", size, "holds records", "none (not a regular file)"],
        ])

    def test_json_carries_the_facts_of_the_text(self):
        offset = 1200
        track = make_track(offset, offset + BLOCK + 3)
        block = ghost_block()
        odd_line = b'\x01tab\there "quoted" back\\slash \xe9\xff'
        files = {
            "a.trk": track, "a.flg": ghost_of(track, offset, block),
            "b.trk": reset_bytes(track, offset), "b.flg": ghost_of(track, offset, block, odd_line),
            "c.trk": make_track(offset, offset + BLOCK - 1),
            "d.trk": track, "d.flg": b"x" * 33,
        }
        for name, data in files.items():
            self.write(os.path.join(self.dir, name), data)
        tracks = [os.path.join(self.dir, n) for n in ("a.trk", "b.trk", "c.trk", "gone.trk", "d.trk")]
        code, out, err = self.run_cli("info", "--json", *tracks)
        self.assertEqual(code, 1)
        self.assertIn("gone.trk: cannot load the track: not found", err)
        objects = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([o["track"] for o in objects], tracks)
        keys = ["track", "size", "records_offset", "records", "records_state", "reset_words",
                "fingerprint", "ghost_path", "ghost_state", "ghost_why", "ghost_first_line",
                "ghost_file_size", "ghost_block_size", "error"]
        for path, obj in zip(tracks, objects):
            with self.subTest(os.path.basename(path)):
                self.assertEqual(list(obj), keys, "every key, in a stable order")
                code, text, err = self.run_cli("info", path)
                if obj["error"] is not None:
                    self.assertEqual(code, 1)
                    self.assertEqual(err, f"tarvik-cli: {path}: {obj['error']}\n")
                    self.assertEqual([k for k in keys if obj[k] is not None], ["track", "error"])
                    continue
                self.assertEqual(code, 0, err)
                fields = info_fields(text)
                self.assertEqual(list(fields), keys[:-1])
                for key in keys[:-1]:
                    value = obj[key]
                    if value is None:
                        expected = "-"
                    elif isinstance(value, list):
                        expected = " ".join(map(str, value)) or "none"
                    else:
                        expected = str(value)
                    if key == "ghost_first_line" and value is not None:
                        # the text shows control bytes as \xNN
                        expected = re.sub(r"[\x00-\x1f\x7f]", lambda m: "\\x%02x" % ord(m.group()), expected)
                    self.assertEqual(fields[key], expected, key)
        self.assertEqual(objects[1]["ghost_first_line"].encode("latin-1"), odd_line)
        self.assertEqual(objects[0]["records"], list(struct.unpack("<7H", track[offset:offset + 14])))
        self.assertEqual((objects[2]["records"], objects[2]["records_state"]), (None, "no_full_block"))

    @native_only("Wine hands a program its arguments in the code page, not as the bytes given")
    def test_json_keeps_every_byte_of_a_path(self):
        name = b'od"d\\na\xe9me.trk'
        path = os.path.join(self.dir.encode(), name)
        offset = 100
        with open(path, "wb") as f:
            f.write(make_track(offset, offset + BLOCK))
        out_path = os.path.join(self.outputs, "out")
        with open(out_path, "wb") as out:
            code = subprocess.run([EXE, "info", "--json", path], stdout=out, timeout=60).returncode
        self.assertEqual(code, 0)
        raw = self.read(out_path)
        self.assertTrue(all(b < 0x80 for b in raw), "JSON output is ASCII")
        obj = json.loads(raw)
        self.assertEqual(obj["track"].encode("latin-1"), path)
        self.assertEqual(obj["ghost_path"].encode("latin-1"), path[:-4] + b".flg")

    # -- reset and restore-ghost ------------------------------------------------------------

    def test_reset_writes_the_track_with_its_records_reset(self):
        offset = 333
        track = make_track(offset, offset + BLOCK + 77)
        self.write(self.track, track)
        code, out, err = self.run_cli("reset", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("records reset", out)
        self.assertEqual(out, f"{self.track}: records reset\n")
        self.assertEqual(self.read(self.track), reset_bytes(track, offset))

    def test_reset_says_what_it_keeps_of_a_ghost(self):
        offset = 512
        track = make_track(offset, offset + BLOCK + 40)
        block = ghost_block()
        keeps = "records reset, keeping the first two record words (7000 7001)"
        # name, ghost file, arguments, bytes written, what the line says after the track
        cases = [
            ("its own ghost", ghost_of(track, offset, block), [], reset_bytes(track, offset, block),
             f"{keeps} of its ghost {self.ghost}"),
            ("another track's ghost", ghost_of(track, offset, block, b"f" * 32), [],
             reset_bytes(track, offset, block),
             f"{keeps} of the ghost {self.ghost}, which belongs to another track"),
            ("--no-ghost", ghost_of(track, offset, block), ["--no-ghost"], reset_bytes(track, offset),
             "records reset, all seven record words (--no-ghost)"),
            ("a damaged ghost", b"0" * 20, [], reset_bytes(track, offset),
             f"records reset; the ghost {self.ghost} is not used "
             "(damaged: shorter than the 34-byte header: 20 bytes)"),
        ]
        for name, ghost, args, written, says in cases:
            with self.subTest(name):
                self.write(self.track, track)
                self.write(self.ghost, ghost)
                code, out, err = self.run_cli("reset", *args, self.track)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out, f"{self.track}: {says}\n")
                self.assertEqual(self.read(self.track), written)
                self.assertEqual(self.read(self.ghost), ghost)

    def test_restore_ghost_needs_a_matching_ghost_unless_forced(self):
        offset = 4096
        track = make_track(offset, offset + BLOCK)
        block = with_words(make_track(0, BLOCK + 50, 5), 0, [7000, 7001, 7002, 7003, 7004, 7005, 7006])
        self.write(self.track, track)

        code, _, err = self.run_cli("restore-ghost", self.track)
        self.assertEqual(code, 1)
        self.assertIn("no usable ghost file", err)
        self.assertIn(f"no usable ghost file {self.ghost} (not found)", err)

        self.write(self.ghost, b"0" * 32 + b"\r\n" + block)
        code, _, err = self.run_cli("restore-ghost", self.track)
        self.assertEqual(code, 1)
        self.assertIn("belongs to another track", err)
        self.assertEqual(self.read(self.track), track)

        code, out, err = self.run_cli("restore-ghost", "--force", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, f"{self.track}: fast-lap ghost restored from {self.ghost}, "
                              "which belongs to another track (--force)\n")
        self.assertEqual(self.read(self.track), restored(track, offset, block))

        self.write(self.track, track)
        self.write(self.ghost, fingerprint(track, offset).encode() + b"\r\n" + block)
        code, out, err = self.run_cli("restore-ghost", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, f"{self.track}: fast-lap ghost restored from {self.ghost}\n")
        self.assertEqual(self.read(self.track), restored(track, offset, block))

        self.write(self.ghost, b"0" * 40)
        code, _, err = self.run_cli("restore-ghost", "--force", self.track)
        self.assertEqual(code, 1)
        self.assertIn(f"no usable ghost file {self.ghost} (damaged: its first line and line end "
                      "take 40 bytes, not 34", err)

    def test_several_tracks_are_each_done_on_their_own(self):
        offset = 256
        track = make_track(offset, offset + BLOCK + 12)
        block = ghost_block()
        short = make_track(offset, offset + BLOCK - 1)
        files = {"good.trk": track, "good.flg": ghost_of(track, offset, block),
                 "short.trk": short, "plain.trk": track}
        # command, per track: (stdout line or None, stderr line or None, bytes afterwards)
        cases = [
            ("reset", {
                "good.trk": ("records reset, keeping the first two record words (7000 7001) "
                             "of its ghost good.flg", None, reset_bytes(track, offset, block)),
                "missing.trk": (None, "cannot load the track: not found", None),
                "short.trk": (None, f"not reset: the track holds no full records block "
                                    f"({BLOCK} bytes from offset {offset})", short),
                "plain.trk": ("records reset", None, reset_bytes(track, offset)),
            }),
            ("restore-ghost", {
                "good.trk": ("fast-lap ghost restored from good.flg", None, restored(track, offset, block)),
                "missing.trk": (None, "cannot load the track: not found", None),
                "short.trk": (None, "no ghost restored: no usable ghost file short.flg (not found)", short),
                "plain.trk": (None, "no ghost restored: no usable ghost file plain.flg (not found)", track),
            }),
        ]
        order = ["good.trk", "missing.trk", "short.trk", "plain.trk"]
        for command, expected in cases:
            with self.subTest(command):
                for name, data in files.items():
                    self.write(os.path.join(self.dir, name), data)
                code, out, err = self.run_cli(command, *order, cwd=self.dir)
                self.assertEqual(code, 1)
                lines = [f"{n}: {expected[n][0]}" for n in order if expected[n][0]]
                problems = [f"tarvik-cli: {n}: {expected[n][1]}" for n in order if expected[n][1]]
                failed = len(problems)
                self.assertEqual(out.splitlines(), lines)
                self.assertEqual(err.splitlines(), problems + [f"tarvik-cli: {failed} of 4 tracks failed"])
                for name in order:
                    path = os.path.join(self.dir, name)
                    if expected[name][2] is None:
                        self.assertFalse(os.path.exists(path))
                    else:
                        self.assertEqual(self.read(path), expected[name][2], name)

    def test_a_folder_means_its_track_files(self):
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        folder = os.path.join(self.dir, "tracks")
        os.makedirs(os.path.join(folder, "inner"))
        os.mkdir(os.path.join(self.dir, "empty"))
        others = {"notes.txt": track, "a.trk.1.bak": track, "inner/deep.trk": track, "a.flg": b"xy"}
        for name, data in {"B.TRK": track, "a.trk": track, "c.Trk": track, **others}.items():
            self.write(os.path.join(folder, name), data)
        sep = "/"
        code, out, err = self.run_cli("reset", folder)
        self.assertEqual((code, err), (0, ""))
        in_order = ["a.trk", "B.TRK", "c.Trk"]
        self.assertEqual(out.splitlines()[0],
                         f"{folder}{sep}a.trk: records reset; the ghost {folder}{sep}a.flg is not used "
                         "(damaged: shorter than the 34-byte header: 2 bytes)")
        self.assertEqual([line.split(": ")[0] for line in out.splitlines()],
                         [f"{folder}{sep}{n}" for n in in_order])
        for name in in_order:
            self.assertEqual(self.read(os.path.join(folder, name)), reset_bytes(track, offset), name)
        for name, data in others.items():
            self.assertEqual(self.read(os.path.join(folder, name)), data, f"{name} is no track of the folder")

        # A folder among tracks, a name ending in .trk that is a folder, a folder without tracks.
        os.mkdir(os.path.join(folder, "d.trk"))
        self.write(self.track, track)
        code, out, err = self.run_cli("info", self.track, folder + sep, os.path.join(self.dir, "empty"))
        self.assertEqual(code, 1)
        self.assertEqual([re.split(r"\s{2,}", line)[0] for line in out.splitlines()],
                         ["FILE", self.track] + [f"{folder}{sep}{n}" for n in in_order])
        self.assertEqual(err.splitlines(), [
            f"tarvik-cli: {folder}{sep}d.trk: cannot load the track: not a regular file",
            f"tarvik-cli: {os.path.join(self.dir, 'empty')}: no .trk files in the folder",
            "tarvik-cli: 2 of 6 tracks failed"])

        code, out, err = self.run_cli("info", "--json", folder)
        self.assertEqual(code, 1)
        self.assertEqual([json.loads(line)["track"] for line in out.splitlines()],
                         [f"{folder}{sep}{n}" for n in ["a.trk", "B.TRK", "c.Trk", "d.trk"]])

    def test_folder_names_beyond_the_code_page(self):
        """Windows programs see names in the code page: a name it cannot spell is refused by
        name, never opened as another; Linux hands over the bytes."""
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        folder = os.path.join(self.dir, "tracks")
        os.mkdir(folder)
        for name in ("café.trk", "日本.trk"):
            self.write(os.path.join(folder, name), track)
        code, out, err = self.run_cli("info", folder)
        shown = [re.split(r"\s{2,}", line)[0] for line in out.splitlines()[1:]]
        if RUNNER:
            self.assertEqual(code, 1)
            self.assertEqual(shown, [f"{folder}/café.trk"])
            self.assertEqual(err.splitlines(), [
                f"tarvik-cli: {folder}/??.trk: its name cannot be spelled in the system code page",
                "tarvik-cli: 1 of 2 tracks failed"])
        else:
            self.assertEqual((code, err), (0, ""))
            as_bytes = lambda text: text.encode().decode("latin-1")  # the UTF-8 bytes, as read
            self.assertEqual(shown, [as_bytes(f"{folder}/café.trk"), as_bytes(f"{folder}/日本.trk")])

    def test_dry_run_leaves_every_file_unchanged(self):
        offset = 2000
        track = make_track(offset, offset + BLOCK + 123)
        track = track[:offset] + with_words(track[offset:], 0, [5000, 5001, 5002, 5003, 5004, 5005, 5006])
        block = ghost_block(BLOCK + 200)
        self.write(self.track, track)
        self.write(self.ghost, ghost_of(track, offset, block))
        self.write(os.path.join(self.dir, "other.trk"), track)
        self.write(os.path.join(self.dir, "other.flg"), ghost_of(track, offset, block, b"a" * 32))
        self.write(self.track + ".1.bak", b"an earlier copy")
        fp = fingerprint(track, offset)
        before = "records before: 5000 5001 5002 5003 5004 5005 5006"
        kept = f"kept: the {offset} bytes before the records block"
        dropped = "dropped: the 123 bytes after the records block"
        # arguments, exit status, lines on standard output
        cases = [
            (["reset", self.track], 0, [
                f"{self.track}: would reset the records, keeping the first two record words (7000 7001) "
                f"of its ghost {self.ghost} [dry run: nothing written]",
                before, "records after: 7000 7001 6000 6000 6000 6000 6000",
                f"ghost: {self.ghost}, matches the track", f"ghost first line: {fp}", kept,
                f"written: the {BLOCK}-byte records block, reset", dropped,
                f"size: {len(track)} -> {offset + BLOCK} bytes"]),
            (["reset", "--no-ghost", "--backup", self.track], 0, [
                f"{self.track}: would reset the records, all seven record words (--no-ghost) "
                "[dry run: nothing written]",
                before, "records after: 6000 6000 6000 6000 6000 6000 6000",
                "ghost: not used (--no-ghost)", kept, f"written: the {BLOCK}-byte records block, reset",
                dropped, f"size: {len(track)} -> {offset + BLOCK} bytes",
                f"backup: would keep the track as it is in {self.track}.2.bak"]),
            (["restore-ghost", "--backup", self.track], 0, [
                f"{self.track}: would restore the fast-lap ghost from {self.ghost} [dry run: nothing written]",
                before, "records after: 7000 7001 6000 6000 6000 6000 6000",
                f"ghost: {self.ghost}, matches the track", f"ghost first line: {fp}", kept,
                f"written: the {BLOCK + 200}-byte ghost block, in place of the records block", dropped,
                f"size: {len(track)} -> {offset + BLOCK + 200} bytes",
                f"backup: would keep the track as it is in {self.track}.2.bak"]),
            (["restore-ghost", os.path.join(self.dir, "other.trk")], 1, []),
            (["restore-ghost", "--force", os.path.join(self.dir, "other.trk")], 0, None),
            (["undo", "--backup", self.track], 0, [
                f"{self.track}: would put back {self.track}.1.bak (15 bytes) and remove that copy "
                "[dry run: nothing written]",
                f"size: {len(track)} -> 15 bytes",
                f"backup: would keep the track as it is in {self.track}.2.bak"]),
            (["reset", self.dir], 0, None),
        ]
        for args, status, lines in cases:
            with self.subTest(args=args):
                files = self.snapshot()
                command, rest = args[0], args[1:]
                code, out, err = self.run_cli(command, "--dry-run", *rest)
                self.assertEqual(code, status, err)
                if lines is not None:
                    self.assertEqual([line.strip() for line in out.splitlines()], lines)
                self.assertIn("[dry run: nothing written]" if status == 0 else "belongs to another track",
                              out if status == 0 else err)
                self.assertEqual(self.snapshot(), files, "a dry run writes nothing")

    def test_backup_then_undo_gives_back_the_exact_bytes(self):
        offset = 900
        track = make_track(offset, offset + BLOCK + 66)
        block = ghost_block()
        self.write(self.track, track)
        os.chmod(self.track, 0o600)
        self.write(self.ghost, ghost_of(track, offset, block))
        first, second = self.track + ".1.bak", self.track + ".2.bak"

        code, out, err = self.run_cli("reset", "--backup", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.endswith(f"; the track as it was is kept in {first}\n"), out)
        self.assertEqual(self.read(first), track)
        if not RUNNER:  # a Windows program under Wine cannot give a Unix mode
            self.assertEqual(stat.S_IMODE(os.stat(first).st_mode), 0o600, "a private track's copy stays private")
        after_reset = reset_bytes(track, offset, block)
        self.assertEqual(self.read(self.track), after_reset)

        code, out, err = self.run_cli("restore-ghost", "--backup", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.endswith(f"; the track as it was is kept in {second}\n"), out)
        self.assertEqual(self.read(first), track, "a second copy never overwrites the first")
        self.assertEqual(self.read(second), after_reset)
        self.assertEqual(self.read(self.track), restored(track, offset, block))

        # Each undo puts back the newest copy and removes it, stepping back one write.
        for copy, data in ((second, after_reset), (first, track)):
            code, out, err = self.run_cli("undo", self.track)
            self.assertEqual((code, err), (0, ""))
            self.assertEqual(out, f"{self.track}: put back {copy} ({len(data)} bytes) and removed that copy\n")
            self.assertEqual(self.read(self.track), data)
            self.assertFalse(os.path.exists(copy))
        self.assertEqual(sorted(os.listdir(self.dir)), ["monza.flg", "monza.trk"])

        code, out, err = self.run_cli("undo", self.track)
        self.assertEqual((code, out), (1, ""))
        self.assertEqual(err, f"tarvik-cli: {self.track}: not undone: there is no backup copy {self.track}.N.bak\n")

    @native_only("six processes at once, again and again, cost too many Wine starts")
    def test_backups_made_at_once_each_get_a_number_of_their_own(self):
        offset = 300
        track = make_track(offset, offset + BLOCK + 8)
        writers = 6
        for round in range(5):
            with self.subTest(round=round):
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))
                self.write(self.track, track)
                errors = [os.path.join(self.outputs, f"err{i}") for i in range(writers)]
                started = []
                for err_path in errors:
                    with open(err_path, "wb") as err:
                        started.append(subprocess.Popen([EXE, "reset", "--backup", self.track],
                                                        stdout=subprocess.DEVNULL, stderr=err))
                self.assertEqual([p.wait(timeout=60) for p in started], [0] * writers,
                                 [self.read(e) for e in errors])
                copies = sorted(n for n in os.listdir(self.dir) if n.endswith(".bak"))
                self.assertEqual(copies, sorted(f"monza.trk.{n}.bak" for n in range(1, writers + 1)))
                kept = [self.read(os.path.join(self.dir, c)) for c in copies]
                self.assertIn(track, kept, "the first copy holds the track before any reset")
                self.assertTrue(all(k in (track, reset_bytes(track, offset)) for k in kept))
                self.assertEqual(self.read(self.track), reset_bytes(track, offset))

    def test_undo_with_backup_can_itself_be_undone(self):
        offset = 128
        track = make_track(offset, offset + BLOCK)
        self.write(self.track, track)
        self.write(self.track + ".1.bak", b"kept earlier")
        self.write(self.track + ".7.bak", b"the newest copy")
        code, out, err = self.run_cli("undo", "--backup", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, f"{self.track}: put back {self.track}.7.bak (15 bytes) and removed that copy; "
                              f"the track as it was is kept in {self.track}.8.bak\n")
        self.assertEqual(self.read(self.track), b"the newest copy")
        code, _, err = self.run_cli("undo", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read(self.track), track)
        self.assertEqual(sorted(os.listdir(self.dir)), ["monza.trk", "monza.trk.1.bak"])

    def test_no_backup_no_write(self):
        """A track is written only once its copy is made, and a write that fails takes its
        copy away again: the track still holds what the copy would."""
        offset = 256
        track = make_track(offset, offset + BLOCK + 5)
        long_track = os.path.join(self.dir, "t" * 246 + ".trk")  # the copy's name is too long
        self.write(long_track, track)
        code, out, err = self.run_cli("reset", "--backup", long_track)
        self.assertEqual((code, out), (1, ""))
        self.assertIn(f"{long_track}: not reset: no backup copy could be made: ", err)
        self.assertEqual(self.read(long_track), track)
        self.assertEqual(os.listdir(self.dir), [os.path.basename(long_track)])

    def test_a_file_reached_by_several_names_is_done_once(self):
        """A link, a second hard link or a track named twice reach one file: it is reset and
        kept once, under the first name that reaches it, and undo gives back its bytes."""
        offset = 700
        track = make_track(offset, offset + BLOCK + 40)
        other = make_track(offset, offset + BLOCK + 41, seed=3)
        folder = os.path.join(self.dir, "f")
        monza, other_path = os.path.join(folder, "monza.trk"), os.path.join(folder, "other.trk")
        cases = [
            ("a link in the folder", lambda: os.symlink("monza.trk", os.path.join(folder, "current.trk")),
             [folder], "current.trk"),
            ("a hard link in the folder", lambda: os.link(monza, os.path.join(folder, "hard.trk")),
             [folder], "hard.trk"),
            ("a track named twice", lambda: None, [monza, other_path, monza], "monza.trk"),
            ("a folder and a track in it", lambda: None, [folder, monza], "monza.trk"),
        ]
        for name, make, operands, first in cases:
            with self.subTest(name):
                if os.path.exists(folder):
                    shutil.rmtree(folder)
                os.mkdir(folder)
                self.write(monza, track)
                self.write(other_path, other)
                make()
                code, out, err = self.run_cli("reset", "--backup", *operands)
                self.assertEqual((code, err), (0, ""), out)
                self.assertEqual(out.count("the same file as"), 1, out)
                self.assertEqual(self.read(monza), reset_bytes(track, offset))
                copies = sorted(n for n in os.listdir(folder) if n.endswith(".bak"))
                self.assertEqual(copies, sorted([f"{first}.1.bak", "other.trk.1.bak"]))
                self.assertEqual(self.read(os.path.join(folder, f"{first}.1.bak")), track)

                code, out, err = self.run_cli("undo", *operands)
                self.assertEqual((code, err), (0, ""), out)
                self.assertEqual(self.read(monza), track)
                self.assertEqual(self.read(other_path), other)
                self.assertEqual([n for n in os.listdir(folder) if n.endswith(".bak")], [])

    def test_reset_and_undo_started_together_happen_one_after_the_other(self):
        """Two runs on one track take turns: every version is kept somewhere, and what each
        says it did is what the files show."""
        offset = 500
        older = make_track(offset, offset + BLOCK + 10, seed=4)
        current = make_track(offset, offset + BLOCK + 20, seed=5)
        first, second = self.track + ".1.bak", self.track + ".2.bak"
        outcomes = {
            # reset first: the track as it was is the second copy, and undo puts it back
            (f"kept in {second}", f"put back {second}"):
                {"monza.trk": current, "monza.trk.1.bak": older},
            # undo first: the older copy is put back, and reset keeps it as the first copy
            (f"kept in {first}", f"put back {first}"):
                {"monza.trk": reset_bytes(older, offset), "monza.trk.1.bak": older},
        }
        for round in range(8 if RUNNER else 30):
            with self.subTest(round=round):
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))
                self.write(self.track, current)
                self.write(first, older)
                runs = []
                for i, args in enumerate((["reset", "--backup", self.track], ["undo", self.track])):
                    out, err = (os.path.join(self.outputs, f"{kind}{i}") for kind in ("out", "err"))
                    with open(out, "wb") as o, open(err, "wb") as e:
                        runs.append((subprocess.Popen(RUNNER + [EXE] + args, stdin=subprocess.DEVNULL,
                                                      stdout=o, stderr=e), out, err))
                results = [(p.wait(timeout=60), self.read(o).decode(), self.read(e).decode())
                           for p, o, e in runs]
                self.assertEqual([(code, err) for code, _, err in results], [(0, ""), (0, "")])
                said = tuple(next(part for part in outcome if part in out)
                             for outcome, (_, out, _) in zip(zip(*outcomes), results))
                self.assertIn(said, outcomes, results)
                files = {name: self.read(os.path.join(self.dir, name)) for name in os.listdir(self.dir)}
                self.assertEqual(files, outcomes[said])

    def test_removing_a_copy_that_is_a_link_removes_the_link(self):
        offset = 300
        track = make_track(offset, offset + BLOCK)
        other = os.path.join(self.dir, "other.dat")
        self.write(self.track, track)
        self.write(self.track + ".1.bak", b"the first copy")
        self.write(other, b"somebody else's file")
        os.symlink(other, self.track + ".2.bak")
        code, out, err = self.run_cli("undo", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("and removed that copy", out)
        self.assertFalse(os.path.lexists(self.track + ".2.bak"))
        self.assertEqual(self.read(other), b"somebody else's file")
        self.assertEqual(self.read(self.track), b"somebody else's file")
        self.assertEqual(self.read(self.track + ".1.bak"), b"the first copy")

    def test_a_dry_run_meets_the_refusals_of_the_real_run(self):
        offset = 256
        track = make_track(offset, offset + BLOCK + 5)
        long_track = os.path.join(self.dir, "t" * 246 + ".trk")  # its copy's name is too long

        def deleted_track_with_a_copy():
            self.write(self.track + ".1.bak", track)

        def numbers_used_up():
            self.write(self.track, track)
            self.write(self.track + ".999999999.bak", b"the last number")

        def too_large_to_keep():
            self.write(self.track, track + bytes(1000001 - len(track)))
            self.write(self.track + ".1.bak", track)

        cases = [
            # setup, arguments, exit status, what standard error says (the dry run adds its tag)
            (deleted_track_with_a_copy, ["undo", "--backup", self.track], 0, ""),
            (numbers_used_up, ["reset", "--backup", self.track], 1,
             f"tarvik-cli: {self.track}: not reset: no backup copy could be made: the copy numbers are "
             f"used up ({self.track}.999999999.bak exists)"),
            (too_large_to_keep, ["undo", "--backup", self.track], 1,
             f"tarvik-cli: {self.track}: not undone: no backup copy could be made: the 1000001-byte file "
             "is larger than a track can be (1000000 bytes)"),
            (lambda: self.write(long_track, track), ["reset", "--backup", long_track], 1,
             f"tarvik-cli: {long_track}: not reset: no backup copy could be made: the name "
             f"{os.path.basename(long_track)}.1.bak is too long for the file system"),
        ]
        for setup, args, status, error in cases:
            with self.subTest(args=args[:2], setup=setup.__name__):
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))
                setup()
                files = self.snapshot()
                command, rest = args[0], args[1:]
                code, out, err = self.run_cli(command, "--dry-run", *rest)
                tag = " [dry run: nothing written]" if status else ""
                self.assertEqual((code, err), (status, error + tag + "\n" if error else ""), out)
                self.assertEqual(self.snapshot(), files, "a dry run writes nothing")
                code, out, err = self.run_cli(*args)
                self.assertEqual((code, err), (status, error + "\n" if error else ""), out)
                if status:
                    self.assertEqual(self.snapshot(), files, "a refusal writes nothing")

    def test_undo_with_backup_mends_a_deleted_track(self):
        offset = 256
        track = make_track(offset, offset + BLOCK + 5)
        self.write(self.track + ".1.bak", track)
        code, out, err = self.run_cli("undo", "--dry-run", "--backup", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("size: no track -> ", out)
        self.assertIn("backup: none, there is no track to keep", out)
        code, out, err = self.run_cli("undo", "--backup", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, f"{self.track}: put back {self.track}.1.bak ({len(track)} bytes) and removed "
                              "that copy; there was no track to keep\n")
        self.assertEqual(self.read(self.track), track)
        self.assertEqual(os.listdir(self.dir), ["monza.trk"])

    # -- refusals and what a write keeps -----------------------------------------------------

    def test_refusals_name_the_reason_and_leave_the_file(self):
        cases = [
            ("missing", None, "reset", "not found"),
            ("offset outside", make_track(1200000, 4096), "info",
             "records offset 1200000 lies outside the 4096-byte file"),
            ("too short", b"1234567", "info", "too short"),
            ("no full block", make_track(100, 100 + BLOCK - 1), "reset", "no full records block"),
            ("offset zero", make_track(0, BLOCK + 10), "reset", "records offset 0"),
            ("no full block, dry run", make_track(100, 100 + BLOCK - 1), "reset --dry-run",
             "no full records block"),
            ("no copy to undo", make_track(100, 100 + BLOCK), "undo", "there is no backup copy"),
        ]
        for name, data, command, message in cases:
            with self.subTest(name):
                if data is not None:
                    self.write(self.track, data)
                elif os.path.exists(self.track):
                    os.remove(self.track)
                code, out, err = self.run_cli(*command.split(), self.track)
                self.assertEqual(code, 1)
                self.assertEqual(out, "")
                self.assertIn(message, err)
                self.assertEqual(len(err.strip().splitlines()), 1, err)
                if data is not None:
                    self.assertEqual(self.read(self.track), data)

    def test_read_only_track_is_left_untouched(self):
        track = make_track(200, 200 + BLOCK + 3)
        for args in ([], ["--backup"], ["--dry-run"], ["--dry-run", "--backup"]):
            with self.subTest(args=args):
                self.write(self.track, track)
                os.chmod(self.track, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
                code, _, err = self.run_cli("reset", *args, self.track)
                self.assertEqual(code, 1)
                self.assertIn("not reset: read-only", err)
                self.assertEqual(self.read(self.track), track)
                self.assertEqual(os.listdir(self.dir), ["monza.trk"])
                os.chmod(self.track, 0o644)

    def test_a_linked_track_stays_a_link_and_its_target_is_written(self):
        offset = 640
        track = make_track(offset, offset + BLOCK + 30)
        real = os.path.join(self.dir, "real.trk")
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
                self.assertEqual(self.read(real), reset_bytes(track, offset))
                self.assertEqual(self.read(self.track), reset_bytes(track, offset))
                if not links:
                    self.assertEqual(os.stat(real).st_ino, inode, "written in place")
                    self.assertEqual(os.stat(real).st_nlink, 2)
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith(".")), [])

    def test_undo_through_a_link_keeps_the_link(self):
        offset = 640
        track = make_track(offset, offset + BLOCK + 30)
        real = os.path.join(self.dir, "real.trk")
        self.write(real, track)
        os.symlink(real, self.track)
        code, _, err = self.run_cli("reset", "--backup", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read(self.track + ".1.bak"), track)
        self.assertFalse(os.path.islink(self.track + ".1.bak"))
        code, _, err = self.run_cli("undo", self.track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(os.readlink(self.track), real)
        self.assertEqual(self.read(real), track)

    def test_a_link_that_leads_nowhere_is_never_written(self):
        """Every command that writes refuses a link whose target is gone, undo too, which
        writes without loading: the link stays a link to nowhere and nothing is made."""
        offset = 300
        copy = self.track + ".1.bak"
        gone = os.path.join(self.dir, "gone.trk")
        for command in ("reset", "restore-ghost --force", "undo", "undo --backup", "undo --dry-run"):
            with self.subTest(command=command):
                if os.path.lexists(self.track):
                    os.remove(self.track)
                self.write(copy, make_track(offset, offset + BLOCK))
                os.symlink(gone, self.track)
                code, out, err = self.run_cli(*command.split(), self.track)
                self.assertEqual((code, out), (1, ""))
                self.assertIn("not found", err)
                self.assertEqual(os.readlink(self.track), gone)
                self.assertFalse(os.path.lexists(gone))
                self.assertEqual(sorted(os.listdir(self.dir)), ["monza.trk", "monza.trk.1.bak"])

    def test_device_and_extended_paths_name_the_track(self):
        if not RUNNER:
            self.skipTest("Windows paths")
        offset = 200
        track = make_track(offset, offset + BLOCK + 9)
        windows_path = "Z:" + self.track.replace("/", "\\")  # Wine's drive Z: is the root
        for prefix in ("\\\\.\\", "\\\\?\\"):
            with self.subTest(prefix=prefix):
                self.write(self.track, track)
                code, out, err = self.run_cli("info", prefix + windows_path)
                self.assertEqual((code, err), (0, ""))
                self.assertIn(f"size: {len(track)}\n", out)
                code, _, err = self.run_cli("reset", prefix + windows_path)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(self.read(self.track), reset_bytes(track, offset))
                self.assertEqual(os.listdir(self.dir), ["monza.trk"])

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
                self.assertEqual(self.read(self.track), reset_bytes(track, offset))

    def test_pipes_and_folders_are_refused_at_once(self):
        offset = 300
        track = make_track(offset, offset + BLOCK + 1)
        self.write(self.track, track)
        os.mkfifo(self.ghost)
        code, out, err = self.run_cli("info", self.track)
        self.assertEqual(code, 0, err)
        self.assertIn("ghost_state: none\nghost_why: not a regular file\n", out)
        code, _, err = self.run_cli("reset", self.track)
        self.assertEqual((code, err), (0, ""), "a pipe as ghost is no ghost")
        self.assertEqual(self.read(self.track), reset_bytes(track, offset))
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

    def test_temporary_names_left_beside_the_track_are_left_alone(self):
        """Names of the write's own form (.tarvik-<12 letters or digits>.tmp) that a crash
        left, or that someone planted, are neither written through, nor removed, nor
        taken for the track."""
        offset = 500
        track = make_track(offset, offset + BLOCK)
        victim = os.path.join(self.dir, "victim.trk")
        self.write(victim, b"victim")
        left = os.path.join(self.dir, ".tarvik-a1b2c3d4e5f6.tmp")
        planted = os.path.join(self.dir, ".tarvik-zz9yy8xx7ww6.tmp")
        plants = [("a file left by a crash", left, lambda: self.write(left, b"left by a crash")),
                  ("a link to another track", planted, lambda: os.symlink(victim, planted))]
        names = []
        for name, path, plant in plants:
            with self.subTest(name):
                plant()
                names.append(os.path.basename(path))
                self.write(self.track, track)
                code, _, err = self.run_cli("reset", self.track)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(self.read(self.track), reset_bytes(track, offset))
                self.assertFalse(os.path.islink(self.track))
                self.assertEqual(self.read(victim), b"victim")
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith(".tarvik-")),
                                 sorted(names), "the planted names stay, and no other")
                self.assertEqual(self.read(left), b"left by a crash")
                if os.path.lexists(planted):
                    self.assertEqual(os.readlink(planted), victim)

    def test_a_track_with_a_long_name_is_written(self):
        long_track = os.path.join(self.dir, "t" * 246 + ".trk")
        offset = 256
        track = make_track(offset, offset + BLOCK + 5)
        self.write(long_track, track)
        code, _, err = self.run_cli("reset", long_track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read(long_track), reset_bytes(track, offset))
        self.assertEqual(os.listdir(self.dir), [os.path.basename(long_track)])

    def test_two_writers_at_once_each_write_whole(self):
        """A reset and a ghost restore of one track, started together again and again, while
        a reader reads the track: every read is a whole file, and every report is true."""
        offset = 4000
        track = make_track(offset, offset + BLOCK + 2000)
        block = with_words(make_track(0, BLOCK + 700, 9), 0, [7000, 7001, 7002, 7003, 7004, 7005, 7006])
        self.write(self.ghost, fingerprint(track, offset).encode() + b"\r\n" + block)
        reset = reset_bytes(track, offset, block)
        restored_track = restored(track, offset, block)
        whole = {track, reset, restored_track}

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
                errors = [os.path.join(self.outputs, f"err{i}") for i in range(2)]
                writers = []
                for args, err_path in zip((["reset", self.track], ["restore-ghost", self.track]), errors):
                    with open(err_path, "wb") as err:
                        writers.append(subprocess.Popen(RUNNER + [EXE] + args, stdin=subprocess.DEVNULL,
                                                        stdout=subprocess.DEVNULL, stderr=err))
                results = [(w.wait(timeout=60), self.read(e).decode()) for w, e in zip(writers, errors)]
                self.assertEqual(results, [(0, ""), (0, "")])
                self.assertIn(self.read(self.track), (reset, restored_track))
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

    # -- the command line ----------------------------------------------------------------

    def test_usage(self):
        cases = [
            ((), 2, "no command"),
            (("frobnicate", "x.trk"), 2, "unknown command"),
            (("--bogus",), 2, "unknown command --bogus"),
            (("reset",), 2, "at least one TRACK"),
            (("reset", "--"), 2, "at least one TRACK"),
            (("reset", "--force", "a.trk"), 2, "unknown option"),
            (("info", "--dry-run", "a.trk"), 2, "unknown option --dry-run for info"),
            (("reset", "--json", "a.trk"), 2, "unknown option --json for reset"),
            (("undo", "--no-ghost", "a.trk"), 2, "unknown option --no-ghost for undo"),
            (("info", ""), 2, "TRACK is empty"),
            (("reset", "a.trk", ""), 2, "TRACK is empty"),
            (("help", "frobnicate"), 2, "unknown command frobnicate"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                code, out, err = self.run_cli(*args)
                self.assertEqual(code, status)
                self.assertEqual(out, "")
                self.assertIn(message, err)
                self.assertIn("usage: tarvik-cli", err)
        code, out, err = self.run_cli("--help")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("restore-ghost [--force] [--dry-run] [--backup] TRACK...", out)

    def test_help_for_each_command(self):
        synopses = {
            "info": "usage: tarvik-cli info [--json] TRACK...",
            "reset": "usage: tarvik-cli reset [--dry-run] [--no-ghost] [--backup] TRACK...",
            "restore-ghost": "usage: tarvik-cli restore-ghost [--force] [--dry-run] [--backup] TRACK...",
            "undo": "usage: tarvik-cli undo [--dry-run] [--backup] TRACK...",
        }
        cases = [(("help", c), s) for c, s in synopses.items()]
        cases += [(("reset", "--help"), synopses["reset"]), (("undo", "-h", "x.trk"), synopses["undo"])]
        if not RUNNER:
            cases += [((c, "--help"), s) for c, s in synopses.items()]
        for args, synopsis in cases:
            with self.subTest(args=args):
                code, out, err = self.run_cli(*args)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out.splitlines()[0], synopsis)
                self.assertIn("Exit status: 0", out)
        for args in (("help",), ("-h",)):
            code, out, err = self.run_cli(*args)
            self.assertEqual((code, err), (0, ""))
            self.assertEqual([line for line in out.splitlines() if "[" in line and "TRACK..." in line],
                             [("usage: " if c == "info" else "       ") + s[len("usage: "):]
                              for c, s in synopses.items()])

    def test_version_is_the_project_version(self):
        with open(os.path.join(HERE, "..", "..", "CMakeLists.txt")) as f:
            version = re.search(r"project\(\S+ VERSION (\S+)", f.read()).group(1)
        code, out, err = self.run_cli("--version")
        self.assertEqual((code, out, err), (0, f"tarvik-cli {version}\n", ""))

    def test_double_dash_ends_the_options(self):
        offset = 100
        track = make_track(offset, offset + BLOCK)
        name = "-x.trk"
        self.write(os.path.join(self.dir, name), track)
        code, _, err = self.run_cli("reset", name, cwd=self.dir)
        self.assertEqual(code, 2)
        self.assertIn("unknown option -x.trk", err)
        self.assertEqual(self.read(os.path.join(self.dir, name)), track)

        code, out, err = self.run_cli("reset", "--dry-run", "--", name, "--backup", cwd=self.dir)
        self.assertEqual(code, 1, "--backup after -- is a track")
        self.assertTrue(out.startswith(f"{name}: would reset the records [dry run: nothing written]\n"), out)
        self.assertNotIn("backup:", out)
        self.assertEqual(err, "tarvik-cli: --backup: cannot load the track: not found\n"
                              "tarvik-cli: 1 of 2 tracks failed\n")
        code, out, err = self.run_cli("reset", "--", name, cwd=self.dir)
        self.assertEqual((code, out, err), (0, f"{name}: records reset\n", ""))
        self.assertEqual(self.read(os.path.join(self.dir, name)), reset_bytes(track, offset))


if __name__ == "__main__":
    EXE = os.path.abspath(sys.argv[1])  # the tests run it from folders of their own too
    RUNNER = sys.argv[2:]
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
