#!/usr/bin/env python3
"""tarvik-cli run as a process: what it prints, its exit status, and the files it leaves."""
import calendar
import contextlib
import getpass
import json
import fcntl
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

RUNNER = []
EXE = ""
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, ".."))
from track_maker import (  # noqa: E402
    BLOCK,
    fingerprint,
    ghost_block,
    ghost_of,
    journal_of,
    make_track,
    reset_bytes,
    restored,
    with_words,
    GHOST_WORDS,
)
import tool_lock  # noqa: E402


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


def system_encoding():
    """How the program's texts are spelled: Wine's code page (1252 here), or Linux's bytes."""
    return "cp1252" if RUNNER else "utf-8"


def json_lines(out):
    """The objects of JSON Lines output, read as the UTF-8 it is."""
    return [json.loads(line.encode("latin-1").decode("utf-8")) for line in out.splitlines()]


def cells(line):
    """The cells of a table row: texts apart by two blanks or more."""
    return re.split(r"\s{2,}", line)


def first_synopsis(help):
    """The first synopsis of a help text as one line; a long one goes on, indented."""
    lines = help.splitlines()
    line = lines[0]
    for more in lines[1:]:
        if not more.startswith(" " * 11):
            break
        line += " " + more.strip()
    return line


def synopses_of(test):
    """Each command of the usage, by name, with its synopsis as one line: the test lists
    of commands and options come from the program's command table."""
    code, out, _ = test.run_cli("--help")
    test.assertEqual(code, 0)
    return synopses_in(out)


def synopses_in(usage):
    synopses, current = {}, None
    for line in usage.split("\n\n")[0].splitlines():
        if line.startswith(" " * 11) and current:
            synopses[current] += " " + line.strip()
            continue
        words = line.split()[1:] if line.startswith("usage:") else line.split()
        if words[1] != "help":
            current = words[1]
            synopses[current] = " ".join(words)
    return synopses


def commands_of(test):
    return list(synopses_of(test))


def utc_text(seconds):
    """A time as the store's log writes it."""
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def local_text(seconds):
    """A time as history shows it."""
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(seconds))


# What refusals advise, in the program's words (README.txt's table of messages has them).
NOT_FOUND = "not found: check the name and the folder"
NO_VERSION = "tarvik-cli history TRACK lists the versions kept of it"
NOT_KEPT = "free some space, or let the folder of versions be written (README.txt: Undo)"
DAMAGED = "get the track again from where you got it: this file is damaged or no track"
NO_COPY = "only a write made with --backup can be undone"
VERSIONS_INSTEAD = (f"{NO_COPY}; its versions are kept: tarvik-cli history TRACK lists them, "
                    "tarvik-cli restore --to VERSION TRACK puts one back")
NO_GHOST = "drive the track in the game to record a fast-lap ghost"
READ_ONLY = "read-only: clear the read-only flag (Linux: chmod u+w TRACK) or copy the track"
INFO_KEYS = ["track", "track_hex", "track_file", "track_file_hex", "track_file_why", "size",
             "records_offset", "records", "records_state", "reset_words", "fingerprint",
             "ghost_path", "ghost_path_hex", "ghost_file", "ghost_file_hex", "ghost_file_why",
             "ghost_state",
             "ghost_why", "ghost_first_line", "ghost_first_line_hex", "ghost_file_size",
             "ghost_block_size", "error"]
# The lock file a writing run makes once in the track's folder and leaves for the next.
LOCK_FILE = tool_lock.LOCK_FILE
WRITE_KEYS = ["track", "track_hex", "outcome", "message", "reason", "reason_code", "copy", "copy_hex",
              "copy_used", "copy_used_hex", "version_used", "size_before", "size_after", "ghost_state",
              "records_before", "records_after"]
HISTORY_KEYS = ["track", "track_hex", "store", "store_hex", "current_version", "versions", "error"]
VERSION_KEYS = ["version", "kept", "kept_utc", "size", "records_state", "records", "then", "from", "error"]
PRUNE_KEYS = ["store", "store_hex", "outcome", "tracks", "versions", "bytes_before", "versions_removed",
              "bytes_after", "limit_bytes", "over_limit", "error"]


class CliTest(unittest.TestCase):
    def setUp(self):
        # Each test keeps its versions in a store of its own, natively and under Wine.
        self.state = tempfile.mkdtemp(prefix="tarvik-cli-state-")
        os.environ["XDG_STATE_HOME"] = self.state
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
        shutil.rmtree(self.state)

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

    def run_cli(self, *args, cwd=None, stdin=b"", env=None):
        """The exit status, standard output and standard error of a run; `stdin` is what it
        reads, `env` what it adds to the environment."""
        # Into files, not pipes: Wine's background programs inherit the standard handles and
        # can keep a pipe open after the program ends.
        out_path = os.path.join(self.outputs, "out")
        err_path = os.path.join(self.outputs, "err")
        in_path = os.path.join(self.outputs, "in")
        self.write(in_path, stdin)
        decode = lambda path: self.read(path).decode("latin-1").replace("\r\n", "\n")
        for attempt in range(2):
            with open(out_path, "wb") as out, open(err_path, "wb") as err, open(in_path, "rb") as given:
                code = subprocess.run(RUNNER + [EXE] + list(args), stdin=given, stdout=out, stderr=err,
                                      cwd=cwd, env=dict(os.environ, **(env or {})), timeout=60).returncode
            # Wine itself may fail to start a program now and then, and says so in lines of
            # its own; that is no answer of the program's, so it is asked once more.
            wine_failed = RUNNER and re.search(r"^(wine: |[0-9a-f]{4}:err:)", decode(err_path), re.M)
            if not wine_failed or attempt:
                break
            print(f"\nWine failed to run {list(args)}, once more:\n{decode(err_path)}", file=sys.stderr)
        return code, decode(out_path), decode(err_path)

    def run_joined(self, *args, cwd=None):
        """Both streams into one file, as `tarvik-cli ... >log 2>&1` gives them."""
        path = os.path.join(self.outputs, "joined")
        with open(path, "wb") as joined:
            code = subprocess.run(RUNNER + [EXE] + list(args), stdin=subprocess.DEVNULL,
                                  stdout=joined, stderr=subprocess.STDOUT, cwd=cwd,
                                  timeout=60).returncode
        return code, self.read(path).decode("latin-1").replace("\r\n", "\n")

    def names(self, folder):
        """The names in a folder but the lock file that every writing run makes once."""
        return [name for name in os.listdir(folder) if name != LOCK_FILE]

    def make_season(self):
        """An organiser's season of tracks, made by the track maker, in the folders a
        season has: names with blanks and UTF-8, and on Linux a folder named in Latin-1
        bytes. Its tracks, as bytes of their paths in the order of those paths, and a map
        of each to its bytes and the bytes a reset gives it."""
        offset = 400
        season = os.path.join(self.dir.encode(), b"Season")
        nurburgring = "Round 01 – Nürburgring".encode()
        latin1 = b"Round 02 pist\xe9" if not RUNNER else "Round 02 Montréal".encode()
        # the path within the season, the ghost: its own, another track's, or none
        layout = [
            (b"intro.trk", "own"),
            (nurburgring + b"/Class A/N\xc3\xbcrburgring 0004.trk", "other"),
            (nurburgring + b"/Class B/N\xc3\xbcrburgring 0004.trk", None),
            (latin1 + b"/0001.trk", "other"),
            (latin1 + b"/0002.trk", "own"),
            (b"zandvoort.trk", "other"),
        ]
        os.makedirs(os.path.join(season, b"notes"))
        tracks = {}
        for seed, (within, ghost) in enumerate(layout):
            path = os.path.join(season, within)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            track = make_track(offset, offset + BLOCK + 10 + seed, seed=seed + 10)
            self.write(path, track)
            block = ghost_block(seed=seed)
            if ghost is not None:
                line = None if ghost == "own" else b"f" * 32
                self.write(path[:-4] + b".flg", ghost_of(track, offset, block, line))
            tracks[path] = (track, reset_bytes(track, offset, block if ghost else None), ghost)
        return season, list(tracks), tracks

    def snapshot(self, folder=None):
        """Every name under the folder with its bytes and modification time."""
        found = {}
        for root, folders, files in os.walk(folder or self.dir):
            for name in files + folders:
                if name == LOCK_FILE:
                    continue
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
                self.assertEqual(out, f"track: {self.track}\ntrack_file: -\ntrack_file_why: -\n"
                                      f"size: {len(track)}\nrecords_offset: {offset}\n"
                                      f"records: 4123 5210 6000 1 2 3 65535\nrecords_state: holds_records\n"
                                      f"reset_words: 3\nfingerprint: {fp}\nghost_path: {self.ghost}\n"
                                      f"ghost_file: -\nghost_file_why: -\nghost_state: {state}\nghost_why: {why}\nghost_first_line: {line}\n"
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
        why = f"cannot load the track: {NOT_FOUND}"
        self.assertEqual(err, f"tarvik-cli: missing.trk: {why}\n")
        lines = out.splitlines()
        size, reset_size = str(len(track)), str(offset + BLOCK)
        self.assertEqual([cells(line) for line in lines], [
            ["FILE", "SIZE", "RECORDS", "GHOST"],
            ["a.trk", size, "holds records", "matches"],
            ["b.trk", reset_size, "reset", "other track"],
            ["c.trk", str(offset + BLOCK - 1), "no full block",
             "damaged: shorter than the 34-byte header: 5 bytes"],
            ["missing.trk", "-", "-", f"failed: {why}"],
            ["d.trk", reset_size, "reset+ghost", "matches"],
            ["e.trk", size, "holds records", "none: not a regular file"],
            ["6 tracks: 5 shown, 1 failed"],
        ])
        rows = lines[:-1]
        # SIZE ends where its header ends; RECORDS and GHOST start where theirs start.
        size_end = {line.index(cells(line)[1]) + len(cells(line)[1]) for line in rows[1:]}
        self.assertEqual(size_end, {rows[0].index("SIZE") + len("SIZE")})
        for column in ("RECORDS", "GHOST"):
            self.assertEqual({line[rows[0].index(column) - 2:rows[0].index(column)] for line in rows}, {"  "})
            self.assertEqual({line[rows[0].index(column)] != " " for line in rows}, {True}, column)

    def test_a_folder_is_shown_with_names_within_it(self):
        """One folder: its tracks by name, long names whole when the table goes to a file."""
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        folder = os.path.join(self.dir, "season 2024")
        os.mkdir(folder)
        long_name = "a very long track name of a tournament, fifty-five chars.trk"
        for name in ("short.trk", long_name):
            self.write(os.path.join(folder, name), track)
        code, out, err = self.run_cli("info", folder)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual([cells(line)[0] for line in out.splitlines()],
                         ["FILE", long_name, "short.trk", "2 tracks: 2 shown"])
        code, out, err = self.run_cli("info", folder, self.track)
        self.assertEqual([cells(line)[0] for line in out.splitlines()[1:3]],
                         [os.path.join(folder, long_name), os.path.join(folder, "short.trk")],
                         "with other operands, paths as given")

    @native_only("the terminal of the test is a Linux pseudo-terminal")
    def test_on_a_terminal_the_table_fits_its_width(self):
        import fcntl
        import pty
        import termios
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        folder = os.path.join(self.dir, "season")
        os.mkdir(folder)
        long_name = "Grand Prix of a very long name, held once a year.trk"
        for name in ("Montréal.trk", long_name):
            self.write(os.path.join(folder, name), track)
        self.write(os.path.join(folder, "Montréal.flg"), b"damaged")
        for columns, name_width in ((80, 40), (100, 52)):
            with self.subTest(columns=columns):
                terminal, program_side = pty.openpty()
                fcntl.ioctl(program_side, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
                code = subprocess.run([EXE, "info", folder], stdin=subprocess.DEVNULL, stdout=program_side,
                                      stderr=subprocess.DEVNULL, timeout=60).returncode
                os.close(program_side)
                shown = b""
                while True:
                    try:
                        chunk = os.read(terminal, 4096)
                    except OSError:  # the program's side is closed and all is read
                        break
                    if not chunk:
                        break
                    shown += chunk
                os.close(terminal)
                self.assertEqual(code, 0)
                lines = shown.decode().replace("\r\n", "\n").splitlines()
                self.assertEqual(len(lines), 4, lines)
                self.assertTrue(all(len(line) <= columns for line in lines), lines)
                self.assertEqual(len(cells(lines[1])[0]), name_width, "in characters, not bytes")
                if name_width < len(long_name):
                    self.assertRegex(lines[1], r"^Grand Prix of a ver\.\.\.ld once a year\.trk  ")
                self.assertRegex(lines[2], r"^Montréal\.trk +\d+  holds records  damage.*\.\.\..*bytes$")
                self.assertEqual(lines[3], "2 tracks: 2 shown")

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
        self.assertEqual(err.splitlines(), [
            f"tarvik-cli: {tracks[3]}: cannot load the track: {NOT_FOUND}",
            "5 tracks: 4 shown, 1 failed"], "the summary on standard error, after the objects")
        objects = json_lines(out)
        self.assertEqual([o["track"] for o in objects], tracks)
        text_keys = [k for k in INFO_KEYS if not k.endswith("_hex") and k != "error"]
        for path, obj in zip(tracks, objects):
            with self.subTest(os.path.basename(path)):
                self.assertEqual(list(obj), INFO_KEYS, "every key, in a stable order")
                code, text, err = self.run_cli("info", path)
                if obj["error"] is not None:
                    self.assertEqual(code, 1)
                    self.assertEqual(err, f"tarvik-cli: {path}: {obj['error']}\n")
                    self.assertEqual([k for k in INFO_KEYS if obj[k] is not None], ["track", "error"])
                    continue
                self.assertEqual(code, 0, err)
                fields = info_fields(text)
                self.assertEqual(list(fields), text_keys)
                for key in text_keys:
                    value = obj[key]
                    if value is None:
                        expected = "-"
                    elif isinstance(value, list):
                        expected = " ".join(map(str, value)) or "none"
                    elif obj.get(key + "_hex"):
                        # bytes that are not UTF-8: escaped as \xNN, as control bytes are
                        expected = bytes.fromhex(obj[key + "_hex"]).decode("utf-8", "backslashreplace")
                        expected = expected.encode().decode("latin-1")
                    else:  # the bytes of the text: Windows's code page, or UTF-8
                        expected = str(value).encode(system_encoding()).decode("latin-1")
                    # the text shows control bytes as \xNN
                    expected = re.sub(r"[\x00-\x1f\x7f]", lambda m: "\\x%02x" % ord(m.group()), expected)
                    self.assertEqual(fields[key], expected, key)
        if RUNNER:  # the code page spells every byte of the line
            self.assertEqual(objects[1]["ghost_first_line"].encode("cp1252"), odd_line)
            self.assertIsNone(objects[1]["ghost_first_line_hex"])
        else:
            self.assertEqual(bytes.fromhex(objects[1]["ghost_first_line_hex"]), odd_line)
            self.assertEqual(objects[1]["ghost_first_line"], odd_line.decode("utf-8", "replace"))
        self.assertEqual(objects[0]["ghost_first_line_hex"], None, "a UTF-8 line has no second key")
        self.assertEqual(objects[0]["records"], list(struct.unpack("<7H", track[offset:offset + 14])))
        self.assertEqual((objects[2]["records"], objects[2]["records_state"]), (None, "no_full_block"))

    def test_json_names_come_back_to_the_command(self):
        """A name in UTF-8 is the JSON string itself, so `jq -r .track` hands back a name
        that tarvik-cli takes; a name in other bytes comes back exactly from its _hex key."""
        offset = 100
        track = make_track(offset, offset + BLOCK + 2)
        folder = os.path.join(self.dir, "tracks")
        os.mkdir(folder)
        names = ["Grand Prix de Montréal.trk".encode()]
        if not RUNNER:  # Wine hands a program its arguments in the code page
            names.append(b'od"d\\na\xe9me\x9b.trk')
        for name in names:
            with self.subTest(name=name):
                for old in self.names(folder):
                    os.remove(os.path.join(folder, old))
                path = os.path.join(folder.encode(), name)
                self.write(path, track)
                code, out, err = self.run_cli("info", "--json", folder)
                self.assertEqual((code, err), (0, "1 track: 1 shown\n"))
                obj, = json_lines(out)
                utf8 = obj["track_hex"] is None
                self.assertEqual(utf8, name == names[0])
                given = obj["track"] if utf8 else bytes.fromhex(obj["track_hex"])
                self.assertEqual(os.fsencode(given), path)
                if not utf8:
                    self.assertEqual(bytes.fromhex(obj["ghost_path_hex"]), path[:-4] + b".flg")
                    self.assertIn("\ufffd", obj["track"], "bytes that are not UTF-8 are marked")
                code, out, err = self.run_cli("reset", "--json", given)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(json_lines(out)[0]["outcome"], "done")
                self.assertEqual(self.read(path), reset_bytes(track, offset))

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

    def test_the_ghost_is_found_whatever_the_case_of_its_extension(self):
        """As Windows finds it: MONZA.TRK takes MONZA.FLG when MONZA.flg is not there, and
        info names the file it took."""
        offset = 512
        track = make_track(offset, offset + BLOCK + 40)
        block = ghost_block()
        upper = os.path.join(self.dir, "MONZA.TRK")
        self.write(upper, track)
        for ghost_name in ("MONZA.FLG", "MONZA.Flg", "MONZA.flg"):
            with self.subTest(ghost_name):
                for name in self.names(self.dir):
                    if name != "MONZA.TRK":
                        os.remove(os.path.join(self.dir, name))
                self.write(os.path.join(self.dir, ghost_name), ghost_of(track, offset, block))
                code, out, err = self.run_cli("info", upper)
                self.assertEqual((code, err), (0, ""))
                fields = info_fields(out)
                self.assertEqual(fields["ghost_state"], "matches")
                # Windows opens the derived name whatever its case; Linux names what it found.
                shown = "MONZA.flg" if RUNNER else ghost_name
                self.assertEqual(fields["ghost_path"], os.path.join(self.dir, shown))
                self.write(upper, track)
                code, out, err = self.run_cli("restore-ghost", upper)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(self.read(upper), restored(track, offset, block))
        self.write(os.path.join(self.dir, "MONZA.FLG"), b"another file")
        code, out, err = self.run_cli("info", upper)
        if not RUNNER:
            self.assertEqual(info_fields(out)["ghost_path"], os.path.join(self.dir, "MONZA.flg"),
                             "the exact name first")

    def test_no_ghost_never_reads_a_file_called_nix(self):
        """--no-ghost loads no ghost at all, even where a file has the none marker's name."""
        offset = 400
        track = make_track(offset, offset + BLOCK + 10)
        block = ghost_block()
        self.write(self.track, track)
        self.write(os.path.join(self.dir, "nix"), ghost_of(track, offset, block))
        code, out, err = self.run_cli("reset", "--no-ghost", "monza.trk", cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read(self.track), reset_bytes(track, offset))

    def test_restore_ghost_needs_a_matching_ghost_unless_forced(self):
        offset = 4096
        track = make_track(offset, offset + BLOCK)
        block = with_words(make_track(0, BLOCK + 50, 5), 0, [7000, 7001, 7002, 7003, 7004, 7005, 7006])
        self.write(self.track, track)

        code, out, err = self.run_cli("restore-ghost", self.track)
        self.assertEqual((code, err), (0, ""), "a track without a ghost has nothing to restore")
        self.assertEqual(out, f"{self.track}: skipped: no ghost file {self.ghost}: {NO_GHOST}\n")

        self.write(self.ghost, b"0" * 32 + b"\r\n" + block)
        code, _, err = self.run_cli("restore-ghost", self.track)
        self.assertEqual(code, 1)
        self.assertIn("belongs to another track: use --force to write it all the same", err)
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
                      "take 40 bytes, not 34, so its block is not all there): record the ghost again, "
                      "or remove the damaged file", err)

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
                "missing.trk": (None, f"cannot load the track: {NOT_FOUND}", None),
                "short.trk": (None, f"not reset: the track holds no full records block "
                                    f"({BLOCK} bytes from offset {offset}): {DAMAGED}", short),
                "plain.trk": ("records reset", None, reset_bytes(track, offset)),
            }, "4 tracks: 2 reset, 2 failed"),
            ("restore-ghost", {
                "good.trk": ("fast-lap ghost restored from good.flg", None, restored(track, offset, block)),
                "missing.trk": (None, f"cannot load the track: {NOT_FOUND}", None),
                "short.trk": (f"skipped: no ghost file short.flg: {NO_GHOST}", None, short),
                "plain.trk": (f"skipped: no ghost file plain.flg: {NO_GHOST}", None, track),
            }, "4 tracks: 1 restored, 2 skipped (no ghost file), 1 failed"),
        ]
        order = ["good.trk", "missing.trk", "short.trk", "plain.trk"]
        for command, expected, summary in cases:
            with self.subTest(command):
                for name, data in files.items():
                    self.write(os.path.join(self.dir, name), data)
                code, out, err = self.run_cli(command, *order, cwd=self.dir)
                self.assertEqual(code, 1)
                lines = [f"{n}: {expected[n][0]}" for n in order if expected[n][0]]
                problems = [f"tarvik-cli: {n}: {expected[n][1]}" for n in order if expected[n][1]]
                self.assertEqual(out.splitlines(), lines + [summary], err)
                self.assertEqual(err.splitlines(), problems)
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
        self.assertEqual([line.split(": ")[0] for line in out.splitlines()[:-1]],
                         [f"{folder}{sep}{n}" for n in in_order])
        self.assertEqual(out.splitlines()[-1], "3 tracks: 3 reset")
        for name in in_order:
            self.assertEqual(self.read(os.path.join(folder, name)), reset_bytes(track, offset), name)
        for name, data in others.items():
            self.assertEqual(self.read(os.path.join(folder, name)), data, f"{name} is no track of the folder")

        # A folder among tracks, a name ending in .trk that is a folder, a folder without tracks.
        os.mkdir(os.path.join(folder, "d.trk"))
        self.write(self.track, track)
        code, out, err = self.run_cli("info", self.track, folder + sep, os.path.join(self.dir, "empty"))
        self.assertEqual(code, 1)
        empty = os.path.join(self.dir, "empty")
        self.assertEqual([cells(line)[0] for line in out.splitlines()],
                         ["FILE", self.track] + [f"{folder}{sep}{n}" for n in in_order + ["d.trk"]] +
                         [empty, "6 tracks: 4 shown, 2 failed"])
        self.assertEqual(err.splitlines(), [
            f"tarvik-cli: {folder}{sep}d.trk: cannot load the track: not a regular file: "
            "give the path of a track file (.trk)",
            f"tarvik-cli: {empty}: no .trk files in the folder: give a folder that holds tracks"])

        code, out, err = self.run_cli("info", "--json", folder)
        self.assertEqual(code, 1)
        self.assertEqual([json.loads(line)["track"] for line in out.splitlines()],
                         [f"{folder}{sep}{n}" for n in ["a.trk", "B.TRK", "c.Trk", "d.trk"]])

    def test_a_track_the_command_does_not_apply_to_is_skipped_however_it_is_named(self):
        """A track without a ghost file (restore-ghost) or without a copy (undo) is skipped
        and does not fail the run, whether it is found in a folder, named on its own or
        named in a list (find -print0 | tarvik-cli --files-from - -0); a ghost file that
        is there but cannot serve fails every way."""
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        block = ghost_block()
        folder = os.path.join(self.dir, "tracks")
        os.mkdir(folder)
        files = {"a.trk": track, "a.flg": ghost_of(track, offset, block), "b.trk": track,
                 "c.trk": track, "c.flg": b"damaged", "b.trk.1.bak": b"a copy of b"}
        # A copy put back must be a track: b's is a small one.
        copy_of_b = files["b.trk.1.bak"] = make_track(8, 20, seed=2)
        path = lambda name: os.path.join(folder, name)
        listed = b"".join(path(n).encode() + b"\0" for n in ("a.trk", "b.trk", "c.trk"))
        damaged = (f"tarvik-cli: {path('c.trk')}: no ghost restored: no usable ghost file {path('c.flg')} "
                   "(damaged: shorter than the 34-byte header: 7 bytes): record the ghost again, or remove "
                   "the damaged file")
        restores = [f"{path('a.trk')}: fast-lap ghost restored from {path('a.flg')}",
                    f"{path('b.trk')}: skipped: no ghost file {path('b.flg')}: {NO_GHOST}",
                    "3 tracks: 1 restored, 1 skipped (no ghost file), 1 failed"]
        # a.trk was written above, so restore can reach its versions; c.trk never was.
        undoes = [f"{path('a.trk')}: skipped: no backup copy {path('a.trk')}.N.bak: {VERSIONS_INSTEAD}",
                  f"{path('b.trk')}: put back {path('b.trk.1.bak')} ({len(copy_of_b)} bytes) and removed that copy",
                  f"{path('c.trk')}: skipped: no backup copy {path('c.trk')}.N.bak: {NO_COPY}",
                  "3 tracks: 1 undone, 2 skipped (no copy)"]
        # arguments, standard input, exit status, lines on standard output, standard error
        cases = [
            (["restore-ghost", folder], b"", 1, restores, [damaged]),
            (["restore-ghost", "--files-from", "-", "-0"], listed, 1, restores, [damaged]),
            (["undo", folder], b"", 0, undoes, []),
            (["undo", "--files-from", "-", "-0"], listed, 0, undoes, []),
            (["undo", "--dry-run", folder], b"", 0, [
                undoes[0],
                f"{path('b.trk')}: would put back {path('b.trk.1.bak')} ({len(copy_of_b)} bytes) and remove "
                "that copy [dry run: nothing written]",
                f"  size: {len(track)} -> {len(copy_of_b)} bytes",
                undoes[2],
                "3 tracks: 1 would be undone, 2 skipped (no copy) [dry run: nothing written]"], []),
            (["restore-ghost", path("b.trk")], b"", 0, [restores[1]], []),
            (["undo", path("a.trk")], b"", 0, [undoes[0]], []),
            (["undo", path("c.trk")], b"", 0, [undoes[2]], []),
        ]
        for args, stdin, status, lines, errors in cases:
            with self.subTest(args=args):
                for name in self.names(folder):
                    os.remove(path(name))
                for name, data in files.items():
                    self.write(path(name), data)
                code, out, err = self.run_cli(*args, stdin=stdin)
                self.assertEqual(code, status, err)
                self.assertEqual(out.splitlines(), lines)
                self.assertEqual(err.splitlines(), errors)
        # The dry run of the organisers' season, through -r and through a list of its names.
        outcomes = []
        for args, stdin in ((["-r", folder], b""), (["--files-from", "-", "-0"], listed)):
            code, out, _ = self.run_cli("restore-ghost", "--dry-run", "--json", *args, stdin=stdin)
            outcomes.append((code, [(o["outcome"], o["reason_code"]) for o in json_lines(out)]))
        self.assertEqual(outcomes[0], (1, [("would", None), ("skipped", "no_ghost_file"),
                                           ("failed", "ghost_unusable")]))
        self.assertEqual(outcomes[1], outcomes[0])

    def test_a_reset_track_is_not_written_again(self):
        """A reset that would write the bytes the track holds writes nothing, keeps no copy,
        and says so; the dry run says it too."""
        offset = 500
        track = make_track(offset, offset + BLOCK + 20)
        block = ghost_block()
        keeps = "keeping the first two record words (7000 7001) of its ghost"
        # track, ghost, arguments, what the line says after the track, written or not
        cases = [
            ("reset", reset_bytes(track, offset), None, [], "already reset; nothing written", False),
            ("reset with its ghost", reset_bytes(track, offset, block), ghost_of(track, offset, block), [],
             f"already reset, {keeps} {self.ghost}; nothing written", False),
            ("with --backup", reset_bytes(track, offset), None, ["--backup"], "already reset; nothing written",
             False),
            ("a dry run", reset_bytes(track, offset), None, ["--dry-run"],
             "already reset [dry run: nothing written]", False),
            ("--no-ghost over words of the ghost", reset_bytes(track, offset, block),
             ghost_of(track, offset, block), ["--no-ghost"],
             "records reset, all seven record words (--no-ghost)", True),
            ("reset without the ghost that is there now", reset_bytes(track, offset),
             ghost_of(track, offset, block), [], f"records reset, {keeps} {self.ghost}", True),
            ("a longer file with the block reset", reset_bytes(track, offset) + b"tail", None, [],
             "records reset", True),
        ]
        for name, data, ghost, args, says, writes in cases:
            with self.subTest(name):
                for old in self.names(self.dir):
                    os.remove(os.path.join(self.dir, old))
                self.write(self.track, data)
                self.put_ghost(ghost)
                os.utime(self.track, ns=(1, 1))
                inode = os.stat(self.track).st_ino
                code, out, err = self.run_cli("reset", *args, self.track)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out, f"{self.track}: {says}\n")
                info = os.stat(self.track)
                self.assertEqual((info.st_ino, info.st_mtime_ns) != (inode, 1), writes, "written")
                self.assertEqual([n for n in self.names(self.dir) if n.endswith(".bak")],
                                 ["monza.trk.1.bak"] if writes and "--backup" in args else [])
        self.write(self.track, track)
        code, out, err = self.run_cli("reset", self.dir)
        self.assertEqual(out.splitlines()[-1], "1 track: 1 reset")
        code, out, err = self.run_cli("reset", self.dir)
        self.assertEqual(out.splitlines()[-1], "1 track: 1 already reset")

    def test_writing_commands_report_each_track_in_json(self):
        offset = 600
        track = make_track(offset, offset + BLOCK + 30)
        block = ghost_block()
        foreign = ghost_block(seed=7, words=(8000, 8001, 8002, 8003, 8004, 8005, 8006))
        folder = os.path.join(self.dir, "tracks")
        os.mkdir(folder)
        path = lambda name: os.path.join(folder, name)
        short = make_track(offset, offset + BLOCK - 1)
        kept_track = make_track(8, 40, seed=3)
        files = {"a.trk": track, "a.flg": ghost_of(track, offset, block), "b.trk": reset_bytes(track, offset),
                 "c.trk": short, "d.trk": track, "d.flg": ghost_of(track, offset, foreign, b"f" * 32)}
        written = offset + BLOCK
        no_block = f"not reset: the track holds no full records block ({BLOCK} bytes from offset {offset}): {DAMAGED}"
        other = "no ghost restored: the ghost file belongs to another track: use --force to write it all the same"
        # arguments, then per track: outcome, reason, its code, copy, copy used, size before,
        # size after
        cases = [
            (["reset", "--backup"], {
                "a.trk": ("done", None, None, path("a.trk.1.bak"), None, len(track), written),
                "b.trk": ("skipped", "already reset", "already_reset", None, None, written, written),
                "c.trk": ("failed", no_block, "no_full_block", None, None, len(short), len(short)),
                "d.trk": ("done", None, None, path("d.trk.1.bak"), None, len(track), written)}),
            (["reset", "--dry-run", "--backup"], {
                "a.trk": ("would", None, None, path("a.trk.1.bak"), None, len(track), written),
                "b.trk": ("skipped", "already reset", "already_reset", None, None, written, written),
                "c.trk": ("failed", no_block, "no_full_block", None, None, len(short), len(short)),
                "d.trk": ("would", None, None, path("d.trk.1.bak"), None, len(track), written)}),
            (["restore-ghost"], {
                "a.trk": ("done", None, None, None, None, len(track), offset + len(block)),
                "b.trk": ("skipped", f"no ghost file {path('b.flg')}", "no_ghost_file", None, None,
                          written, written),
                "c.trk": ("skipped", f"no ghost file {path('c.flg')}", "no_ghost_file", None, None,
                          len(short), len(short)),
                "d.trk": ("failed", other, "ghost_other_track", None, None, len(track), len(track))}),
            (["undo", "--backup"], {
                "a.trk": ("done", None, None, path("a.trk.2.bak"), path("a.trk.1.bak"), len(track),
                          len(kept_track)),
                "b.trk": ("skipped", f"no backup copy {path('b.trk')}.N.bak", "no_backup_copy", None,
                          None, written, written),
                "c.trk": ("skipped", f"no backup copy {path('c.trk')}.N.bak", "no_backup_copy", None,
                          None, len(short), len(short)),
                "d.trk": ("skipped", f"no backup copy {path('d.trk')}.N.bak", "no_backup_copy", None,
                          None, len(track), len(track))}),
        ]
        # The ghost as each command found it, and the record words before and after, as info
        # shows them: a reset keeps the first two words of the ghost there, its own or not.
        stored = list(struct.unpack_from("<7H", track, offset))
        reset = [6000] * 7
        kept = lambda words: list(words[:2]) + [6000] * 5
        facts = {
            "reset": {"a.trk": ("matches", stored, kept(GHOST_WORDS)), "b.trk": ("none", reset, reset),
                      "c.trk": ("none", None, None), "d.trk": ("other_track", stored, [8000, 8001] + [6000] * 5)},
            "restore-ghost": {"a.trk": ("matches", stored, kept(GHOST_WORDS)), "b.trk": ("none", reset, reset),
                              "c.trk": ("none", None, None), "d.trk": ("other_track", stored, stored)},
            # the copy put back is no track: it has no record words
            "undo": {"a.trk": (None, stored, None), "b.trk": (None, reset, reset), "c.trk": (None, None, None),
                     "d.trk": (None, stored, stored)},
        }
        for args, expected in cases:
            with self.subTest(args=args):
                for name in self.names(folder):
                    os.remove(path(name))
                for name, data in files.items():
                    self.write(path(name), data)
                if args[0] == "undo":
                    self.write(path("a.trk.1.bak"), kept_track)
                code, out, err = self.run_cli(args[0], "--json", *args[1:], folder)
                objects = json_lines(out)
                self.assertEqual([o["track"] for o in objects], [path(n) for n in expected])
                for obj in objects:
                    self.assertEqual(list(obj), WRITE_KEYS)
                    # A script tells why by a word, and a dry run by its outcome alone.
                    self.assertEqual((obj["outcome"], obj["reason"], obj["reason_code"], obj["copy"],
                                      obj["copy_used"], obj["size_before"], obj["size_after"]),
                                     expected[os.path.basename(obj["track"])], obj["track"])
                    self.assertEqual(obj["message"] is None, obj["outcome"] == "failed")
                    self.assertEqual((obj["ghost_state"], obj["records_before"], obj["records_after"]),
                                     facts[args[0]][os.path.basename(obj["track"])], obj["track"])
                failed = [o for o in objects if o["outcome"] == "failed"]
                self.assertEqual(code, 1 if failed else 0)
                tag = " [dry run: nothing written]" if "--dry-run" in args else ""
                self.assertEqual(err.splitlines()[:-1],
                                 [f"tarvik-cli: {o['track']}: {o['reason']}{tag}" for o in failed])
                self.assertRegex(err.splitlines()[-1], r"^4 tracks: ", "the summary comes last, on standard error")
                if "--dry-run" in args:
                    # The object's message is the text report's line.
                    code, text, _ = self.run_cli(*args, folder)
                    said = [line.split(": ", 1)[1] for line in text.splitlines() if line.startswith(folder)]
                    self.assertEqual(said, [o["message"] for o in objects if o["message"] is not None])

    # The codes that no row below gives from a track made for it: what makes their causes,
    # and where a test meets it (a fault of the file layer, a race, another system).
    REASON_CODES_NOT_MADE_HERE = {
        "changed_since_load": "an editor saving while a reset runs: test_kill.py",
        "disk_full": "a short write as on a full disk: safe_write_test.cpp (a store on a full "
                     "disk refuses first: test_a_store_on_a_full_disk_keeps_the_track_as_it_was)",
        "io_error": "every step of the write failing as an I/O error: safe_write_test.cpp",
        "cannot_read": "a read that fails once the file is open (a disk or a share failing): "
                       "no test makes one",
        "interrupted": "Ctrl-C while the run waits for a track's lock (the stop between "
                       "tracks: test_an_interrupted_run_leaves_each_track_done_or_untouched)",
        "ghost_does_not_fit": "a guard behind the ghost reader, which calls such a ghost damaged "
                              "first (ghost_unusable, a row below): no file reaches it",
        "ambiguous_version": "test_the_store_as_a_crash_or_a_hand_left_it",
        "version_unreadable": "test_the_store_as_a_crash_or_a_hand_left_it",
        "not_in_code_page": "test_names_beyond_the_code_page_are_refused_by_name (Windows only)",
    }

    def test_every_reason_code_once(self):
        """Each reason_code that --help lists, from a track made to meet its cause, as a
        script reads it from --json; the rest are placed above, so a new code is made here
        or placed there, or this test names it."""
        offset = 400
        track = make_track(offset, offset + BLOCK + 10)
        as_root = not RUNNER and os.geteuid() == 0
        # Rights that root ignores are tried as the user nobody, in folders open to it.
        shared = tempfile.mkdtemp(prefix="tarvik-cli-rights-")
        self.addCleanup(shutil.rmtree, shared)
        os.chmod(shared, 0o755)
        nobody_state = os.path.join(shared, "state")
        os.mkdir(nobody_state, 0o777)
        os.chmod(nobody_state, 0o777)

        def put(folder, name, data=track, mode=None, owner=None):
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            self.write(path, data)
            if mode is not None:
                os.chmod(path, mode)
            if owner is not None:
                os.chown(path, owner, -1)
            return path

        def with_offset(value):
            return track[:4] + struct.pack("<I", value) + track[8:]

        def hard_linked_with_journal_taken(folder):
            path = put(folder, "t.trk")
            os.link(path, os.path.join(folder, "second.trk"))
            os.mkdir(path + ".tarvik-journal")
            return [path]

        def a_version_held_already(folder):
            path = put(folder, "t.trk")
            self.assertEqual(self.run_cli("reset", path)[0], 0)
            kept = self.kept_as(path, track)
            self.assertEqual(self.run_cli("restore", "--to", kept, path)[0], 0)
            return ["--to", kept, path]

        def a_store_that_is_a_file(folder):
            # a store of its own for this row, whose place is taken by a file
            store = put(folder, "state")
            return [put(folder, "t.trk")], {"XDG_STATE_HOME": store}

        def its_copy_held(folder):
            path = put(folder, "t.trk", reset_bytes(track, offset))
            put(folder, "t.trk.1.bak")
            holder = os.path.join(os.path.dirname(EXE), "tests", "hold_file.exe")
            said = os.path.join(self.outputs, "held")
            with open(said, "wb") as out:
                # read access, sharing reads only: the copy cannot be removed meanwhile
                hold = subprocess.Popen(RUNNER + [holder, path + ".1.bak", "0x80000000", "1", "-"],
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
            self.addCleanup(lambda: hold.kill() or hold.wait())
            for _ in range(600):
                if b"held" in self.read(said) or hold.poll() is not None:
                    break
                threading.Event().wait(0.05)
            self.assertIn(b"held", self.read(said))
            return [path]

        def a_version_that_is_no_track(folder):
            # An undo keeps the track as it is, even one that no longer loads.
            path = put(folder, "t.trk", b"no track at all")
            put(folder, "t.trk.1.bak")
            self.assertEqual(self.run_cli("undo", path)[0], 0)
            return ["--to", self.kept_as(path, b"no track at all"), path]

        def a_copy_that_leads_out(folder):
            os.symlink(put(self.outputs, "elsewhere.dat"), os.path.join(folder, "t.trk.1.bak"))
            return [put(folder, "t.trk")]

        def a_name_linked_by_another_user(folder):
            path = os.path.join(folder, "t.trk")
            os.symlink(put(folder, "real.trk"), path)
            os.lchown(path, other, other)
            put(folder, "t.trk.1.bak", make_track(8, 30, seed=9))
            return [path]

        def its_lock_held(folder):
            path = put(folder, "t.trk")
            self.enterContext(tool_lock.held(path))
            return [path]

        def its_lock_held_by_another_user(folder):
            # a lock file open to every user, as the tool makes it, on which this test's user
            # takes a read lock: read access is enough for that
            lock_file = put(folder, tool_lock.LOCK_FILE, b"", mode=0o666)
            path = put(folder, "t.trk", owner=other)
            fd = os.open(lock_file, os.O_RDONLY)
            self.addCleanup(os.close, fd)
            fcntl.lockf(fd, fcntl.LOCK_SH, 1, tool_lock.lock_offset(b"t.trk"))
            return [path]

        other = 65534
        # code, where it can be met (all, native, wine, nobody: natively as the user nobody),
        # the command, and what makes the files: the operands it gives
        rows = [
            ("not_found", "all", ["reset"], lambda f: [os.path.join(f, "gone.trk")]),
            ("not_regular_file", "all", ["reset"], lambda f: [os.makedirs(os.path.join(f, "x.trk")) or
                                                              os.path.join(f, "x.trk")]),
            ("too_short", "all", ["reset"], lambda f: [put(f, "t.trk", b"abc")]),
            ("too_large", "all", ["reset"], lambda f: [put(f, "t.trk", bytes(1000001))]),
            ("offset_outside", "all", ["reset"], lambda f: [put(f, "t.trk", with_offset(99999))]),
            ("no_records_block", "all", ["reset"], lambda f: [put(f, "t.trk", with_offset(0))]),
            ("no_full_block", "all", ["reset"],
             lambda f: [put(f, "t.trk", make_track(offset, offset + BLOCK - 1))]),
            ("no_ghost_file", "all", ["restore-ghost"], lambda f: [put(f, "t.trk")]),
            ("ghost_unusable", "all", ["restore-ghost"],
             lambda f: [put(f, "t.flg", b"short") and put(f, "t.trk")]),
            ("ghost_other_track", "all", ["restore-ghost"],
             lambda f: [put(f, "t.flg", ghost_of(track, offset, ghost_block(), b"f" * 32)) and put(f, "t.trk")]),
            ("already_reset", "all", ["reset"], lambda f: [put(f, "t.trk", reset_bytes(track, offset))]),
            ("read_only", "all", ["reset"], lambda f: [put(f, "t.trk", mode=0o444)]),
            ("name_too_long", "native", ["reset", "--backup"], lambda f: [put(f, "l" * 251 + ".trk")]),
            ("in_the_way", "native", ["reset"], hard_linked_with_journal_taken),
            ("version_not_kept", "native", ["reset"], a_store_that_is_a_file),
            ("held_by_another_program", "native", ["reset"], its_lock_held),
            ("no_backup_copy", "all", ["undo"], lambda f: [put(f, "t.trk")]),
            ("copy_numbers_used_up", "all", ["reset", "--backup"],
             lambda f: [put(f, "t.trk.999999999.bak") and put(f, "t.trk")]),
            ("copy_unreadable", "all", ["undo"],
             lambda f: [put(f, "t.trk.1.bak", bytes(1000001)) and put(f, "t.trk")]),
            ("copy_not_removed", "wine", ["undo"], its_copy_held),
            ("same_file", "all", ["reset"], lambda f: [put(f, "t.trk"), os.path.join(f, ".", "t.trk")]),
            ("no_tracks_in_folder", "all", ["reset"], lambda f: [f]),
            ("only_folders", "all", ["reset"], lambda f: [os.makedirs(os.path.join(f, "inner")) or f]),
            ("list_unreadable", "all", ["reset", "--files-from"], lambda f: [os.path.join(f, "no list")]),
            ("no_such_version", "all", ["restore", "--to", "abcd"], lambda f: [put(f, "t.trk")]),
            ("already_holds_version", "all", ["restore"], a_version_held_already),
            ("version_not_a_track", "all", ["restore"], a_version_that_is_no_track),
            ("copy_not_a_track", "all", ["undo"], lambda f: [put(f, "t.trk.1.bak", b"no track") and put(f, "t.trk")]),
            ("copy_link_outside", "all", ["undo"], a_copy_that_leads_out),
            ("link_of_another_user", "native", ["undo"], a_name_linked_by_another_user),
            ("no_permission_to_read", "nobody", ["reset"], lambda f: [put(f, "t.trk", mode=0o000)]),
            ("no_permission_to_write", "nobody", ["reset"],
             lambda f: [os.chown(f, other, -1) or put(f, "t.trk", mode=0o644)]),
            ("folder_refuses_new_files", "nobody", ["reset"], lambda f: [put(f, "t.trk", owner=other)]),
            ("strange_file", "nobody", ["reset"],
             lambda f: [put(f, tool_lock.LOCK_FILE, b"") and put(f, "t.trk", owner=other)]),
            ("held_by_other_user", "nobody", ["reset"], its_lock_held_by_another_user),
            ("folder_unreadable", "nobody", ["reset", "-r"],
             lambda f: [put(f, "inner/t.trk") and os.chmod(os.path.join(f, "inner"), 0) or f]),
        ]
        _, help_text, _ = self.run_cli("reset", "--help")
        listed = re.findall(r"^  ([a-z_]+) {2,}", help_text.split("reason_code is one of:")[1], re.M)
        placed = [row[0] for row in rows] + list(self.REASON_CODES_NOT_MADE_HERE)
        self.assertEqual(sorted(placed), sorted(listed), "every listed code has one place")

        for code, where, command, make in rows:
            runs_here = {"all": True, "native": not RUNNER, "wine": bool(RUNNER),
                         "nobody": as_root}[where]
            if not runs_here:
                continue
            with self.subTest(code):
                folder = tempfile.mkdtemp(dir=shared if where == "nobody" else self.dir)
                os.chmod(folder, 0o755)
                made = make(folder)
                operands, env = made if isinstance(made, tuple) else (made, {})
                args = command[:1] + ["--json"] + command[1:] + operands
                if where == "nobody":
                    env = {"XDG_STATE_HOME": nobody_state, "HOME": shared}
                    out_path = os.path.join(shared, "out")
                    with open(out_path, "wb") as out:
                        code_of_run = subprocess.run(
                            ["setpriv", f"--reuid={other}", f"--regid={other}", "--clear-groups",
                             EXE] + args, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.DEVNULL, env=dict(os.environ, **env), timeout=60).returncode
                    out = self.read(out_path).decode("latin-1")
                else:
                    code_of_run, out, _ = self.run_cli(*args, env=env)
                given = [o for o in json_lines(out) if o["reason_code"] is not None]
                self.assertEqual([o["reason_code"] for o in given], [code], out)
                self.assertEqual(code_of_run, 1 if given[0]["outcome"] == "failed" else 0)
                self.assertIsNotNone(given[0]["reason"])

    def test_the_summary_is_the_last_line_and_quiet_keeps_only_failures(self):
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        folder = os.path.join(self.dir, "tracks")
        os.mkdir(folder)
        path = lambda name: os.path.join(folder, name)
        short = f"tarvik-cli: {path('d.trk')}: not reset: the track holds no full records block " \
                f"({BLOCK} bytes from offset {offset}): {DAMAGED}"
        # arguments, exit status, the last line, the lines --quiet leaves
        cases = [
            (["reset"], 1, "4 tracks: 2 reset, 1 already reset, 1 failed", [short]),
            (["reset", "--dry-run"], 1, "4 tracks: 2 would be reset, 1 already reset, 1 failed "
                                        "[dry run: nothing written]", [short + " [dry run: nothing written]"]),
            (["info"], 0, "4 tracks: 4 shown", []),
            (["undo"], 0, "4 tracks: 4 skipped (no copy)", []),
        ]
        for args, status, summary, quiet in cases:
            with self.subTest(args=args):
                for name in self.names(folder):
                    os.remove(path(name))
                for name, data in (("a.trk", track), ("b.trk", track), ("c.trk", reset_bytes(track, offset)),
                                   ("d.trk", make_track(offset, offset + BLOCK - 1))):
                    self.write(path(name), data)
                before = self.snapshot()
                code, joined = self.run_joined(*args, folder)
                self.assertEqual(code, status)
                lines = joined.splitlines()
                self.assertEqual(lines[-1], summary, joined)
                self.assertEqual(sum("tracks:" in line for line in lines), 1)
                if args[0] == "reset" and "--dry-run" not in args:
                    continue  # the tracks are reset now; --quiet is tried on a dry run
                code, joined = self.run_joined(args[0], "--quiet", *args[1:], folder)
                self.assertEqual(code, status)
                self.assertEqual(joined.splitlines(), quiet + [summary])
                self.assertEqual(self.snapshot(), before)

    def test_each_track_is_reported_when_it_is_done(self):
        """The line of a track is in the output file while the next track still waits for its
        lock, even though a file takes its output in blocks. The lock is held here as a
        native run of the tool holds it; under Wine this is also the proof that a Windows
        program waits for a native one."""
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        for name in ("a.trk", "b.trk"):
            self.write(os.path.join(self.dir, name), track)
        out_path = os.path.join(self.outputs, "out")
        with open(out_path, "wb") as out:
            with tool_lock.held(os.path.join(self.dir, "b.trk")):
                run = subprocess.Popen(RUNNER + [EXE, "reset", self.dir], stdout=out,
                                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
                try:
                    for _ in range(200):
                        if self.read(out_path):
                            break
                        threading.Event().wait(0.05)
                    threading.Event().wait(0.3)
                    self.assertEqual(self.read(out_path).decode().replace("\r\n", "\n"),
                                     f"{os.path.join(self.dir, 'a.trk')}: records reset\n")
                    self.assertIsNone(run.poll(), "b.trk still waits for its lock")
                    self.assertEqual(self.read(os.path.join(self.dir, "b.trk")), track)
                finally:
                    pass
            run.wait(timeout=60)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(self.read(out_path).decode().splitlines()[-1], "2 tracks: 2 reset")

    def test_a_report_that_cannot_be_written_is_an_error(self):
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        self.write(self.track, track)
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        for args in (["info", "--json", self.track], ["info", self.dir], ["reset", self.track], ["--help"]):
            with self.subTest(args=args):
                err_path = os.path.join(self.outputs, "err")
                with open("/dev/full", "wb") as full, open(err_path, "wb") as err:
                    code = subprocess.run(RUNNER + [EXE] + args, stdin=subprocess.DEVNULL, stdout=full,
                                          stderr=err, timeout=60).returncode
                self.assertEqual(code, 1)
                lines = self.read(err_path).decode("latin-1").splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], r"^tarvik-cli: cannot write the (report|help) to standard output: ")

    def test_an_interrupted_run_leaves_each_track_done_or_untouched(self):
        """Ctrl-C (SIGINT, which Wine hands to tarvik-cli.exe as the console's Ctrl-C) or
        SIGTERM in a run over a folder: the track in hand is finished, the run says how far
        it got and ends with 128 + the signal; every track holds its new bytes with its copy,
        or its old bytes and no copy; nothing else is left. A second run goes on without a
        second copy of any track."""
        import signal as signals
        offset = 300
        count = 120
        folder = os.path.join(self.dir, "season")
        os.mkdir(folder)
        tracks = {}
        for i in range(count):
            track = make_track(offset, offset + BLOCK + 30, seed=i % 250)
            tracks[os.path.join(folder, f"t{i:03d}.trk")] = track
            self.write(os.path.join(folder, f"t{i:03d}.trk"), track)
        stops = [("SIGINT", signals.SIGINT)] + ([] if RUNNER else [("SIGTERM", signals.SIGTERM)])
        for name, number in stops:
            with self.subTest(name):
                for path, track in tracks.items():
                    self.write(path, track)
                for old in self.names(folder):
                    if old.endswith(".bak"):
                        os.remove(os.path.join(folder, old))
                out_path, err_path = (os.path.join(self.outputs, n) for n in ("out", "err"))
                with open(out_path, "wb") as out, open(err_path, "wb") as err:
                    run = subprocess.Popen(RUNNER + [EXE, "reset", "--backup", folder], stdout=out,
                                           stderr=err, stdin=subprocess.DEVNULL)
                    for _ in range(600):
                        if self.read(out_path).count(b"\n") >= 3 or run.poll() is not None:
                            break
                        threading.Event().wait(0.05)
                    # The Wine loader has a child that is the program itself.
                    for pid in [run.pid] + self.children_of(run.pid):
                        with contextlib.suppress(ProcessLookupError):
                            os.kill(pid, number)
                    code = run.wait(timeout=120)
                out = self.read(out_path).decode("latin-1").replace("\r\n", "\n")
                err = self.read(err_path).decode("latin-1").replace("\r\n", "\n")
                done = [line.split(": ")[0] for line in out.splitlines() if "records reset" in line]
                self.assertLess(len(done), count, "the run stopped early")
                self.assertEqual(code, 128 + number, err)
                self.assertEqual(err.splitlines()[-1],
                                 f"tarvik-cli: interrupted after {len(done)} of {count} tracks")
                for path, track in tracks.items():
                    copy = path + ".1.bak"
                    if path in done:
                        self.assertEqual(self.read(path), reset_bytes(track, offset), path)
                        self.assertEqual(self.read(copy), track, copy)
                    else:
                        self.assertEqual(self.read(path), track, path)
                        self.assertFalse(os.path.exists(copy), f"{copy}: a copy without its write")
                self.assertEqual(sorted(n for n in self.names(folder)
                                        if not n.endswith((".trk", ".bak"))), [])
                # The second run does the rest, and keeps no second copy.
                code, out, err = self.run_cli("reset", "--backup", folder)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out.splitlines()[-1],
                                 f"{count} tracks: {count - len(done)} reset, {len(done)} already reset")
                self.assertFalse(any(n.endswith(".2.bak") for n in self.names(folder)))

    def children_of(self, pid):
        """The processes whose parent is `pid`, from /proc."""
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                with contextlib.suppress(OSError), open(f"/proc/{entry}/stat") as stat_file:
                    if int(stat_file.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
        return found

    def test_names_are_shown_with_their_control_bytes_escaped(self):
        """A name holding a line break or an escape sequence gives one line, in every kind of
        line: a track's line, a failure, a skip, a table row."""
        if RUNNER:
            self.skipTest("Windows names hold no control characters")
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        folder = os.path.join(self.dir, "odd")
        os.mkdir(folder)
        self.write(os.path.join(folder, "red\x1b[31m.trk"), track)
        self.write(os.path.join(folder, "two\nlines.trk"), b"short")
        self.write(os.path.join(folder, "c1\u009b.trk"), track)
        # arguments, lines: one per track (and per line of a dry run's preview), failure, summary
        cases = [(["info"], 1 + 3 + 1 + 1), (["reset", "--dry-run"], 2 * 8 + 1 + 1), (["undo"], 3 + 1),
                 (["restore-ghost"], 2 + 1 + 1), (["reset", "--json"], 3 + 1 + 1)]
        for args, count in cases:
            with self.subTest(args=args):
                code, joined = self.run_joined(*args, folder)
                self.assertEqual(len(joined.splitlines()), count, joined)
                self.assertNotRegex(joined, r"[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")
                if "--json" not in args:
                    self.assertIn("two\\x0alines.trk", joined)
                    self.assertIn("red\\x1b[31m.trk", joined)
                    self.assertIn("c1\\xc2\\x9b.trk", joined)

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
        rows = [cells(line) for line in out.splitlines()[1:-1]]
        if RUNNER:
            self.assertEqual(code, 1)
            self.assertEqual([row[0] for row in rows], ["??.trk", "café.trk"])
            self.assertEqual(rows[0][-1], "failed: its name cannot be spelled in the system code page: "
                                          "rename the track with letters of the system's code page")
            self.assertEqual(err.splitlines(), [
                f"tarvik-cli: {folder}/??.trk: its name cannot be spelled in the system code page: "
                "rename the track with letters of the system's code page"])
            self.assertEqual(out.splitlines()[-1], "2 tracks: 1 shown, 1 failed")
        else:
            self.assertEqual((code, err), (0, ""))
            as_bytes = lambda text: text.encode().decode("latin-1")  # the UTF-8 bytes, as read
            self.assertEqual([row[0] for row in rows], [as_bytes("café.trk"), as_bytes("日本.trk")])

    def test_dry_run_leaves_every_file_unchanged(self):
        offset = 2000
        track = make_track(offset, offset + BLOCK + 123)
        track = track[:offset] + with_words(track[offset:], 0, [5000, 5001, 5002, 5003, 5004, 5005, 5006])
        block = ghost_block(BLOCK + 200)
        self.write(self.track, track)
        self.write(self.ghost, ghost_of(track, offset, block))
        self.write(os.path.join(self.dir, "other.trk"), track)
        self.write(os.path.join(self.dir, "other.flg"), ghost_of(track, offset, block, b"a" * 32))
        earlier = make_track(8, 15, seed=4)
        self.write(self.track + ".1.bak", earlier)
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

    def test_backup_and_undo(self):
        """Each scenario: the files it starts from, then commands in turn, each with its exit
        status, what it says on each stream (None: not looked at) and the files it leaves
        (None: that name is gone)."""
        offset = 900
        track = make_track(offset, offset + BLOCK + 66)
        block = ghost_block()
        after_reset = reset_bytes(track, offset, block)
        T, first, second = self.track, self.track + ".1.bak", self.track + ".2.bak"
        long_track = os.path.join(self.dir, "t" * 246 + ".trk")  # its copy's name is too long
        real, other = os.path.join(self.dir, "real.trk"), os.path.join(self.dir, "other.dat")
        # Copies are tracks of their own (a copy put back must be a track).
        kept_earlier, newest_copy, first_copy, elses = (make_track(8, 15 + n, seed=20 + n) for n in range(4))
        outside = tempfile.mkdtemp(prefix="tarvik-cli-outside-")
        self.addCleanup(shutil.rmtree, outside)
        secret = os.path.join(outside, "id_ed25519")  # a file of the player's elsewhere
        nobody = 65534  # another member of a folder shared by a group

        def exactly(text):
            return lambda got, what: self.assertEqual(got, text, what)

        def ending(text):
            return lambda got, what: self.assertTrue(got.endswith(text), f"{what}: {got!r}")

        def holding(*texts):
            return lambda got, what: [self.assertIn(text, got, what) for text in texts]

        def names(*expected):
            return lambda: self.assertEqual(sorted(self.names(self.dir)), sorted(expected))

        def private_copy():
            if not RUNNER:  # a Windows program under Wine cannot give a Unix mode
                self.assertEqual(stat.S_IMODE(os.stat(first).st_mode), 0o600,
                                 "a private track's copy stays private")

        def private_track():
            self.write(T, track)
            os.chmod(T, 0o600)
            self.write(self.ghost, ghost_of(track, offset, block))

        def copies_of_before():
            self.write(T, track)
            self.write(first, kept_earlier)
            self.write(T + ".7.bak", newest_copy)

        def a_copy_that_is_a_link():
            self.write(T, track)
            self.write(first, first_copy)
            self.write(other, elses)
            os.symlink(other, second)

        planted = b"echo a line of another member's >> ~/.bashrc\n"
        planted_offset = struct.unpack_from("<i", planted, 4)[0]

        def a_copy_that_is_no_track():
            self.write(T, track)
            self.write(first, planted)

        def a_copy_that_leads_out_of_the_folder():
            self.write(T, track)
            self.write(first, first_copy)
            self.write(secret, track)  # a track, even: it is not read
            os.symlink(secret, second)

        def a_copy_linked_by_another_user():
            a_copy_that_is_a_link()
            os.lchown(second, nobody, nobody)

        def a_track_linked_by_another_user():
            self.write(secret, b"the player's own file\n")
            os.symlink(secret, T)
            os.lchown(T, nobody, nobody)
            self.write(first, first_copy)

        def copies_with_an_empty_one():
            self.write(T, b"")
            self.write(first, track)
            self.write(second, b"")

        def a_linked_track():
            self.write(real, track)
            os.symlink(real, T)

        nothing = exactly("")
        scenarios = [
            ("a reset and a ghost restore, each undone in turn", private_track, [
                (["reset", "--backup", T], 0, ending(f"; the track as it was is kept in {first}\n"), nothing,
                 {first: track, T: after_reset}, private_copy),
                (["restore-ghost", "--backup", T], 0, ending(f"; the track as it was is kept in {second}\n"),
                 nothing, {first: track, second: after_reset, T: restored(track, offset, block)}, None),
                (["undo", T], 0,
                 exactly(f"{T}: put back {second} ({len(after_reset)} bytes) and removed that copy\n"),
                 nothing, {T: after_reset, second: None}, None),
                (["undo", T], 0, exactly(f"{T}: put back {first} ({len(track)} bytes) and removed that copy\n"),
                 nothing, {T: track, first: None}, names("monza.flg", "monza.trk")),
                (["undo", T], 0,
                 exactly(f"{T}: skipped: no backup copy {T}.N.bak: {VERSIONS_INSTEAD}\n"), nothing,
                 {T: track}, None),
            ]),
            ("an undo with --backup undone in its turn", copies_of_before, [
                (["undo", "--backup", T], 0,
                 exactly(f"{T}: put back {T}.7.bak ({len(newest_copy)} bytes) and removed that copy; "
                         f"the track as it was is kept in {T}.8.bak\n"),
                 nothing, {T: newest_copy}, None),
                (["undo", T], 0, None, nothing, {T: track}, names("monza.trk", "monza.trk.1.bak")),
            ]),
            # A track is written only once its copy is made.
            ("no copy, no write", lambda: self.write(long_track, track), [
                (["reset", "--backup", long_track], 1, nothing,
                 holding(f"{long_track}: not reset: no backup copy could be made: "),
                 {long_track: track}, names(os.path.basename(long_track))),
            ]),
            # Removing a name removes that name, never the file a link leads to.
            ("a copy that is a link", a_copy_that_is_a_link, [
                (["undo", T], 0, holding("and removed that copy"), nothing,
                 {second: None, other: elses, T: elses, first: first_copy}, None),
            ]),
            # Only a whole track of the player's own goes back: never bytes that are no track,
            # nor a file a copy's link leads to outside the track's folder.
            ("a copy that holds no track", a_copy_that_is_no_track, [
                (["undo", T], 1, nothing,
                 exactly(f"tarvik-cli: {T}: not undone: the copy {first} holds no track (records offset "
                         f"{planted_offset} lies outside the {len(planted)}-byte file): look at the copy: remove "
                         "it if it is not yours, and undo again\n"),
                 {T: track, first: planted}, None),
            ]),
            ("a copy that leads out of the track's folder", a_copy_that_leads_out_of_the_folder, [
                (["undo", "--dry-run", T], 1, nothing,
                 holding(f"tarvik-cli: {T}: not undone: the copy {second} is a link that leads out of the "
                         "track's folder, to ", "id_ed25519: put a copy of the track itself in its place, or "
                         "remove the link [dry run: nothing written]\n"),
                 {T: track, secret: track}, None),
                (["undo", T], 1, nothing, holding("is a link that leads out of the track's folder"),
                 {T: track, secret: track, first: first_copy}, lambda: self.assertTrue(os.path.islink(second))),
            ]),
        ]
        if not RUNNER:  # under Wine a Unix link shows no owner of its own
            scenarios += [
                ("a copy that another user's link leads to", a_copy_linked_by_another_user, [
                    (["undo", T], 1, nothing,
                     exactly(f"tarvik-cli: {T}: not undone: the copy {second} is a link that user nobody made, "
                             "not you or the track's owner: remove the link, or put the track itself in its "
                             "place\n"),
                     {T: track, other: elses, first: first_copy}, None),
                ]),
                ("a track's name that another user's link has taken", a_track_linked_by_another_user, [
                    (["undo", "--dry-run", T], 1, nothing,
                     exactly(f"tarvik-cli: {T}: not undone: its name is a link that user nobody made, not you "
                             "or the track's owner: remove the link, or put the track itself in its place "
                             "[dry run: nothing written]\n"),
                     {secret: b"the player's own file\n", first: first_copy}, None),
                    (["undo", T], 1, nothing, holding("its name is a link that user nobody made"),
                     {secret: b"the player's own file\n", first: first_copy}, None),
                ]),
            ]
        scenarios += [
            ("a deleted track mended", lambda: self.write(first, track), [
                (["undo", "--dry-run", "--backup", T], 0,
                 holding("size: no track -> ", "backup: none, there is no track to keep"), nothing,
                 {first: track, T: None}, None),
                (["undo", "--backup", T], 0,
                 exactly(f"{T}: put back {first} ({len(track)} bytes) and removed that copy; "
                         "there was no track to keep\n"),
                 nothing, {T: track}, names("monza.trk")),
            ]),
            # A file of no bytes is no track: none is put back, none is kept.
            ("an empty copy passed over, an empty track not kept", copies_with_an_empty_one, [
                (["undo", "--backup", T], 0,
                 exactly(f"{T}: put back {first} ({len(track)} bytes) and removed that copy; "
                         f"{second} was empty, and is removed; there was no track to keep\n"),
                 nothing, {T: track, first: None, second: None}, names("monza.trk")),
            ]),
            ("a track that is a link stays one", a_linked_track, [
                (["reset", "--backup", T], 0, None, nothing, {first: track},
                 lambda: self.assertFalse(os.path.islink(first))),
                (["undo", T], 0, None, nothing, {real: track},
                 lambda: self.assertEqual(os.readlink(T), real)),
            ]),
        ]
        for name, setup, steps in scenarios:
            with self.subTest(name):
                for old in self.names(self.dir):
                    os.remove(os.path.join(self.dir, old))
                setup()
                for args, status, out_is, err_is, files, then in steps:
                    code, out, err = self.run_cli(*args)
                    what = " ".join(os.path.basename(a) for a in args)
                    self.assertEqual(code, status, f"{what}: {out}{err}")
                    for expected, got in ((out_is, out), (err_is, err)):
                        if expected is not None:
                            expected(got, what)
                    for path, data in files.items():
                        if data is None:
                            self.assertFalse(os.path.lexists(path), f"{what}: {path}")
                        else:
                            self.assertEqual(self.read(path), data, f"{what}: {path}")
                    if then is not None:
                        then()

    @native_only("six processes at once, again and again, cost too many Wine starts")
    def test_backups_made_at_once_each_get_a_number_of_their_own(self):
        # A ghost restore writes every time; a reset of a reset track would write nothing.
        offset = 300
        track = make_track(offset, offset + BLOCK + 8)
        block = ghost_block()
        writers = 6
        for round in range(5):
            with self.subTest(round=round):
                for name in self.names(self.dir):
                    os.remove(os.path.join(self.dir, name))
                self.write(self.track, track)
                self.write(self.ghost, ghost_of(track, offset, block))
                errors = [os.path.join(self.outputs, f"err{i}") for i in range(writers)]
                started = []
                for err_path in errors:
                    with open(err_path, "wb") as err:
                        started.append(subprocess.Popen([EXE, "restore-ghost", "--backup", self.track],
                                                        stdout=subprocess.DEVNULL, stderr=err))
                self.assertEqual([p.wait(timeout=60) for p in started], [0] * writers,
                                 [self.read(e) for e in errors])
                # One after the other: the first keeps the track before its restore, the second
                # the restored track; the others find that already kept.
                copies = sorted(n for n in self.names(self.dir) if n.endswith(".bak"))
                self.assertEqual(copies, ["monza.trk.1.bak", "monza.trk.2.bak"])
                self.assertEqual(self.read(os.path.join(self.dir, copies[0])), track)
                self.assertEqual(self.read(os.path.join(self.dir, copies[1])),
                                 restored(track, offset, block))
                self.assertEqual(self.read(self.track), restored(track, offset, block))

    def wine_prefix(self):
        return os.environ.get("WINEPREFIX") or os.path.join(HERE, "..", "..", "build", "wineprefix")

    def game_in_program_files(self):
        """A folder of this test's own under the prefix's Program Files (x86), and the
        folder of its copies in the player's VirtualStore, both removed afterwards."""
        drive_c = os.path.join(self.wine_prefix(), "drive_c")
        folder = os.path.basename(self.dir)
        real_folder = os.path.join(drive_c, "Program Files (x86)", folder)
        store_folder = os.path.join(drive_c, "users", getpass.getuser(), "AppData", "Local",
                                    "VirtualStore", "Program Files (x86)", folder)
        for made in (real_folder, store_folder):
            os.makedirs(made)
            self.addCleanup(shutil.rmtree, made, True)
        return folder, real_folder, store_folder

    def test_a_track_in_program_files_is_the_games_virtualstore_copy(self):
        """Under Windows an old game's writes under Program Files (x86) go to, and its reads
        then come from, a copy in the player's VirtualStore: tarvik-cli.exe resets, keeps and
        undoes that copy, says so, and leaves the track in Program Files as it was. Wine
        virtualises nothing, so the test makes the copy in the prefix itself."""
        if not RUNNER:
            self.skipTest("VirtualStore is Windows'")
        folder, real_folder, store_folder = self.game_in_program_files()
        offset = 600
        track = make_track(offset, offset + BLOCK + 30)
        raced = with_words(track, offset, [3900, 3950, 4000, 4050, 4100, 4150, 4200])
        real, copy = os.path.join(real_folder, "monza.trk"), os.path.join(store_folder, "monza.trk")
        self.write(real, track)
        self.write(copy, raced)
        windows = f"C:\\Program Files (x86)\\{folder}\\monza.trk"

        code, out, err = self.run_cli("info", windows)
        self.assertEqual(code, 0, err)
        fields = info_fields(out)
        self.assertTrue(fields["track_file"].lower().endswith(
            f"\\virtualstore\\program files (x86)\\{folder}\\monza.trk".lower()), fields["track_file"])
        self.assertIn("VirtualStore", fields["track_file_why"])
        self.assertEqual(fields["records"], "3900 3950 4000 4050 4100 4150 4200")

        code, out, err = self.run_cli("reset", "--backup", windows)
        self.assertEqual((code, err), (0, ""), out)
        self.assertEqual(self.read(copy), reset_bytes(raced, offset))
        self.assertEqual(self.read(copy + ".1.bak"), raced, "the copy kept beside the game's file")
        self.assertEqual(self.read(real), track, "the track in Program Files as it was")
        self.assertEqual(self.names(real_folder), ["monza.trk"])

        code, out, err = self.run_cli("undo", windows)
        self.assertEqual((code, err), (0, ""), out)
        self.assertEqual(self.read(copy), raced)
        self.assertEqual(sorted(self.names(store_folder)), ["monza.trk"])
        self.assertEqual(self.read(real), track)

    def test_every_name_of_a_track_in_program_files_leads_to_the_games_copy(self):
        """Windows keeps the game's copy by where the file is, not by how its name is
        spelt: the track's 8.3 name, a drive letter mapped onto its folder (as subst maps
        one; under Wine a link in the prefix's dosdevices) and a link into Program Files
        each lead tarvik-cli.exe to the copy in VirtualStore, which it resets, and the
        track in Program Files stays as it was. One call that names the track twice, or
        the track and its copy, resets and keeps the copy once."""
        if not RUNNER:
            self.skipTest("VirtualStore is Windows'")
        folder, real_folder, store_folder = self.game_in_program_files()
        offset = 600
        track = make_track(offset, offset + BLOCK + 30)
        raced = with_words(track, offset, [3900, 3950, 4000, 4050, 4100, 4150, 4200])
        real, copy = os.path.join(real_folder, "monza.trk"), os.path.join(store_folder, "monza.trk")
        self.write(real, track)
        windows = f"C:\\Program Files (x86)\\{folder}\\monza.trk"
        short = subprocess.run(RUNNER + ["winepath", "-s", windows], stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=60).stdout.decode().strip()
        self.assertTrue(short.startswith("C:\\") and "~" in short, short)
        dosdevices = os.path.join(self.wine_prefix(), "dosdevices")
        for letter in "lmnopqrstuvwxy":  # one that no other run has taken: the link takes it
            try:
                os.symlink(real_folder, os.path.join(dosdevices, letter + ":"))
            except FileExistsError:
                continue
            self.addCleanup(os.remove, os.path.join(dosdevices, letter + ":"))
            break
        else:
            self.fail(f"no free drive letter in {dosdevices}")
        linked = os.path.join(self.dir, "linked")
        os.symlink(real_folder, linked)
        wine = lambda path: "Z:" + path.replace("/", "\\")

        for how, names in [("long names", [windows]), ("8.3 names", [short]),
                           ("a drive mapped onto the game folder", [letter.upper() + ":\\monza.trk"]),
                           ("a link into Program Files", [wine(os.path.join(linked, "monza.trk"))]),
                           ("the 8.3 and the long name in one call", [short, windows]),
                           ("the track and its copy in one call", [windows, wine(copy)])]:
            with self.subTest(how):
                for old in os.listdir(store_folder):
                    os.remove(os.path.join(store_folder, old))
                self.write(copy, raced)
                code, out, err = self.run_cli("reset", "--backup", *names)
                self.assertEqual((code, err), (0, ""), out)
                self.assertEqual(out.count("the same file as"), len(names) - 1, out)
                self.assertEqual(self.read(copy), reset_bytes(raced, offset))
                self.assertEqual(sorted(self.names(store_folder)), ["monza.trk", "monza.trk.1.bak"])
                self.assertEqual(self.read(copy + ".1.bak"), raced)
                self.assertEqual(self.read(real), track, "the track in Program Files as it was")
                self.assertEqual(os.listdir(real_folder), ["monza.trk"])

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
                copies = sorted(n for n in self.names(folder) if n.endswith(".bak"))
                self.assertEqual(copies, sorted([f"{first}.1.bak", "other.trk.1.bak"]))
                self.assertEqual(self.read(os.path.join(folder, f"{first}.1.bak")), track)

                code, out, err = self.run_cli("undo", *operands)
                self.assertEqual((code, err), (0, ""), out)
                self.assertEqual(self.read(monza), track)
                self.assertEqual(self.read(other_path), other)
                self.assertEqual([n for n in self.names(folder) if n.endswith(".bak")], [])

    def test_a_native_run_waits_for_a_windows_program_that_holds_the_track(self):
        """The native tarvik-cli and the Windows programs under Wine (tarvik-cli.exe, the
        window) take one lock: a native reset waits while a Windows program holds the
        track, and goes on once it is gone. (The other way round, a Windows run waiting for
        a native one, is test_each_track_is_reported_when_it_is_done under Wine.)"""
        native = os.path.join(REPO, "build", "native", "tarvik-cli")
        holder = os.path.join(os.path.dirname(EXE), "tests", "hold_lock.exe")
        if not RUNNER or not os.path.exists(native) or not os.path.exists(holder):
            self.skipTest("needs the Windows build under Wine and the native build")
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        self.write(self.track, track)
        said = os.path.join(self.outputs, "held")
        with open(said, "wb") as out:
            hold = subprocess.Popen(RUNNER + [holder, self.track], stdout=out,
                                    stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        run = None
        try:
            for _ in range(600):
                if b"held" in self.read(said) or hold.poll() is not None:
                    break
                threading.Event().wait(0.05)
            self.assertIn(b"held", self.read(said))
            self.assertTrue(tool_lock.is_held(self.track))
            run = subprocess.Popen([native, "reset", self.track], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            threading.Event().wait(1.0)
            self.assertIsNone(run.poll(), "the native run waits")
            self.assertEqual(self.read(self.track), track)
        finally:
            hold.kill()
            hold.wait()
        self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(self.read(self.track), reset_bytes(track, offset))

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
                for name in self.names(self.dir):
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
                files = {name: self.read(os.path.join(self.dir, name)) for name in self.names(self.dir)}
                self.assertEqual(files, outcomes[said])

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

        def a_ghost_of_another_track():
            self.write(self.track, track)
            self.write(self.ghost, ghost_of(track, offset, ghost_block(), b"f" * 32))

        cases = [
            # setup, arguments, exit status, what standard error says (the dry run adds its tag)
            (deleted_track_with_a_copy, ["undo", "--backup", self.track], 0, ""),
            (numbers_used_up, ["reset", "--backup", self.track], 1,
             f"tarvik-cli: {self.track}: not reset: no backup copy could be made: the copy numbers are "
             f"used up ({self.track}.999999999.bak exists): remove old copies TRACK.N.bak"),
            (too_large_to_keep, ["undo", "--backup", self.track], 1,
             f"tarvik-cli: {self.track}: not undone: no backup copy could be made: the 1000001-byte file "
             f"is larger than a track can be (1000000 bytes): {DAMAGED}"),
            (lambda: self.write(long_track, track), ["reset", "--backup", long_track], 1,
             f"tarvik-cli: {long_track}: not reset: no backup copy could be made: the name "
             f"{os.path.basename(long_track)}.1.bak is too long for the file system: "
             "give the track a shorter name"),
            # the sizes and record words of a track too large to be one, with a copy to put back
            (too_large_to_keep, ["undo", self.track], 0, ""),
            (a_ghost_of_another_track, ["reset", self.track], 0, ""),
            (a_ghost_of_another_track, ["restore-ghost", "--force", self.track], 0, ""),
            (lambda: self.write(self.track, track), ["restore-ghost", self.track], 0, ""),
        ]
        # What a script reads of a dry run is what the run then gives.
        same = ["reason", "reason_code", "copy", "copy_used", "version_used", "size_before", "size_after",
                "ghost_state", "records_before", "records_after"]
        for setup, args, status, error in cases:
            with self.subTest(args=args[:2], setup=setup.__name__):
                for name in self.names(self.dir):
                    os.remove(os.path.join(self.dir, name))
                setup()
                files = self.snapshot()
                command, rest = args[0], args[1:]
                code, out, err = self.run_cli(command, "--dry-run", *rest)
                tag = " [dry run: nothing written]" if status else ""
                self.assertEqual((code, err), (status, error + tag + "\n" if error else ""), out)
                code, out, _ = self.run_cli(command, "--dry-run", "--json", *rest)
                [foretold] = json_lines(out)
                self.assertEqual(self.snapshot(), files, "a dry run writes nothing")
                code, out, err = self.run_cli(command, "--json", *rest)
                self.assertEqual((code, err), (status, error + "\n" if error else ""), out)
                [done] = json_lines(out)
                self.assertEqual({k: foretold[k] for k in same}, {k: done[k] for k in same})
                self.assertEqual(foretold["outcome"], {"done": "would"}.get(done["outcome"], done["outcome"]))
                if status:
                    self.assertEqual(self.snapshot(), files, "a refusal writes nothing")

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
            ("the copy to undo is no track", make_track(100, 100 + BLOCK), "undo",
             "the copy " + self.track + ".1.bak cannot be put back: the 1000001-byte file is larger "
             "than a track can be (1000000 bytes): move it away, since it is no copy of a track; undo "
             "then puts back the copy before it"),
        ]
        for name, data, command, message in cases:
            with self.subTest(name):
                if data is not None:
                    self.write(self.track, data)
                elif os.path.exists(self.track):
                    os.remove(self.track)
                if command == "undo":
                    self.write(self.track + ".1.bak", bytes(1000001))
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
                self.assertEqual(self.names(self.dir), ["monza.trk"])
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
                self.assertEqual(sorted(n for n in self.names(self.dir) if n.startswith(".")), [])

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

    def test_files_an_earlier_version_left_beside_the_track(self):
        """An earlier version kept a track's bytes in .tarvik-<12 letters>.tmp while it wrote
        the track, and a crash could leave that file. The track's next load keeps one that
        holds other bytes of the track as a version and says so once; removes an empty one
        and one that holds the track as it is; and leaves alone what is not the track's (no
        track, another track, a link planted there, another user's file, a name no run of the
        tool gave), never writing through it."""
        offset = 500
        track = make_track(offset, offset + BLOCK)
        earlier = with_words(track, offset, [5100, 5101, 5102, 5103, 5104, 5105, 5106])
        victim = os.path.join(self.dir, "victim.trk")
        other = make_track(offset, offset + BLOCK, seed=9)
        plain = os.path.join(self.dir, ".tarvik-a1b2c3d4e5f6.tmp")
        # twelve characters, but not of those the tool drew its names from
        odd = os.path.join(self.dir, ".tarvik-ab\ncd\tefghij.tmp")

        def theirs(path):
            self.write(path, earlier)
            os.chown(path, 65534, 65534)

        # where, what is planted, whether it stays, whether the load tells of a version kept
        rows = [(plain, "not a track", lambda left: self.write(left, b"left by a crash"), True, False),
                (plain, "another track's", lambda left: self.write(left, other), True, False),
                (plain, "a link to another track", lambda left: os.symlink(victim, left), True, False),
                (plain, "empty", lambda left: self.write(left, b""), False, False),
                (plain, "the track as it is", lambda left: self.write(left, track), False, False),
                (plain, "the track before a write", lambda left: self.write(left, earlier), False, True),
                (odd, "a name no run gave", lambda left: self.write(left, earlier), True, False)]
        if not RUNNER and os.geteuid() == 0:
            rows.append((plain, "another user's", theirs, True, False))
        for left, name, plant, stays, told in rows:
            with self.subTest(name):
                for path in (plain, odd, victim):
                    if os.path.lexists(path):
                        os.remove(path)
                self.write(victim, b"victim")
                self.write(self.track, track)
                plant(left)
                planted = os.readlink(left) if os.path.islink(left) else self.read(left)
                code, out, err = self.run_cli("reset", self.track)
                self.assertEqual(code, 0, err)
                self.assertEqual(self.read(self.track), reset_bytes(track, offset))
                self.assertEqual(self.read(victim), b"victim")
                self.assertEqual(os.path.lexists(left), stays)
                if stays:
                    self.assertEqual(os.readlink(left) if os.path.islink(left) else self.read(left),
                                     planted)
                self.assertEqual("kept as a version" in err, told, err)
                if told and not RUNNER:
                    kept = err.split("kept as a version in ")[1].strip()
                    self.assertEqual(self.read(kept), earlier)

    @native_only("strace follows the native program")
    def test_a_write_looks_for_one_name_that_is_not_there(self):
        """What a crash may have left beside a track is looked for by name, once: a reset of
        a track beside other files, with its ghost, asks for no name in the track's folder
        that is not there but its journal's, and makes the name of its new bytes once, with
        no look for it before (under Wine every look for a name that is not there reads the
        whole folder). A track with a name too long for the suffix looks for the hashed
        names instead."""
        if shutil.which("strace") is None:
            self.skipTest("no strace")
        offset = 400
        track = make_track(offset, offset + BLOCK)
        block = ghost_block()
        long_track = os.path.join(self.dir, "l" * 246 + ".trk")
        for i in range(50):
            self.write(os.path.join(self.dir, "other %02d.trk" % i), track)
        trace = os.path.join(self.outputs, "trace")
        for path, journal, fresh in [
                (self.track, self.track + ".tarvik-journal", self.track + ".tarvik-new"),
                (long_track, None, None)]:
            with self.subTest(name=os.path.basename(path)[:12]):
                ghost = path[:-4] + ".flg"
                self.write(path, track)
                self.write(ghost, ghost_of(track, offset, block))
                self.assertEqual(self.run_cli("reset", path)[0], 0)  # the lock file is made
                self.write(path, track)
                code = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=%file",
                                       EXE, "reset", path], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, timeout=60).returncode
                self.assertEqual(code, 0)
                calls = [line for line in self.read(trace).decode("latin-1").splitlines()
                         if '"' + self.dir + "/" in line]
                quoted = lambda line: line.split('"')[1]
                missing = sorted({quoted(line) for line in calls if "ENOENT" in line})
                made = [quoted(line) for line in calls if "O_EXCL" in line and "EEXIST" not in line]
                if journal is None:
                    stem = os.path.join(self.dir, ".tarvik-")
                    self.assertEqual(len(missing), 1, missing)
                    self.assertTrue(missing[0].startswith(stem) and missing[0].endswith(".journal"),
                                    missing)
                    self.assertEqual(made, [missing[0][:-len("journal")] + "new"])
                else:
                    self.assertEqual(missing, [journal])
                    self.assertEqual(made, [fresh])
                self.assertEqual(self.read(path), reset_bytes(track, offset, block))

    def test_files_of_others_at_the_tools_names_stop_the_write(self):
        """A lock file, a file of new bytes or a journal at the names the tool keeps beside a
        track that the tool cannot prove its own (a link, no regular file, another user's)
        is never used nor removed: the write, and its dry run, are refused with words that
        name it and its owner, and everything stays as it was. A journal that recovery can
        set aside does not stop the write."""
        if RUNNER or os.geteuid() != 0:
            self.skipTest("the files of another user are made by root, natively")
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        lock_file = os.path.join(self.dir, tool_lock.LOCK_FILE)
        fresh = self.track + ".tarvik-new"
        journal = self.track + ".tarvik-journal"

        def link(path):
            os.symlink(os.path.join(self.dir, "elsewhere"), path)
            os.lchown(path, 65534, 65534)

        def pipe(path):
            os.mkfifo(path)
            os.chown(path, 65534, 65534)

        def theirs(path):
            self.write(path, b"planted")
            os.chown(path, 65534, 65534)

        # the name, what is planted there, what the refusal says of it (None: written)
        rows = [
            (lock_file, link, "the lock file .tarvik-lock beside the track is a link (user nobody's)"),
            (lock_file, pipe, "the lock file .tarvik-lock beside the track is not a regular file "
                              "(user nobody's)"),
            (fresh, theirs, "monza.trk.tarvik-new beside the track belongs to user nobody"),
            (fresh, link, "monza.trk.tarvik-new beside the track is a link (user nobody's)"),
            (journal, link, None),
        ]
        for path, plant, said in rows:
            with self.subTest(name=os.path.basename(path), plant=plant.__name__):
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))
                self.write(self.track, track)
                plant(path)
                for dry in (["--dry-run"], []):
                    code, out, err = self.run_cli("reset", *dry, self.track)
                    if said is None:
                        self.assertEqual(code, 0, err)
                        continue
                    self.assertEqual(code, 1, err)
                    self.assertIn(said + ": ask its owner (or the folder's) to remove it", err)
                    self.assertEqual(self.read(self.track), track)
                    self.assertTrue(os.path.lexists(path))
                if said is None:
                    self.assertEqual(self.read(self.track), reset_bytes(track, offset))
                    self.assertFalse(os.path.lexists(path))
                    self.assertTrue(os.path.islink(path + ".set-aside"))

    def nobodys_track_in(self, prefix, mode):
        """A folder of the given mode holding monza.trk and a store, both the user nobody's:
        (the folder, the store, the track's path, its bytes)."""
        shared = tempfile.mkdtemp(prefix=prefix)
        self.addCleanup(shutil.rmtree, shared)
        os.chmod(shared, mode)
        state = os.path.join(shared, "state")
        os.mkdir(state)
        os.chown(state, 65534, 65534)
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        monza = os.path.join(shared, "monza.trk")
        self.write(monza, track)
        os.chown(monza, 65534, 65534)
        return shared, state, monza, track

    def test_a_journal_another_user_planted_is_never_applied(self):
        """In a folder open to everyone, another user plants a journal beside a player's
        track that they may not write: one that names another track and holds bytes the
        track never held, with the file's number and the check worked out as the tool
        does. The player's next look at the track leaves it as it is and names the journal,
        which stays where the sticky folder keeps it; a write then says whose it is. (Root
        plants, the user nobody plays.)"""
        if RUNNER or os.geteuid() != 0:
            self.skipTest("another user's run is made as the user nobody, natively")
        shared, state, monza, track = self.nobodys_track_in("tarvik-cli-sticky-", 0o1777)
        os.chmod(monza, 0o644)
        journal = monza + ".tarvik-journal"
        self.write(journal, journal_of(b"hill.trk", os.stat(monza).st_ino,
                                       b"#!/bin/sh\necho planted\n", track))
        before = self.read(journal)

        def as_nobody(*args):
            out_path = os.path.join(shared, "out")
            with open(out_path, "wb") as out:
                code = subprocess.run(
                    ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", EXE] + list(args),
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=out,
                    env=dict(os.environ, XDG_STATE_HOME=state, HOME=shared), timeout=60).returncode
            return code, self.read(out_path).decode("latin-1")

        code, err = as_nobody("info", monza)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read(monza), track)
        self.assertIn("the journal monza.trk.tarvik-journal beside it is not of its last write "
                      "(it belongs to user root) and was not applied; it stays where it is", err)
        self.assertEqual(self.read(journal), before)
        code, err = as_nobody("reset", monza)
        self.assertEqual(code, 1, err)
        self.assertIn("monza.trk.tarvik-journal beside the track belongs to user root", err)
        self.assertEqual(self.read(monza), track)

    def test_a_lock_another_user_holds_is_told_as_theirs(self):
        """Another user takes the track's lock (a read lock is enough, and needs only read
        access to .tarvik-lock): as a record lock of a process, which Linux names, or as a
        lock of an open file, which Linux ties to no process, so that the tool can tell only
        that none of its user's processes holds it. The write waits, then says whose the
        lock is rather than naming the game's track editor. (Root holds, nobody writes.)"""
        if RUNNER or os.geteuid() != 0:
            self.skipTest("another user's lock is taken by root, natively")
        shared, state, monza, track = self.nobodys_track_in("tarvik-cli-locked-", 0o755)
        lock_file = os.path.join(shared, tool_lock.LOCK_FILE)
        self.write(lock_file, b"")
        os.chmod(lock_file, 0o666)
        where = tool_lock.lock_offset(b"monza.trk")
        F_OFD_SETLK = 37

        def of_a_process(fd):
            fcntl.lockf(fd, fcntl.LOCK_SH, 1, where)

        def of_an_open_file(fd):
            fcntl.fcntl(fd, F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_RDLCK, 0, where, 1, 0))

        rows = [(of_a_process, f"a process of user root ({os.getpid()})"),
                (of_an_open_file, "a process of another user")]
        for take, holder in rows:
            with self.subTest(take.__name__):
                fd = os.open(lock_file, os.O_RDONLY)
                try:
                    take(fd)
                    out_path = os.path.join(shared, "err")
                    with open(out_path, "wb") as err:
                        code = subprocess.run(
                            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", EXE,
                             "reset", monza], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=err, env=dict(os.environ, XDG_STATE_HOME=state, HOME=shared),
                            timeout=60).returncode
                finally:
                    os.close(fd)
                said = self.read(out_path).decode()
                self.assertEqual(code, 1, said)
                self.assertIn("not reset: its lock (.tarvik-lock beside it) is held by " + holder +
                              ": ask that user to end it, and try again", said)
                self.assertEqual(self.read(monza), track)

    def test_a_track_with_a_long_name_is_written(self):
        long_track = os.path.join(self.dir, "t" * 246 + ".trk")
        offset = 256
        track = make_track(offset, offset + BLOCK + 5)
        self.write(long_track, track)
        code, _, err = self.run_cli("reset", long_track)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read(long_track), reset_bytes(track, offset))
        self.assertEqual(self.names(self.dir), [os.path.basename(long_track)])
        # Its folder in the store is named by the track's name cut at a character's
        # boundary: here "ü" is where the cut falls.
        accented = os.path.join(self.dir, "t" * 119 + "ü.trk")
        self.write(accented, track)
        code, _, err = self.run_cli("reset", accented)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read(accented), reset_bytes(track, offset))
        self.assertEqual(len(self.history(accented)["versions"]), 1)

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
        self.assertEqual(sorted(n for n in self.names(self.dir) if n.startswith(".")), [])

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
        self.assertIn("not reset: the disk is full: free some space on the disk and try again", out)
        self.assertIn("unchanged", out)
        self.assertEqual([n for n in out.split("unchanged\n")[1].split() if n != LOCK_FILE],
                         ["err", "t.trk"], "no temporary file")

    # -- the store of versions ---------------------------------------------------------------

    def store(self):
        """The store of versions of the program under test, natively and under Wine: the
        test's own, in its XDG_STATE_HOME."""
        return os.path.join(self.state, "tarvik", "versions")

    def store_folder(self, track):
        """The folder of the track's versions in the store (its track.txt names the track),
        or None."""
        store, name = self.store(), os.path.basename(track)
        tail = "/" + os.path.basename(os.path.dirname(track)).lower() + "/" + name.lower()
        for folder in os.listdir(store) if os.path.isdir(store) else []:
            kept = os.path.join(store, folder, "track.txt")
            if folder.startswith(name + "-") and os.path.isfile(kept):
                path = self.read(kept).decode("utf-8", "replace").strip().replace("\\", "/")
                if path.lower().endswith(tail):
                    return os.path.join(store, folder)
        return None

    def kept_as(self, track, data):
        """The name of the version of the track that holds exactly these bytes."""
        folder = self.store_folder(track)
        names = [name[:-4] for name in os.listdir(folder)
                 if re.fullmatch(r"[0-9a-f]{16}\.trk", name) and self.read(os.path.join(folder, name)) == data]
        self.assertEqual(len(names), 1, "one version holds these bytes")
        return names[0]

    def history(self, track):
        """history --json of one track, as its object."""
        code, out, err = self.run_cli("history", "--json", track)
        self.assertEqual((code, err), (0, ""), out)
        return json_lines(out)[0]

    def test_every_write_keeps_a_version_that_history_lists_and_restore_puts_back(self):
        offset = 500
        track = make_track(offset, offset + BLOCK + 20)
        raced = track[:offset] + with_words(track[offset:], 0, [4123, 5210, 6000, 1, 2, 3, 65535])
        block = ghost_block()
        self.write(self.track, raced)
        self.put_ghost(ghost_of(track, offset, block))
        T = self.track
        code, out, err = self.run_cli("history", T)
        self.assertEqual((code, out, err), (0, f"{T}: no versions kept\n", ""))

        # A reset, the game's records of a race, a ghost restore: two versions, newest first.
        started = int(time.time())
        self.assertEqual(self.run_cli("reset", T)[0], 0)
        reset = self.read(T)
        raced_again = reset[:offset] + with_words(reset[offset:], 0, [3999, 4888, 6000, 6000, 6000, 6000, 5100])
        self.write(T, raced_again)
        self.assertEqual(self.run_cli("restore-ghost", T)[0], 0)
        ghosted = self.read(T)
        first, second = self.kept_as(T, raced), self.kept_as(T, raced_again)
        shown = self.history(T)
        self.assertEqual(list(shown), HISTORY_KEYS)
        self.assertEqual((shown["track"], shown["current_version"], shown["error"]), (T, None, None))
        self.assertEqual(shown["store"].replace("\\", "/").rstrip("/").split("/")[-1],
                         os.path.basename(self.store_folder(T)))
        versions = shown["versions"]
        self.assertEqual([list(v) for v in versions], [VERSION_KEYS] * 2)
        self.assertEqual([(v["version"], v["size"], v["records_state"], v["records"], v["then"], v["from"],
                           v["error"]) for v in versions],
                         [(second, len(raced_again), "holds_records", [3999, 4888, 6000, 6000, 6000, 6000, 5100],
                           "ghost", "tarvik-cli", None),
                          (first, len(raced), "holds_records", [4123, 5210, 6000, 1, 2, 3, 65535],
                           "reset", "tarvik-cli", None)])
        for version in versions:
            kept = calendar.timegm(time.strptime(version["kept_utc"], "%Y-%m-%dT%H:%M:%SZ"))
            self.assertLessEqual(abs(kept - started), 60, version)
            self.assertEqual(version["kept"], local_text(kept))
        code, out, err = self.run_cli("history", T)
        self.assertEqual((code, err), (0, ""))
        lines = out.splitlines()
        self.assertEqual(lines[0], f"{T}: 2 versions, the newest first; the track holds none of them now")
        self.assertEqual(cells(lines[1]), ["VERSION", "KEPT", "SIZE", "RECORDS", "THEN", "FROM"])
        self.assertEqual([cells(line) for line in lines[2:]],
                         [[second[:8], versions[0]["kept"], str(len(raced_again)), "holds records", "ghost",
                           "tarvik-cli"],
                          [first[:8], versions[1]["kept"], str(len(raced)), "holds records", "reset",
                           "tarvik-cli"]])

        # newest: the track before the tool's last write; the track as it was is kept too.
        code, out, err = self.run_cli("restore", "--to", "newest", "--dry-run", T)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.splitlines(), [
            f"{T}: would put back version {second} (kept {versions[0]['kept']}, then ghost from tarvik-cli, "
            f"{len(raced_again)} bytes) [dry run: nothing written]",
            "  records before: " + " ".join(str(w) for w in struct.unpack_from("<7H", ghosted, offset)),
            "  records after: 3999 4888 6000 6000 6000 6000 5100",
            f"  size: {len(ghosted)} -> {len(raced_again)} bytes"])
        self.assertEqual(self.read(T), ghosted)
        code, out, err = self.run_cli("restore", "--to", "newest", "--json", T)
        self.assertEqual((code, err), (0, ""))
        done = json_lines(out)[0]
        self.assertEqual(list(done), WRITE_KEYS)
        self.assertEqual((done["outcome"], done["version_used"], done["reason_code"], done["size_before"],
                          done["size_after"]), ("done", second, None, len(ghosted), len(raced_again)))
        third = self.kept_as(T, ghosted)
        self.assertTrue(done["message"].endswith(f"; the track as it was is version {third}"), done["message"])
        self.assertEqual(self.read(T), raced_again)
        shown = self.history(T)
        self.assertEqual(shown["current_version"], second)
        self.assertEqual([(v["version"], v["then"]) for v in shown["versions"]],
                         [(third, "restore"), (second, "ghost"), (first, "reset")])

        # The start of a name; a version the track holds already is left as it is; first;
        # newest, the track before the last write, again.
        cases = [
            (["--to", first[:4].upper()], 0, f"{T}: put back version {first} ", "", raced),
            (["--to", first[:6]], 0, f"{T}: it holds version {first} already; nothing written\n", "", raced),
            (["--to", "first"], 0, f"{T}: it holds version {first} already; nothing written\n", "", raced),
            (["--to", "newest"], 0, f"{T}: put back version {second} ", "", raced_again),
            (["--to", "ffff0000ffff"], 0,
             f"{T}: skipped: no version of it begins with ffff0000ffff: {NO_VERSION}\n", "", raced_again),
        ]
        for args, status, said, error, holds in cases:
            with self.subTest(args=args):
                code, out, err = self.run_cli("restore", *args, T)
                self.assertEqual((code, err), (status, error))
                self.assertTrue(out.startswith(said), out)
                self.assertEqual(self.read(T), holds)

        # Through a folder, a track without that version is skipped; a deleted track comes back.
        other = os.path.join(self.dir, "other.trk")
        self.write(other, track)
        os.remove(T)
        code, out, err = self.run_cli("history", T)
        self.assertTrue(out.startswith(f"{T}: 3 versions, the newest first; the track is not there\n"), out)
        code, out, err = self.run_cli("restore", "--to", first[:8], T, self.dir)
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.startswith(f"{T}: put back version {first} "), out)
        self.assertEqual(out.splitlines()[1:], [
            f"{other}: skipped: no versions of it are kept: {NO_VERSION}",
            "2 tracks: 1 put back, 1 skipped (no such version)"])
        self.assertEqual((self.read(T), self.read(other)), (raced, track))
        code, out, err = self.run_cli("restore", "--to", first[:8], other)
        self.assertEqual((code, err), (0, ""), "named on its own, it is skipped too")
        self.assertEqual(out, f"{other}: skipped: no versions of it are kept: {NO_VERSION}\n")

    def test_the_store_is_the_players_alone(self):
        """A track only its player may read (0600 in a 0700 folder): its versions, log and
        track.txt are 0600 in folders of 0700, whatever the umask, from the native tarvik-cli
        and from tarvik-cli.exe under Wine alike; a folder of the store that is there
        already is left as it is."""
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        os.chmod(self.dir, 0o700)
        self.write(self.track, track)
        os.chmod(self.track, 0o600)
        os.makedirs(self.state, exist_ok=True)
        os.chmod(self.state, 0o755)
        self.assertEqual(self.run_cli("reset", self.track)[0], 0)
        tool = os.path.join(self.state, "tarvik")
        modes = {os.path.relpath(os.path.join(root, name), tool): stat.S_IMODE(os.stat(os.path.join(root, name)).st_mode)
                 for root, folders, files in os.walk(tool) for name in folders + files}
        modes["."] = stat.S_IMODE(os.stat(tool).st_mode)
        folder = os.path.relpath(self.store_folder(self.track), tool)
        self.assertEqual({name for name in modes if os.path.dirname(name) == folder},
                         {os.path.join(folder, name) for name in ("track.txt", "log.txt", self.kept_as(self.track, track) + ".trk")})
        self.assertEqual({name: mode for name, mode in modes.items() if mode != (0o700 if os.path.isdir(os.path.join(tool, name)) else 0o600)}, {})
        self.assertEqual(stat.S_IMODE(os.stat(self.state).st_mode), 0o755, "XDG_STATE_HOME as it was")

        # A store that an earlier build left open to others is closed by the next prune,
        # which closes every folder and version beneath it.
        for folder in (tool, self.store()):
            os.chmod(folder, 0o755)
        self.assertEqual(self.run_cli("prune")[0], 0)
        self.assertEqual([stat.S_IMODE(os.stat(folder).st_mode) for folder in (tool, self.store())], [0o700] * 2)

    def test_one_store_for_the_windows_programs_and_the_native_tarvik_cli(self):
        """Under Wine, tarvik-cli.exe and the native tarvik-cli keep one history of a track:
        a write of either is in the other's history and restore, and first and newest are
        the same versions for both, however Windows spells the track (through Z:, or as C:
        of the prefix, which is <prefix>/drive_c)."""
        native = os.path.join(REPO, "build", "native", "tarvik-cli")
        if not RUNNER or not os.path.exists(native):
            self.skipTest("needs the Windows build under Wine and the native build")
        offset = 400
        track = make_track(offset, offset + BLOCK + 12)
        raced = track[:offset] + with_words(track[offset:], 0, [4001, 4002, 4003, 4004, 4005, 4006, 4007])
        # A folder named apart from the test's own, so that store_folder tells the two apart.
        in_prefix = os.path.join(self.wine_prefix(), "drive_c", os.path.basename(self.dir) + "-c")
        os.makedirs(in_prefix)
        self.addCleanup(shutil.rmtree, in_prefix, True)
        rows = [("through Z:", self.track, "Z:" + self.track.replace("/", "\\")),
                ("C: of the prefix", os.path.join(in_prefix, "monza.trk"),
                 "C:\\" + os.path.basename(in_prefix) + "\\monza.trk")]

        def run(which, *args):
            if which == "native":
                done = subprocess.run([native, *args], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")
            return self.run_cli(*args)

        for name, path, windows in rows:
            with self.subTest(name):
                spelled = {"native": path, "wine": windows}
                for writer, reader in (("wine", "native"), ("native", "wine")):
                    # The game saved new records; one front end resets, the other sees the
                    # version and puts it back.
                    self.write(path, raced)
                    self.assertEqual(run(writer, "reset", spelled[writer])[0], 0)
                    code, out, err = run(reader, "history", "--json", spelled[reader])
                    self.assertEqual((code, err), (0, ""))
                    shown = json_lines(out)[0]
                    self.assertEqual(shown["versions"][0]["version"], self.kept_as(path, raced))
                    self.assertEqual(shown["versions"][0]["then"], "reset")
                    code, out, err = run(reader, "restore", "--to", "newest", spelled[reader])
                    self.assertEqual((code, err), (0, ""), out)
                    self.assertEqual(self.read(path), raced)
                self.assertEqual(run("native", "reset", path)[0], 0)
                firsts = set()
                for which in ("native", "wine"):
                    code, out, err = run(which, "restore", "--to", "first", "--dry-run", "--json", spelled[which])
                    self.assertEqual((code, err), (0, ""))
                    firsts.add(json_lines(out)[0]["version_used"])
                self.assertEqual(firsts, {self.kept_as(path, raced)}, "the track before the first reset")
                kept = {self.read(os.path.join(self.store(), folder, "track.txt"))
                        for folder in os.listdir(self.store()) if folder.startswith("monza.trk-")}
                self.assertEqual(kept, {os.fsencode(os.path.realpath(row[1])) + b"\n"
                                        for row in rows[:rows.index((name, path, windows)) + 1]},
                                 "one folder for each track, named by its Unix real path")

    def test_the_versions_that_1_2_0_kept_under_wine_come_into_the_one_store(self):
        """1.2.0 kept the Windows programs' versions in the prefix's local application data,
        each track's folder naming it by its Windows path. The next run brings each folder
        whole into the one store, under the name its track has there, so that history,
        restore and Ctrl+Z reach them; a track that has a folder in the store already keeps
        that one, and the earlier folder stays where it was."""
        native = os.path.join(REPO, "build", "native", "tarvik-cli")
        if not RUNNER or not os.path.exists(native):
            self.skipTest("needs the Windows build under Wine and the native build")
        earlier = os.path.join(self.wine_prefix(), "drive_c", "users", getpass.getuser(), "AppData", "Local",
                               "Tarvik", "versions")
        self.assertFalse(os.path.exists(earlier), "no other test leaves an earlier store")
        self.addCleanup(shutil.rmtree, os.path.dirname(earlier), True)
        offset = 300
        tracks = {name: os.path.join(self.dir, name + ".trk") for name in ("brought", "kept")}
        elsewhere = tempfile.mkdtemp(prefix="tarvik-cli-earlier-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        for seed, (name, path) in enumerate(tracks.items()):
            self.write(path, make_track(offset, offset + BLOCK + 5, seed=seed))
            # A folder as 1.2.0 made it: made here by the native tool, then moved into the
            # prefix with track.txt as the Windows programs wrote it.
            done = subprocess.run([native, "reset", path], env=dict(os.environ, XDG_STATE_HOME=elsewhere),
                                  capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
        # The store has its own folder of the second track already.
        self.write(tracks["kept"], make_track(offset, offset + BLOCK + 5, seed=9))
        done = subprocess.run([native, "reset", tracks["kept"]], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        ours = self.kept_as(tracks["kept"], make_track(offset, offset + BLOCK + 5, seed=9))
        made = os.path.join(elsewhere, "tarvik", "versions")
        os.makedirs(earlier)
        for folder in [f for f in os.listdir(made) if os.path.isdir(os.path.join(made, f))]:
            shutil.move(os.path.join(made, folder), os.path.join(earlier, "old-" + folder))
            kept = os.path.join(earlier, "old-" + folder, "track.txt")
            self.write(kept, b"\\\\?\\Z:" + self.read(kept).replace(b"/", b"\\"))

        code, out, err = self.run_cli("history", "--json", *tracks.values())
        self.assertEqual((code, err), (0, "2 tracks: 2 shown\n"))
        shown = {os.path.basename(line["track"])[:-4]: [v["version"] for v in line["versions"]]
                 for line in json_lines(out)}
        self.assertEqual(shown, {"brought": [self.kept_as(tracks["brought"], make_track(offset, offset + BLOCK + 5, seed=0))],
                                 "kept": [ours]})
        self.assertEqual(self.read(os.path.join(self.store_folder(tracks["brought"]), "track.txt")),
                         os.fsencode(os.path.realpath(tracks["brought"])) + b"\n")
        left = [name for name in os.listdir(earlier) if os.path.isdir(os.path.join(earlier, name))]
        self.assertEqual(len(left), 1, left)
        self.assertTrue(left[0].startswith("old-kept.trk-"), "the track the store knew keeps its earlier folder")
        code, out, err = self.run_cli("restore", "--to", "first", tracks["brought"])
        self.assertEqual((code, err), (0, ""), out)
        self.assertEqual(self.read(tracks["brought"]), make_track(offset, offset + BLOCK + 5, seed=0))

    def test_the_store_as_a_crash_or_a_hand_left_it(self):
        """A log line torn by a crash, a version whose line never came, a damaged version and
        the start of two versions' names: history and restore say what is there, and write
        only what they are sure of."""
        offset = 300
        track = make_track(offset, offset + BLOCK + 9)
        T = self.track

        def reset_of(words):
            data = self.read(T)
            self.write(T, data[:offset] + with_words(data[offset:], 0, words))
            self.assertEqual(self.run_cli("reset", "--no-ghost", T)[0], 0)
            return data[:offset] + with_words(data[offset:], 0, words)

        def fresh():
            self.write(T, track)
            folder = self.store_folder(T)
            if folder:
                shutil.rmtree(folder)

        # A torn last line: the next write's line is whole, and both versions have their times.
        fresh()
        one = reset_of([1000, 1001, 1002, 1003, 1004, 1005, 1006])
        folder = self.store_folder(T)
        with open(os.path.join(folder, "log.txt"), "ab") as log:
            log.write(utc_text(time.time()).encode() + b"\treset\tF")
        two = reset_of([2000, 2001, 2002, 2003, 2004, 2005, 2006])
        named_one, named_two = self.kept_as(T, one), self.kept_as(T, two)
        shown = self.history(T)
        self.assertEqual([(v["version"], v["then"], v["kept"] is not None) for v in shown["versions"]],
                         [(named_two, "reset", True), (named_one, "reset", True)])

        # A version whose log line was lost (a crash between its keeping and the write's end):
        # its file tells when it was kept, the newest, and what followed is not known.
        lost = reset_of([3000] * 7)
        named_lost = self.kept_as(T, lost)
        log = self.read(os.path.join(folder, "log.txt")).decode().splitlines(keepends=True)
        self.write(os.path.join(folder, "log.txt"),
                   "".join(line for line in log if f"\t{named_lost}\t" not in line).encode())
        filed = local_text(int(os.stat(os.path.join(folder, named_lost + ".trk")).st_mtime))
        code, out, err = self.run_cli("history", T)
        self.assertEqual(cells(out.splitlines()[2]),
                         [named_lost[:8], filed, str(len(lost)), "holds records", "-", "-"])
        self.assertEqual((self.history(T)["versions"][0]["kept"], self.history(T)["versions"][0]["then"]),
                         (filed, None))
        code, out, err = self.run_cli("restore", "--to", "newest", T)
        self.assertEqual((code, err), (0, ""))
        self.assertIn(f"put back version {named_lost} (kept {filed}, {len(lost)} bytes)", out)
        self.assertEqual(self.read(T), lost)

        # A version whose bytes are not those its name says is shown so and never put back.
        before = self.read(T)
        self.write(os.path.join(folder, named_one + ".trk"), one[:-1] + b"?")
        code, out, err = self.run_cli("history", T)
        row = [line for line in out.splitlines() if line.startswith(named_one[:8])][0]
        self.assertEqual(cells(row)[3], "damaged")
        self.assertEqual([v["error"] for v in self.history(T)["versions"] if v["version"] == named_one],
                         ["its bytes are not those its name says"])
        code, out, err = self.run_cli("restore", "--to", named_one, T)
        self.assertEqual((code, out), (1, ""))
        self.assertEqual(err, f"tarvik-cli: {T}: not restored: version {named_one} cannot be read, or its "
                              "bytes are not those its name says: put back another version (tarvik-cli history "
                              "TRACK lists them)\n")
        self.assertEqual(self.read(T), before)

        # The start of two names is refused, naming both; one digit more tells them apart.
        twin = named_two[:4] + ("0" if named_two[4] != "0" else "1") + "f" * 11
        self.write(os.path.join(folder, twin + ".trk"), b"a file of that name")
        prefix = named_two[:4]
        code, out, err = self.run_cli("restore", "--to", prefix, "--json", T)
        self.assertEqual(code, 1)
        refused = json_lines(out)[0]
        self.assertEqual((refused["outcome"], refused["reason_code"]), ("failed", "ambiguous_version"))
        self.assertIn(f"not restored: {prefix} begins 2 versions (", refused["reason"])
        self.assertIn(named_two, refused["reason"])
        self.assertIn(twin, refused["reason"])
        self.assertTrue(refused["reason"].endswith("): give more digits of the version's name"), refused["reason"])
        self.assertEqual(self.read(T), before)
        code, out, err = self.run_cli("restore", "--to", named_two[:5], T)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read(T), two)
        self.assertIn(named_two[:8] + "  ", self.run_cli("history", T)[1])

    def test_the_track_before_every_write_stays_within_reach(self):
        """Whatever became of the store since (emptied, the version the track holds removed
        or damaged, its log emptied), a write keeps the track as it is unless the store
        holds those very bytes, and restore --to newest puts back the track before the last
        write; a log that cannot be written refuses the write."""
        offset = 300
        original = make_track(offset, offset + BLOCK + 12)
        T = self.track

        def ok(*args):
            code, out, err = self.run_cli(*args, T)
            self.assertEqual(code, 0, f"{args}: {out}{err}")

        def version_file(data):
            return os.path.join(self.store_folder(T), self.kept_as(T, data) + ".trk")

        def emptied_then_undone():
            ok("reset", "--backup")
            shutil.rmtree(self.store_folder(T))  # as the README says to clear it
            ok("undo")

        def put_back_and_then(what):
            ok("reset")
            ok("restore", "--to", "newest")
            what(version_file(original))

        # what happened before the write, the write
        rows = [
            ("the store emptied, then an undo", emptied_then_undone, ["reset"]),
            ("the version it holds removed", lambda: put_back_and_then(os.remove), ["reset"]),
            ("the version it holds damaged",
             lambda: put_back_and_then(lambda path: self.write(path, original[:-1] + b"?")), ["reset"]),
            ("a reset, then a ghost restore", lambda: ok("reset"), ["restore-ghost"]),
        ]
        for name, happened, write in rows:
            with self.subTest(name):
                self.write(T, original)
                self.put_ghost(ghost_of(original, offset, ghost_block()))
                if self.store_folder(T):
                    shutil.rmtree(self.store_folder(T))
                happened()
                before = self.read(T)
                ok(*write)
                self.assertEqual(self.read(version_file(before)), before, "kept whole")
                ok("restore", "--to", "newest")
                self.assertEqual(self.read(T), before, "the track before the last write")

        # The log emptied: the versions' own files still tell the newest and the first.
        self.write(T, original)
        shutil.rmtree(self.store_folder(T))
        ok("reset")
        reset = self.read(T)
        ok("restore-ghost")
        log = os.path.join(self.store_folder(T), "log.txt")
        self.write(log, b"")
        ok("restore", "--to", "newest")
        self.assertEqual(self.read(T), reset, "newest")
        ok("restore", "--to", "first")
        self.assertEqual(self.read(T), original, "first")

        # A log that cannot take the write's line refuses the write, as a store does.
        files = self.snapshot()
        os.chmod(log, 0o444)
        code, out, err = self.run_cli("reset", "--json", T)
        os.chmod(log, 0o644)
        self.assertEqual((code, json_lines(out)[0]["reason_code"]), (1, "version_not_kept"), err)
        self.assertRegex(err, f"^tarvik-cli: {re.escape(T)}: not reset: the track as it is could not be kept as "
                              r"a version in .+ \(its log .+log\.txt: read-only\): ")
        self.assertEqual(self.snapshot(), files, "nothing written")

    def test_a_write_whose_version_cannot_be_kept_writes_nothing(self):
        """A store that is a file, a track's folder in the store that is a file, a store on a
        full disk: every writing command is refused with its reason, and the track, its ghost
        and its copies stay as they were."""
        offset = 400
        track = make_track(offset, offset + BLOCK + 15)
        block = ghost_block()
        T, copy = self.track, self.track + ".1.bak"
        blocked = os.path.join(self.dir, "not-a-folder")

        def store_is_a_file():
            self.write(blocked, b"a file where the store would be")
            return {"XDG_STATE_HOME": blocked}, os.path.join(blocked, "tarvik", "versions"), blocked

        def the_tracks_folder_is_a_file():
            self.write(T, track)
            self.assertEqual(self.run_cli("reset", T)[0], 0)
            folder = self.store_folder(T)
            shutil.rmtree(folder)
            self.write(folder, b"a file where the track's versions would be")
            return {}, self.store(), folder

        rows = [("the store is a file", store_is_a_file), ("the track's folder is a file", the_tracks_folder_is_a_file)]
        for name, setup in rows:
            with self.subTest(name):
                env, store, in_the_way = setup()
                self.write(T, track)
                self.put_ghost(ghost_of(track, offset, block))
                self.write(copy, make_track(8, 30, seed=9))  # an older copy
                files = self.snapshot()
                for args, not_done in ((["reset"], "not reset"), (["reset", "--backup"], "not reset"),
                                       (["restore-ghost"], "no ghost restored"), (["undo"], "not undone")):
                    code, out, err = self.run_cli(*args, "--json", T, env=env)
                    self.assertEqual(code, 1, err)
                    refused = json_lines(out)[0]
                    self.assertEqual((refused["outcome"], refused["reason_code"]), ("failed", "version_not_kept"))
                    self.assertRegex(err, f"^tarvik-cli: {re.escape(T)}: {not_done}: the track as it is could not "
                                          f"be kept as a version in .+ \\(.+\\): {re.escape(NOT_KEPT)}\n$")
                    if not RUNNER:
                        self.assertIn(f" in {store} (", err)
                    self.assertEqual(self.snapshot(), files, f"{args}: nothing written")
                os.remove(in_the_way)

    @native_only("Wine's server, outside the test's mounts, would not see the small disk")
    def test_a_store_on_a_full_disk_keeps_the_track_as_it_was(self):
        offset = 30000
        track = make_track(offset, offset + BLOCK + 8000)
        self.write(self.track, track)
        disk = os.path.join(self.dir, "disk")
        os.mkdir(disk)
        # A store with room for less than one version, in a mount of this test's own.
        script = """
            mount -t tmpfs -o size=16k tmpfs "$1" || exit 99
            XDG_STATE_HOME="$1" "$3" reset "$2"
            echo "status=$?"
        """
        done = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", disk, self.track, EXE],
                              capture_output=True, timeout=60)
        if done.returncode == 99 or b"unshare" in done.stderr:
            self.skipTest("no private mounts here: " + done.stderr.decode())
        self.assertIn("status=1", done.stdout.decode())
        self.assertEqual(done.stderr.decode(), f"tarvik-cli: {self.track}: not reset: the track as it is could "
                                               f"not be kept as a version in {disk}/tarvik/versions (the disk is "
                                               f"full): {NOT_KEPT}\n")
        self.assertEqual(self.read(self.track), track)
        self.assertEqual(sorted(self.names(self.dir)), ["disk", "monza.trk"], "no temporary file")


    def test_prune_keeps_the_bounds_and_so_does_a_call_that_wrote(self):
        """The store's bounds from the command line: versions of given ages and sizes over
        256 MB in all (sparse files, which take no room), what prune --dry-run names, what
        the end of a writing call removes, and what stays."""
        store = self.store()
        if RUNNER and os.path.isdir(store):
            # The prefix's store holds other tests' versions: this test wants its own.
            aside = f"{store}.aside-{os.getpid()}"
            os.rename(store, aside)
            self.addCleanup(os.rename, aside, store)
            self.addCleanup(shutil.rmtree, store, True)
        MB = 1024 * 1024
        # track, the ages in days of its versions (one a day, oldest first), their size:
        # 60 of 3 MB and 55 of 1.5 MB, 262.5 MB. Outside the rules (the last 50 of a track,
        # the newest of each of the last 30 days, the first ever) are a50 to a58 and b96 to
        # b99; the oldest of them go first until the store is within 256 MB: b99 to b96,
        # then a58.
        layout = [("a", range(59, -1, -1), 3 * MB), ("b", range(100, 45, -1), 3 * MB // 2)]
        gone = ["b99", "b98", "b97", "b96", "a58"]
        now = int(time.time())
        kept = {}  # name of the version file -> "a58"
        folders = {}
        for letter, ages, size in layout:
            track = os.path.join(self.dir, f"{letter}.trk")
            self.write(track, make_track(300, 300 + BLOCK + 10, seed=ord(letter)))
            self.assertEqual(self.run_cli("reset", track)[0], 0)
            folder = folders[letter] = self.store_folder(track)
            for name in os.listdir(folder):
                if name != "track.txt":
                    os.remove(os.path.join(folder, name))
            lines = []
            for age in ages:
                name = f"{ord(letter):02x}{age:014x}"
                with open(os.path.join(folder, name + ".trk"), "wb") as f:
                    f.truncate(size)
                # Its file was written when it was kept.
                os.utime(os.path.join(folder, name + ".trk"), (now - age * 86400,) * 2)
                kept[name + ".trk"] = f"{letter}{age}"
                lines.append(f"{utc_text(now - age * 86400)}\treset\twindow\t{size}\t{name}\t-\t-\n")
            self.write(os.path.join(folder, "log.txt"), "".join(lines).encode())

        def present():
            return {kept[name] for letter in folders for name in os.listdir(folders[letter]) if name in kept}

        everything = set(kept.values())
        code, out, err = self.run_cli("prune", "--dry-run")
        self.assertEqual((code, err), (0, ""))
        lines = out.replace("\\", "/").splitlines()
        self.assertEqual(len(lines), len(gone) + 1, out)
        for line, name in zip(lines, gone):
            size = "3 MB" if name[0] == "a" else "1.5 MB"
            self.assertRegex(line, rf"^would remove {name[0]}\.trk-[0-9a-f]{{8}}/[0-9a-f]{{16}}\.trk "
                                   rf"\(kept {re.escape(local_text(now - int(name[1:]) * 86400))}, {size}\)$")
            self.assertEqual(kept[line.split("/")[1].split(" ")[0]], name)
        self.assertTrue(lines[-1].endswith(": 115 versions of 2 tracks, 262.5 MB; would remove 5 (9 MB), "
                                           "253.5 MB left, within its bound of 256 MB [dry run: nothing removed]"),
                        lines[-1])
        self.assertEqual(present(), everything)

        # A call that wrote keeps the bounds at its end once an hour (the store notes when
        # they were last kept); a dry run does not, nor a call within the hour.
        stamp = os.path.join(store, "pruned.txt")
        self.assertRegex(self.read(stamp).decode(), r"^\d+\n$", "the first resets kept the bounds")
        self.write(stamp, f"{now}\n".encode())
        other, another = os.path.join(self.dir, "other.trk"), os.path.join(self.dir, "another.trk")
        self.write(other, make_track(300, 300 + BLOCK + 10, seed=7))
        self.write(another, make_track(300, 300 + BLOCK + 10, seed=8))
        self.assertEqual(self.run_cli("reset", "--dry-run", other)[0], 0)
        self.assertEqual(present(), everything)
        self.write(stamp, f"{now - 3600}\n".encode())
        self.assertEqual(self.run_cli("reset", "--dry-run", other)[0], 0)
        self.assertEqual(present(), everything)
        self.write(stamp, f"{now}\n".encode())
        self.assertEqual(self.run_cli("reset", other)[0], 0)
        self.assertEqual(present(), everything, "within the hour")
        self.write(stamp, f"{now - 3600}\n".encode())
        code, out, err = self.run_cli("reset", another)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, f"{another}: records reset\n", "it says nothing of the store")
        self.assertEqual(present(), everything - set(gone))
        self.assertGreaterEqual(int(self.read(stamp)), now)

        code, out, err = self.run_cli("prune", "--json")
        self.assertEqual((code, err), (0, ""))
        pruned = json_lines(out)[0]
        self.assertEqual(list(pruned), PRUNE_KEYS)
        self.assertEqual({k: pruned[k] for k in PRUNE_KEYS[2:]},
                         {"outcome": "done", "tracks": 4, "versions": 112,
                          "bytes_before": pruned["bytes_after"], "versions_removed": 0,
                          "bytes_after": pruned["bytes_before"], "limit_bytes": 256 * MB, "over_limit": False,
                          "error": None})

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
            (("info", "--backup", "a.trk"), 2, "unknown option --backup for info"),
            (("undo", "--no-ghost", "a.trk"), 2, "unknown option --no-ghost for undo"),
            (("info", ""), 2, "TRACK is empty"),
            (("reset", "a.trk", ""), 2, "TRACK is empty"),
            (("help", "frobnicate"), 2, "unknown command frobnicate"),
            (("help", "help", "reset"), 2, "help takes one COMMAND"),
            (("--version", "extra"), 2, "--version takes nothing after it"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                code, out, err = self.run_cli(*args)
                self.assertEqual(code, status)
                self.assertEqual(out, "")
                # The problem and where the help is; the usage itself would bury the problem.
                problem, help = err.splitlines()
                self.assertIn(message, problem)
                command = args[0] if args and args[0] in commands_of(self) else None
                self.assertEqual(help, f"Try 'tarvik-cli {command + ' ' if command else ''}--help'.")
        code, out, err = self.run_cli("--help")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("restore-ghost [--force] [--dry-run] [--backup] [--json]", out)

    def test_help_for_each_command(self):
        """Every command of the usage has help of its own, which begins with its synopsis
        and names its JSON keys."""
        synopses = synopses_of(self)
        self.assertEqual(synopses["reset"], "tarvik-cli reset [--dry-run] [--no-ghost] [--backup] "
                                            "[--json] [--quiet] [-r] [--files-from FILE] [-0] TRACK...")
        self.assertEqual(synopses["restore"], "tarvik-cli restore --to VERSION [--dry-run] [--json] [--quiet] "
                                              "[-r] [--files-from FILE] [-0] TRACK...")
        self.assertEqual(synopses["prune"], "tarvik-cli prune [--dry-run] [--json]")
        cases = [(("help", c), s) for c, s in synopses.items()]
        cases += [(("reset", "--help"), synopses["reset"]), (("undo", "-h", "x.trk"), synopses["undo"])]
        if not RUNNER:
            cases += [((c, "--help"), s) for c, s in synopses.items()]
        for args, synopsis in cases:
            with self.subTest(args=args):
                code, out, err = self.run_cli(*args)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(first_synopsis(out), "usage: " + synopsis)
                self.assertIn("Exit status: 0", out)
                # the JSON keys are in the help, not only in a README
                command = args[1] if args[0] == "help" else args[0]
                if "--json" not in synopses[command]:
                    continue
                keys = {"info": INFO_KEYS, "history": HISTORY_KEYS + VERSION_KEYS,
                        "prune": PRUNE_KEYS}.get(command, WRITE_KEYS)
                for key in keys:
                    if not key.endswith("_hex"):
                        self.assertRegex(out, rf"\n {{2,4}}{key} ", key)
                self.assertIn("KEY_hex", out)
        code, out, err = self.run_cli("help", "help")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.splitlines()[0], "usage: tarvik-cli help [COMMAND]")
        for args in (("help",), ("-h",)):
            code, out, err = self.run_cli(*args)
            self.assertEqual((code, err), (0, ""))
            self.assertEqual(synopses_in(out), synopses)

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
        self.assertEqual(err, f"tarvik-cli: --backup: cannot load the track: {NOT_FOUND} "
                              "[dry run: nothing written]\n")
        self.assertEqual(out.splitlines()[-1],
                         "2 tracks: 1 would be reset, 1 failed [dry run: nothing written]")
        code, out, err = self.run_cli("reset", "--", name, cwd=self.dir)
        self.assertEqual((code, out, err), (0, f"{name}: records reset\n", ""))
        self.assertEqual(self.read(os.path.join(self.dir, name)), reset_bytes(track, offset))

    # -- a season: folders below, lists of tracks, reports that stop, names it likely means

    def objects_of(self, out):
        """The objects of --json output, with each track's path as the bytes of its name on
        disk: those of track_hex, or the UTF-8 of track (Wine keeps names in UTF-8)."""
        objects = json_lines(out)
        for obj in objects:
            exact = bytes.fromhex(obj["track_hex"]) if obj["track_hex"] else None
            obj["path"] = exact or obj["track"].encode()
            if RUNNER:  # a folder's names are joined with Windows' separator
                obj["path"] = obj["path"].replace(b"\\", b"/")
        return objects

    def test_r_walks_a_season_by_path_and_each_folder_once(self):
        season, paths, tracks = self.make_season()
        round_01 = os.path.dirname(os.path.dirname(paths[1]))
        # A link back up the tree, and a link to a folder the walk reaches anyway.
        os.symlink(b"../..", os.path.join(round_01, b"Class A", b"back"))
        os.symlink(os.path.basename(round_01), os.path.join(season, b"zz again"))
        code, out, err = self.run_cli("info", round_01.decode())
        self.assertEqual(code, 1)
        shown = round_01.decode().encode(system_encoding()).decode("latin-1")
        self.assertEqual(err, f"tarvik-cli: {shown}: no .trk files in the folder, only "
                              "folders: give -r (--recursive) to take the tracks in the folders below it\n")
        code, out, err = self.run_cli("info", "--json", "-r", "Season", cwd=self.dir)
        self.assertEqual((code, err), (0, f"{len(paths)} tracks: {len(paths)} shown\n"))
        self.assertEqual([os.path.join(self.dir.encode(), o["path"]) for o in self.objects_of(out)], paths,
                         "every track once, in the order of the paths")
        code, out, err = self.run_cli("reset", "--recursive", "Season", cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.splitlines()[-1], f"{len(paths)} tracks: {len(paths)} reset")
        for path, (_, after, _) in tracks.items():
            self.assertEqual(self.read(path), after, path)

    def test_a_list_of_names_gives_back_every_name(self):
        """--files-from - with -0 takes back exactly the names that info --json gives, from
        its _hex keys where a name is not UTF-8; a list of lines may end them in CR LF."""
        season, paths, tracks = self.make_season()
        code, out, err = self.run_cli("info", "--json", "-r", "Season", cwd=self.dir)
        self.assertEqual(code, 0, err)
        named = [o["path"] for o in self.objects_of(out)]
        if not RUNNER:
            self.assertIn(b"\xe9", b"".join(named), "a name of Latin-1 bytes is in the list")
        # What jq -j '.track_hex // .track' would give, with the hex turned into bytes: the
        # text of a name is UTF-8 on Windows too.
        listed = b"".join((bytes.fromhex(o["track_hex"]) if o["track_hex"] else o["track"].encode()) + b"\0"
                          for o in json_lines(out))
        code, out, err = self.run_cli("reset", "--json", "-0", "--files-from", "-", stdin=listed, cwd=self.dir)
        self.assertEqual(code, 0, err)
        self.assertEqual([(o["path"], o["outcome"]) for o in self.objects_of(out)], [(n, "done") for n in named])
        for path, (_, after, _) in tracks.items():
            self.assertEqual(self.read(path), after, path)

        lines = b"Season/intro.trk\r\n\r\n" + os.path.relpath(os.path.dirname(paths[1]), self.dir.encode()) + b"\r\n"
        self.write(os.path.join(self.dir, "list.txt"), lines)
        code, out, err = self.run_cli("info", "--json", "--files-from", "list.txt", cwd=self.dir)
        self.assertEqual(code, 0, err)
        self.assertEqual([os.path.join(self.dir.encode(), o["path"]) for o in self.objects_of(out)],
                         [paths[0], paths[1]])
        code, out, err = self.run_cli("reset", "--files-from", "-", stdin=b"")
        self.assertEqual((code, out, err), (0, "0 tracks\n", ""), "an empty list is nothing to do")

    @native_only("the recipe's shell tools and a name in Latin-1 bytes are Linux's")
    def test_the_manual_pages_recipe_resets_every_track_it_selects(self):
        """The example of the manual page that feeds info's names back through jq, as
        written there, with tarvik-cli found on the PATH."""
        for tool in ("jq", "basenc", "bash"):
            if shutil.which(tool) is None:
                self.skipTest(f"no {tool} here")
        with open(os.path.join(HERE, "..", "..", "docs", "tarvik-cli.1")) as f:
            page = f.read()
        recipe = page.split("belongs to another track.")[1].split(".nf\n")[1].split("\n.fi")[0]
        recipe = recipe.replace("\\-", "-").replace("\\e", "\\")
        season, paths, tracks = self.make_season()
        bin_dir = os.path.join(self.outputs, "bin")
        os.mkdir(bin_dir)
        os.symlink(EXE, os.path.join(bin_dir, "tarvik-cli"))
        done = subprocess.run(["bash", "-c", recipe], cwd=self.dir, capture_output=True, timeout=60,
                              env=dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"]))
        self.assertEqual(done.returncode, 0, done.stderr)
        chosen = [path for path, (_, _, ghost) in tracks.items() if ghost == "other"]
        self.assertIn(b"\xe9", b"".join(chosen))
        self.assertEqual(done.stdout.decode("latin-1").splitlines()[-1],
                         f"{len(chosen)} tracks: {len(chosen)} reset")
        for path, (before, after, ghost) in tracks.items():
            self.assertEqual(self.read(path), after if ghost == "other" else before, path)

    def test_a_report_that_cannot_be_written_stops_after_the_track_in_hand(self):
        """The track in hand is finished, no other is begun, and standard error says why and
        how far the run got."""
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        names = ["a.trk", "b.trk", "c.trk"]
        for name in names:
            self.write(os.path.join(self.dir, name), track)
        err_path = os.path.join(self.outputs, "err")
        with open("/dev/full", "wb") as full, open(err_path, "wb") as err:
            code = subprocess.run(RUNNER + [EXE, "reset", self.dir], stdin=subprocess.DEVNULL, stdout=full,
                                  stderr=err, timeout=60).returncode
        self.assertEqual(code, 1)
        self.assertRegex(self.read(err_path).decode("latin-1").replace("\r\n", "\n"),
                         r"^tarvik-cli: cannot write the report to standard output: .+: stopped after "
                         r"1 of 3 tracks\n$")
        self.assertEqual([self.read(os.path.join(self.dir, n)) for n in names],
                         [reset_bytes(track, offset), track, track])

    @native_only("the lock that holds the second track back is an flock of Linux")
    def test_a_reader_that_goes_away_stops_the_run_after_the_track_in_hand(self):
        """| head -1: the reader takes the first line and goes while the second track waits;
        that track is then done, its line cannot be written, and the third is not begun."""
        import fcntl
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        names = ["a.trk", "b.trk", "c.trk"]
        for name in names:
            self.write(os.path.join(self.dir, name), track)
        err_path = os.path.join(self.outputs, "err")
        with open(os.path.join(self.dir, "b.trk"), "rb") as held, open(err_path, "wb") as err:
            fcntl.flock(held, fcntl.LOCK_EX)
            run = subprocess.Popen([EXE, "reset", self.dir], stdout=subprocess.PIPE, stderr=err)
            try:
                self.assertEqual(run.stdout.readline().decode(),
                                 f"{os.path.join(self.dir, 'a.trk')}: records reset\n")
                run.stdout.close()
            finally:
                fcntl.flock(held, fcntl.LOCK_UN)
                run.wait(timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(self.read(err_path).decode(), "tarvik-cli: cannot write the report to standard "
                                                       "output: Broken pipe: stopped after 2 of 3 tracks\n")
        self.assertEqual([self.read(os.path.join(self.dir, n)) for n in names],
                         [reset_bytes(track, offset), reset_bytes(track, offset), track])

    # The examples of the readmes that no test can run, by their file and the start of
    # their first line as written, each with why; every entry must still name one there.
    EXAMPLES_THAT_CANNOT_RUN = {
        ("docs/PLAYER-README.txt", "Get-FileHash tarvik-@VERSION@-win64.zip"): "PowerShell, on Windows",
        ("docs/PLAYER-README.txt", "./tarvik-wine.sh --prefix ~/.wine"):
            "starts the window in the game's Wine prefix: the journeys under Xvfb start the window",
        ("docs/PLAYER-README.txt", "cd ~/.wine/drive_c/Games/GeneRally &&"):
            "starts the window by hand under Wine: the desktop journey (test_desktop.py) runs it",
        ("docs/PLAYER-README.txt", "tarvik-cli restore --to 7b2e9a01 monza.trk"):
            "7b2e9a01 stands for a version that history showed the player; a version's name is the "
            "hash of its bytes and cannot be made to order (test_every_write_keeps_a_version_that_"
            "history_lists_and_restore_puts_back restores by the names history gives)",
        ("docs/PLAYER-README.txt", 'mklink /J "%LOCALAPPDATA%\\Tarvik\\versions" D:\\Tarvik\\versions'):
            "Windows' command prompt",
        ("docs/PLAYER-README.txt", "tarvik-cli info|reset|restore-ghost|undo|history [options] TRACK|FOLDER..."):
            "a synopsis, not a command (test_help_for_each_command holds the help's to the command table)",
        ("docs/PLAYER-README.txt", "/home/me/tarvik/tarvik-cli reset /home/me/.wine/drive_c/Games/GeneRally/"
                                   "Tracks/Monza.trk"):
            "a desktop shortcut's command, with the paths of a player called me",
        ("docs/PLAYER-README.txt", "sh -c 'xdotool getactivewindow getwindowname | grep -q ^GeneRally && exec "
                                   "/home/me/tarvik/tarvik-cli reset /home/me/.wine/drive_c/Games/GeneRally/"
                                   "Tracks/Monza.trk'"):
            "reads the title of the window in front on an X display (and the paths of a player called me)",
        ("README.md", "./run.sh"): "installs, builds and starts the window: what the build and the journeys do",
        ("docs/releasing.md", 'cmake -G Ninja -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS="-static"'):
            "the build on Windows, in MSYS2",
        ("docs/releasing.md", "git clone <the repository> tarvik && cd tarvik && git checkout v<version>"):
            "a checkout of a release by its tag; ./test.sh runs scripts/reproduce.sh on the release it packs",
        ("docs/testing.md", "scripts/with-display.sh python3 tests/e2e/test_journeys.py "
                      "JourneyTest.test_zip_starts_the_zipper_in_the_tools_directory"):
            "one journey of the Windows build's ctest",
        ("docs/reliability.md", "scripts/fuzz.sh"): "the fuzzers, for as long as asked; ./test.sh runs them",
        ("docs/PLAYER-README.txt", './tarvik-wine.sh --install --wine "$HOME/.steam/steam/steamapps/common/Proton'):
            "a wine of Steam's Proton, which this machine has not",
    }
    # Commands of Windows alone: an example line all the same, which no shell here runs.
    WINDOWS_COMMANDS = ("mklink", "Get-FileHash")

    def examples_in_text(self, text):
        """The examples of a plain-text readme: runs of lines indented by four blanks
        whose first word is a command (tarvik-cli, a program, a shell builtin, a path, or
        after NAME=value), a line that ends in a backslash going on on the next. A remark after
        two blanks in brackets is no part of the command, also where it goes on below.
        Each run as (its lines), in the order of the text."""
        blocks, current, open_remark, pending = [], [], False, ""
        for line in text.splitlines():
            if open_remark:
                open_remark = ")" not in line
                continue
            command = re.match(r"^ {4,}(\S.*)$" if pending else r"^ {4}(\S.*)$", line)
            words = command.group(1).split() if command else []
            first = next((w for w in words if not re.match(r"^[A-Z_][A-Z0-9_]*=", w)), "")
            runs = bool(first) and (pending or first in self.WINDOWS_COMMANDS + ("tarvik-cli",) or
                                    re.match(r"^(~|\.{1,2})?/", first) or
                                    (re.match(r"^[A-Za-z][A-Za-z0-9._-]*$", first) and
                                     subprocess.run(["bash", "-c", 'type -t "$1" >/dev/null', "-", first],
                                                    stdin=subprocess.DEVNULL).returncode == 0))
            if not runs:
                if current:
                    blocks.append(current)
                current, pending = [], ""
                continue
            body = command.group(1)
            remark = re.search(r" {2,}\(", body)
            if remark:
                open_remark = ")" not in body[remark.start():]
                body = body[:remark.start()]
            body = body.rstrip()
            if body.endswith("\\"):
                pending += body[:-1].rstrip() + " "
                continue
            current.append(pending + body)
            pending = ""
        if current:
            blocks.append(current)
        return blocks

    def examples_in_markdown(self, text):
        """The examples of a Markdown file: its fenced sh blocks, wherever they stand."""
        blocks = []
        for fence in re.finditer(r"^( *)```sh\n(.*?)^ *```", text, re.M | re.S):
            lines = [line[len(fence.group(1)):] for line in fence.group(2).splitlines()]
            blocks.append([line for line in "\n".join(lines).replace("\\\n", " ").splitlines() if line.strip()])
        return blocks

    @native_only("the readmes' examples are run in a Linux shell, with the Linux tarvik-cli")
    def test_every_example_of_the_readmes_works_as_written(self):
        """Each example of README.md, docs/*.md and README.txt runs as written, in the order
        of its file, as a player would type them one after the other: in a home of its
        own, from the folder of the downloads, with the release's archives there (stand-ins
        that hold what the steps use), the game's track in the Wine prefix of the Linux
        steps, and tarvik-cli where the file's own steps put it. An example that cannot
        run here is listed above, with why."""
        version = re.search(r"^project\(TarvikTrackReset VERSION ([0-9.]+)",
                            self.read(os.path.join(REPO, "CMakeLists.txt")).decode(), re.M).group(1)
        home = os.path.join(self.outputs, "home")
        downloads = os.path.join(home, "Downloads")
        tracks = os.path.join(home, ".wine", "drive_c", "Games", "GeneRally", "Tracks")
        os.makedirs(downloads)
        os.makedirs(tracks)
        offset = 300
        self.write(os.path.join(tracks, "monza.trk"), make_track(offset, offset + BLOCK + 5))
        # The release's archives, as scripts/package.sh names and lays them out.
        linux, win = f"tarvik-{version}-linux-x86_64", f"tarvik-{version}-win64"
        stage = os.path.join(self.outputs, "stage")
        os.makedirs(os.path.join(stage, linux))
        os.makedirs(os.path.join(stage, win))
        shutil.copy(EXE, os.path.join(stage, linux, "tarvik-cli"))
        for source, name in (("docs/tarvik-cli.1", "tarvik-cli.1"), ("src/cli/tarvik-cli.bash", "tarvik-cli.bash"),
                             ("src/launcher/tarvik-wine.sh", "tarvik-wine.sh"),
                             ("src/launcher/tarvik-wine.bash", "tarvik-wine.bash"),
                             ("docs/PLAYER-README.txt", "README.txt")):
            shutil.copy(os.path.join(REPO, source), os.path.join(stage, linux, name))
        for name in ("tarvik.exe", "tarvik-cli.exe"):
            for folder in (win, linux):
                self.write(os.path.join(stage, folder, name), b"MZ a stand-in of the Windows program")
        # The game in the home's Wine prefix, and a wine that runs nothing: what --install
        # looks for. The window under a real Wine is the desktop journey's (test_desktop.py).
        prefix = os.path.join(home, ".wine")
        self.write(os.path.join(prefix, "system.reg"), b"")
        self.write(os.path.join(os.path.dirname(tracks), "GeneRally.exe"), b"MZ a stand-in of the game")
        stand_ins = os.path.join(self.outputs, "bin")
        os.makedirs(stand_ins)
        self.write(os.path.join(stand_ins, "wine"), b"#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(stand_ins, "wine"), 0o755)
        subprocess.run(["tar", "-C", stage, "-czf", os.path.join(downloads, linux + ".tar.gz"), linux], check=True)
        shutil.make_archive(os.path.join(downloads, win), "zip", stage, win)
        subprocess.run(["sh", "-c", "sha256sum *.tar.gz *.zip > SHA256SUMS"], cwd=downloads, check=True)

        sources = [os.path.join(REPO, "docs", "PLAYER-README.txt"), os.path.join(REPO, "README.md")]
        sources += sorted(os.path.join(REPO, "docs", n) for n in os.listdir(os.path.join(REPO, "docs"))
                          if n.endswith(".md"))
        listed = set(self.EXAMPLES_THAT_CANNOT_RUN)
        ran = 0
        for source in sources:
            name = os.path.relpath(source, REPO)
            text = self.read(source).decode().replace("@VERSION@", version)
            listing = self.examples_in_text if source.endswith(".txt") else self.examples_in_markdown
            state = os.path.join(self.outputs, "state.sh")
            env = {"HOME": home, "MANPAGER": "cat", "PAGER": "cat", "MANWIDTH": "80",
                   "PATH": stand_ins + os.pathsep + os.environ["PATH"]}
            for variable in ("WINEPREFIX", "WINE", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
                env[variable] = ""
            self.write(state, f"cd {downloads}\n".encode())
            for block in listing(text):
                first = block[0].replace(version, "@VERSION@")
                keys = [k for k in self.EXAMPLES_THAT_CANNOT_RUN if k[0] == name and first.startswith(k[1])]
                if keys:
                    listed.difference_update(keys)
                    continue
                with self.subTest(file=name, example=block[0]):
                    # One shell after another, each going on from where the one before left.
                    script = (f". {state}\nset -e\n" + "\n".join(block) +
                              f"\n{{ export -p; echo \"cd '$PWD'\"; }} > {state}\n")
                    done = subprocess.run(["bash", "-c", script], stdin=subprocess.DEVNULL, capture_output=True,
                                          env=dict(os.environ, **env), timeout=120)
                    self.assertEqual(done.returncode, 0, f"{name}:\n" + "\n".join(block) + "\n" +
                                     done.stdout.decode(errors="replace")[-2000:] +
                                     done.stderr.decode(errors="replace"))
                    self.assertNotIn(b"command not found", done.stderr)
                    ran += 1
        self.assertEqual(listed, set(), "each example listed as one that cannot run is still there")
        self.assertGreaterEqual(ran, 4, "the readmes' own steps ran")

    @native_only("a pipe whose reader is gone before the run starts is Linux's to make")
    def test_a_closed_pipe_ends_a_run_that_changes_nothing_quietly(self):
        """| head that has read enough: a command that writes nothing (info, history, a dry
        run, the help) ends there with the status of what it did, as ls does; a command that
        writes stops after the track in hand and says how far it got."""
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        names = ["a.trk", "b.trk", "c.trk"]
        self.write(os.path.join(self.dir, "0 damaged.trk"), b"abc")
        # arguments, exit status, standard error, the tracks written
        cases = [
            (["info", self.dir], 1, [f"tarvik-cli: {os.path.join(self.dir, '0 damaged.trk')}: cannot load the track: "],
             0),
            (["info", "--json", os.path.join(self.dir, "a.trk")], 0, [], 0),
            (["history", self.dir], 0, [], 0),
            (["reset", "--dry-run", os.path.join(self.dir, "a.trk"), os.path.join(self.dir, "b.trk")], 0, [], 0),
            (["--help"], 0, [], 0),
            (["reset", os.path.join(self.dir, "a.trk"), os.path.join(self.dir, "b.trk"),
              os.path.join(self.dir, "c.trk")], 1,
             ["tarvik-cli: cannot write the report to standard output: Broken pipe: stopped after 1 of 3 tracks"], 1),
        ]
        for args, status, errors, written in cases:
            with self.subTest(args=args[:2]):
                for name in names:
                    self.write(os.path.join(self.dir, name), track)
                read_end, write_end = os.pipe()
                os.close(read_end)
                err_path = os.path.join(self.outputs, "err")
                with open(err_path, "wb") as err:
                    code = subprocess.run([EXE] + args, stdin=subprocess.DEVNULL, stdout=write_end, stderr=err,
                                          timeout=60).returncode
                os.close(write_end)
                self.assertEqual(code, status)
                lines = self.read(err_path).decode().splitlines()
                self.assertEqual(len(lines), len(errors), lines)
                for line, start in zip(lines, errors):
                    self.assertTrue(line.startswith(start), line)
                self.assertEqual([self.read(os.path.join(self.dir, n)) != track for n in names],
                                 [i < written for i in range(len(names))])

    @native_only("names differ by capitals on Linux alone, and Windows paths are Windows' own")
    def test_a_track_not_found_names_the_file_it_likely_means(self):
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        prefix = os.path.join(self.dir, "prefix")
        tracks = os.path.join(prefix, "drive_c", "Games", "GeneRally", "Tracks")
        os.makedirs(tracks)
        os.makedirs(os.path.join(prefix, "dosdevices"))
        os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
        hill = os.path.join(tracks, "Hill.trk")
        self.write(hill, track)
        not_found = f"cannot load the track: {NOT_FOUND}"
        # the name given, and what its failure goes on to say
        cases = [
            (hill.lower(), f"; Linux tells capitals apart: did you mean {hill}?"),
            ("prefix/drive_c/games/generally/tracks/hill.trk",
             "; Linux tells capitals apart: did you mean prefix/drive_c/Games/GeneRally/Tracks/Hill.trk?"),
            ("c:\\games\\generally\\tracks\\hill.trk",
             f"; that is a Windows path: on Linux did you mean {os.path.realpath(hill)}?"),
            ("c:\\games\\other.trk", "; that is a Windows path: give the track's path on Linux (under Wine "
                                       f"in its prefix, such as {prefix}/drive_c/...)"),
            (os.path.join(tracks, "missing.trk"), ""),
        ]
        for name, hint in cases:
            with self.subTest(name):
                for command in ("info", "reset"):
                    code, out, err = self.run_cli(command, name, cwd=self.dir, env={"WINEPREFIX": prefix})
                    self.assertEqual((code, out), (1, ""))
                    self.assertEqual(err, f"tarvik-cli: {name}: {not_found}{hint}\n")
        self.assertEqual(self.read(hill), track)

    @native_only("the terminal of the test is a Linux pseudo-terminal")
    def test_the_table_of_a_season_tells_its_rows_apart_in_80_columns(self):
        """Two classes' tracks of one name: the shortened paths keep the folders that differ.
        A row with wide characters keeps its columns, and bytes that are not UTF-8 show as
        \\xNN, never raw."""
        import fcntl
        import pty
        import termios
        import unicodedata
        season, paths, _ = self.make_season()
        cjk = os.path.join(os.path.dirname(paths[1]), "日本語のトラック名.trk".encode())
        self.write(cjk, self.read(paths[1]))
        terminal, program_side = pty.openpty()
        fcntl.ioctl(program_side, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        code = subprocess.run([EXE, "info", "-r", "Season"], cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=program_side, stderr=subprocess.DEVNULL, timeout=60).returncode
        os.close(program_side)
        shown = b""
        while True:
            try:
                chunk = os.read(terminal, 4096)
            except OSError:  # the program's side is closed and all is read
                break
            if not chunk:
                break
            shown += chunk
        os.close(terminal)
        self.assertEqual(code, 0)
        lines = shown.decode().replace("\r\n", "\n").splitlines()
        columns = lambda text: sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
        self.assertTrue(all(columns(line) <= 80 for line in lines), lines)
        rows = {cells(line)[0]: line for line in lines[1:-1]}
        class_a = [name for name in rows if "Class A" in name]
        class_b = [name for name in rows if "Class B" in name]
        self.assertEqual((len(class_a), len(class_b)), (2, 1), rows)
        self.assertTrue(all(name.endswith("rburgring 0004.trk") or "日本" in name for name in class_a + class_b))
        self.assertIn("Round 02 pist\\xe9/0001.trk", rows)
        # SIZE ends in one column on every row, counted as a terminal counts.
        size_ends = {columns(line[:line.index("  " + cells(line)[1]) + 2 + len(cells(line)[1])])
                     for line in lines[:-1]}
        self.assertEqual(len(size_ends), 1, lines)

    def test_names_beyond_the_code_page_are_refused_by_name(self):
        """Windows hands a program its arguments in the code page: a folder within a folder
        given, or a path given, that the code page cannot spell is refused with that reason,
        never taken for another name; Linux hands over the bytes."""
        offset = 300
        track = make_track(offset, offset + BLOCK + 5)
        folder = os.path.join(self.dir, "tracks")
        os.makedirs(os.path.join(folder, "日本"))
        self.write(os.path.join(folder, "日本", "x.trk"), track)
        self.write(os.path.join(folder, "a.trk"), track)
        code, out, err = self.run_cli("info", "-r", folder)
        given = os.path.join(folder, "日本", "x.trk")
        code_given, out_given, err_given = self.run_cli("info", given)
        if not RUNNER:
            self.assertEqual((code, err, code_given, err_given), (0, "", 0, ""))
            return
        self.assertEqual(code, 1)
        self.assertEqual([cells(line)[0] for line in out.splitlines()[1:-1]], ["??", "a.trk"])
        self.assertEqual(err, f"tarvik-cli: {folder}/??: the folder's name cannot be spelled in the system "
                              "code page: rename the folder with letters of the system's code page\n")
        self.assertEqual((code_given, out_given), (1, ""))
        self.assertEqual(err_given, f"tarvik-cli: {given.replace('日本', '??')}: its path cannot be spelled in "
                                    "the system code page: rename the track and its folders with letters of the "
                                    "system's code page\n")
        # The code page's near letters would name another track: Łódź.trk comes as Lódz.trk.
        near = os.path.join(folder, "Lódz.trk")
        self.write(near, track)
        code, out, err = self.run_cli("reset", os.path.join(folder, "Łódź.trk"))
        self.assertEqual((code, out), (1, ""))
        self.assertIn("its path cannot be spelled in the system code page", err)
        self.assertEqual(self.read(near), track, "the track of the near name is left alone")

    def test_started_from_explorer_it_shows_its_help_and_waits_for_a_key(self):
        """A console of its own, as Explorer gives a console program: the help stays on the
        screen until a key is pressed."""
        host = os.environ.get("TARVIK_CONSOLE_HOST")
        if not RUNNER or not host:
            self.skipTest("a console of its own is Windows'")
        out_path = os.path.join(self.outputs, "out")
        with open(out_path, "wb") as out:
            code = subprocess.run(RUNNER + [host, "Z:" + EXE.replace("/", "\\")], stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.DEVNULL, timeout=120).returncode
        self.assertEqual(code, 0)
        seen = json.loads(self.read(out_path))
        self.assertTrue(seen["waited"], seen)
        self.assertEqual(seen["status"], 2)
        shown = seen["shown"]
        self.assertTrue(shown.startswith("usage: tarvik-cli info"), shown)
        self.assertIn("tarvik-cli works from a command prompt", shown)
        self.assertTrue(shown.endswith("Press a key to close this window."), shown)


if __name__ == "__main__":
    EXE = os.path.abspath(sys.argv[1])  # the tests run it from folders of their own too
    # test_cli.py EXE [RUNNER...] [-k PATTERN]...: -k picks tests, as unittest's own does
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
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
