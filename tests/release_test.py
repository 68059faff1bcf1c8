#!/usr/bin/env python3
"""The release as a player gets it: what scripts/package.sh left in build/release.

usage: release_test.py [--package-log FILE]

The archives' contents, line ends and checksums; the programs in them (the Linux
tarvik-cli run on a track, the version resources of the .exe files, tarvik-wine.sh with
a stand-in wine); a release that package.sh signs with a throwaway certificate made
here; and the build's warning about the placeholder website address. With
--package-log, the output of the package.sh run that made the archives is checked for
that warning and for what it says of signing too.
"""
import argparse
import json
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RELEASE = os.path.join(ROOT, "build", "release")
PACKAGE_LOG = None


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"^project\(TarvikTrackReset VERSION ([0-9.]+)", f.read(), re.M).group(1)


VERSION = project_version()
WIN = f"tarvik-{VERSION}-win64"
LINUX = f"tarvik-{VERSION}-linux-x86_64"
PLACEHOLDER = "https://tarvik.example.org"
TEXTS = ("README.txt", "CHANGELOG.txt", "LICENSE.txt")
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)  # the hicolor theme's sizes, 48 among them


def read_zip():
    with zipfile.ZipFile(os.path.join(RELEASE, WIN + ".zip")) as archive:
        return {info.filename: archive.read(info) for info in archive.infolist()}


def read_tarball():
    members = {}
    with tarfile.open(os.path.join(RELEASE, LINUX + ".tar.gz")) as archive:
        for member in archive.getmembers():
            data = archive.extractfile(member).read() if member.isfile() else None
            members[member.name] = (member, data)
    return members


class ArchiveTest(unittest.TestCase):
    def test_zip_holds_exactly_the_windows_files(self):
        names = set(read_zip())
        expected = {f"{WIN}/{n}" for n in ("tarvik.exe", "tarvik-cli.exe") + TEXTS}
        self.assertEqual(names, expected)

    def test_tarball_holds_exactly_the_linux_files_with_the_programs_executable(self):
        members = read_tarball()
        files = {name: m for name, (m, _) in members.items() if name != LINUX}
        expected_modes = {"tarvik-cli": 0o755, "tarvik-wine.sh": 0o755,
                          "tarvik-cli.1": 0o644, "tarvik-cli.bash": 0o644, "tarvik-wine.bash": 0o644,
                          "tarvik.exe": 0o644, "tarvik-cli.exe": 0o644,
                          "README.txt": 0o644, "CHANGELOG.txt": 0o644, "LICENSE.txt": 0o644}
        expected_modes.update({f"icons/{n}x{n}.png": 0o644 for n in ICON_SIZES})
        self.assertEqual(set(files) - {f"{LINUX}/icons"}, {f"{LINUX}/{n}" for n in expected_modes})
        self.assertTrue(members[LINUX][0].isdir())
        self.assertTrue(members[f"{LINUX}/icons"][0].isdir())
        for name, mode in expected_modes.items():
            member = files[f"{LINUX}/{name}"]
            self.assertTrue(member.isfile(), name)
            self.assertEqual(member.mode & 0o777, mode, name)

    def test_the_tarball_carries_the_windows_programs_of_the_zip(self):
        zipped = read_zip()
        tarred = read_tarball()
        for exe in ("tarvik.exe", "tarvik-cli.exe"):
            self.assertEqual(tarred[f"{LINUX}/{exe}"][1], zipped[f"{WIN}/{exe}"], exe)

    def test_the_icons_are_the_programs_icon_at_each_size(self):
        tarred = read_tarball()

        def pixels(data, kind):
            shown = subprocess.run(["convert", f"{kind}:-", "-depth", "8", "RGBA:-"], input=data,
                                   capture_output=True, check=True)
            return shown.stdout

        with open(os.path.join(ROOT, "assets", "tarvik.ico"), "rb") as f:
            icon = pixels(f.read(), "ICO")
        self.assertEqual(len(icon), 32 * 32 * 4)
        for size in ICON_SIZES:
            with self.subTest(size=size):
                png = tarred[f"{LINUX}/icons/{size}x{size}.png"][1]
                self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", png[16:24]), (size, size))
                # Nothing but the picture: no time or text chunks that would change the bytes.
                self.assertEqual(re.findall(rb"(?:tIME|tEXt|zTXt|iTXt)", png), [])
                shown = pixels(png, "PNG")
                expected = b"".join(icon[((y * 32 // size) * 32 + x * 32 // size) * 4:][:4]
                                    for y in range(size) for x in range(size))
                self.assertEqual(shown, expected, "the icon scaled by its nearest pixel")

    def test_texts_have_the_line_ends_of_their_system_and_the_version(self):
        zipped = read_zip()
        tarred = read_tarball()
        cases = [(WIN, name, zipped[f"{WIN}/{name}"], b"\r\n") for name in TEXTS]
        cases += [(LINUX, name, tarred[f"{LINUX}/{name}"][1], b"\n") for name in TEXTS]
        for archive, name, data, line_end in cases:
            with self.subTest(archive=archive, text=name):
                lines = data.split(b"\n")
                self.assertEqual(lines[-1], b"", "the last line has no line end")
                for number, line in enumerate(lines[:-1], 1):
                    if line_end == b"\r\n":
                        self.assertTrue(line.endswith(b"\r"), f"line {number} ends in a bare LF")
                        line = line[:-1]
                    self.assertNotIn(b"\r", line, f"line {number} holds a CR")
                self.assertNotIn(b"@VERSION@", data)
        for archive, texts in ((WIN, zipped), (LINUX, {n: d for n, (_, d) in tarred.items()})):
            with self.subTest(archive=archive):
                readme = texts[f"{archive}/README.txt"].decode("ascii")
                changelog = texts[f"{archive}/CHANGELOG.txt"].decode("ascii")
                self.assertIn(f"Version {VERSION}", readme.splitlines())
                self.assertIn(VERSION, changelog.splitlines(), "no section for this version")
        for name in TEXTS:
            self.assertEqual(zipped[f"{WIN}/{name}"].replace(b"\r\n", b"\n"),
                             tarred[f"{LINUX}/{name}"][1], f"{name} differs between the archives")

    def test_checksums_cover_both_archives_and_hold(self):
        with open(os.path.join(RELEASE, "SHA256SUMS")) as f:
            listed = [line.split(None, 1)[1].strip() for line in f if line.strip()]
        self.assertEqual(sorted(listed), sorted([WIN + ".zip", LINUX + ".tar.gz"]))
        check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=RELEASE,
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)


def signature_size(exe):
    """The size of a PE file's certificate table, where an Authenticode signature lives."""
    header = struct.unpack_from("<I", exe, 0x3C)[0]
    magic = struct.unpack_from("<H", exe, header + 24)[0]
    directories = header + 24 + (96 if magic == 0x10B else 112)
    return struct.unpack_from("<II", exe, directories + 4 * 8)[1]


def fixed_file_info(exe):
    signature = struct.pack("<I", 0xFEEF04BD)
    self_at = exe.find(signature)
    if self_at < 0 or exe.find(signature, self_at + 1) >= 0:
        return None
    fields = struct.unpack_from("<6I", exe, self_at)
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return split(fields[2], fields[3]), split(fields[4], fields[5])


def version_string(exe, key):
    """The value of a VS_VERSION_INFO string: key, NUL, padding to 4 bytes, value, NUL."""
    pattern = re.escape(key.encode("utf-16-le")) + rb"\x00\x00(?:\x00\x00)?((?:[^\x00]\x00)*)\x00\x00"
    found = re.search(pattern, exe)
    return found.group(1).decode("utf-16-le") if found else None


class VersionResourceTest(unittest.TestCase):
    def test_both_programs_carry_the_version(self):
        zipped = read_zip()
        numbers = tuple(int(n) for n in VERSION.split(".")) + (0,)
        cases = [
            ("tarvik.exe", "Tarvik Track-Reset"),
            ("tarvik-cli.exe", "Tarvik Track-Reset command-line tool"),
        ]
        for exe_name, description in cases:
            with self.subTest(exe=exe_name):
                exe = zipped[f"{WIN}/{exe_name}"]
                self.assertEqual(fixed_file_info(exe), (numbers, numbers))
                self.assertEqual(version_string(exe, "FileVersion"), VERSION)
                self.assertEqual(version_string(exe, "ProductVersion"), VERSION)
                self.assertEqual(version_string(exe, "OriginalFilename"), exe_name)
                self.assertEqual(version_string(exe, "FileDescription"), description)
                self.assertEqual(version_string(exe, "ProductName"), "Tarvik Track-Reset")


class LinuxCliTest(unittest.TestCase):
    BLOCK = 9625

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvik-release-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.cli = os.path.join(self.dir, "tarvik-cli")
        with open(self.cli, "wb") as f:
            f.write(read_tarball()[f"{LINUX}/tarvik-cli"][1])
        os.chmod(self.cli, 0o755)

    def run_cli(self, *args, home=True):
        # No environment but a home: nothing may come from a library path of this machine.
        env = {"HOME": os.path.join(self.dir, "home")} if home else {}
        return subprocess.run([self.cli, *args], env=env, capture_output=True, cwd=self.dir)

    def test_needs_no_library_of_the_building_machine(self):
        dynamic = subprocess.run(["readelf", "-d", self.cli], capture_output=True, text=True)
        needed = set(re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic.stdout))
        self.assertLessEqual(needed, {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"})
        self.assertEqual(self.run_cli("--help").returncode, 0)

    def test_resets_a_track(self):
        offset = 40
        head = bytes(range(offset))[:4] + struct.pack("<i", offset) + bytes(range(8, offset))
        block = bytes([0x11]) * self.BLOCK
        track = os.path.join(self.dir, "my track.trk")
        with open(track, "wb") as f:
            f.write(head + block + b"tail beyond the block")
        original = head + block + b"tail beyond the block"
        # Without a home there is no store to keep the track as it was: nothing is written.
        result = self.run_cli("reset", track, home=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"could not be kept as a version (no folder for the versions is known", result.stderr)
        with open(track, "rb") as f:
            self.assertEqual(f.read(), original)

        result = self.run_cli("reset", track)
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = head + struct.pack("<7H", *[6000] * 7) + bytes(self.BLOCK - 14)
        with open(track, "rb") as f:
            self.assertEqual(f.read(), expected)
        store = os.path.join(self.dir, "home", ".local", "state", "tarvik", "versions")
        kept = [os.path.join(root, name) for root, _, names in os.walk(store)
                for name in names if name.endswith(".trk")]
        self.assertEqual(len(kept), 1, kept)
        with open(kept[0], "rb") as f:
            self.assertEqual(f.read(), original)


class LinuxShellTest(unittest.TestCase):
    """What the tarball gives a Linux shell besides the program: its manual page and the
    completions, both in step with what the programs take; and the readme's sections. The
    commands and options come from the program's own help, which its command table makes."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvik-shell-")
        self.addCleanup(shutil.rmtree, self.dir)
        tarred = read_tarball()
        for name, mode in (("tarvik-cli", 0o755), ("tarvik-cli.1", 0o644), ("tarvik-cli.bash", 0o644),
                           ("tarvik-wine.sh", 0o755), ("tarvik-wine.bash", 0o644)):
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(tarred[f"{LINUX}/{name}"][1])
            os.chmod(os.path.join(self.dir, name), mode)
        self.readme = tarred[f"{LINUX}/README.txt"][1].decode("ascii")

    def help(self, *args):
        return subprocess.run([os.path.join(self.dir, "tarvik-cli"), *args, "--help"],
                              capture_output=True, text=True, check=True).stdout

    def synopses(self):
        """Each command's synopsis as one line, by name, from the general usage."""
        synopses, current = {}, None
        for line in self.help().split("\n\n")[0].splitlines():
            if line.startswith(" " * 11) and current:
                synopses[current] += " " + line.strip()
                continue
            words = line.split()[1:] if line.startswith("usage:") else line.split()
            if words[1] != "help":
                current = words[1]
                synopses[current] = " ".join(words)
        return synopses

    def options(self, command):
        """Every way of writing an option of a command, as the command's help lists them."""
        listed = re.findall(r"^  (-[-\w]+(?:, --[-\w]+)?)", self.help(command), re.M)
        return {name for entry in listed for name in entry.split(", ")}

    def complete(self, line, cwd=None, script="tarvik-cli.bash", function="_tarvik_cli"):
        """What the completion offers for the last word of `line`, in a shell of its own."""
        script_text = ('source "$1"; read -ra COMP_WORDS <<<"$2"; [[ $2 == *" " ]] && COMP_WORDS+=("");'
                       f' COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1)); {function}; printf "%s\\n" "${{COMPREPLY[@]}}"')
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c", script_text, "bash",
                               os.path.join(self.dir, script), line],
                              capture_output=True, text=True, cwd=cwd or self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        return sorted(n for n in done.stdout.splitlines() if n)

    def render(self, width):
        shown = subprocess.run(["man", "-l", os.path.join(self.dir, "tarvik-cli.1")], capture_output=True,
                               text=True, env={**os.environ, "MANWIDTH": str(width), "MANPAGER": "cat",
                                               "LANG": "C.UTF-8"})
        self.assertEqual(shown.returncode, 0, shown.stderr)
        return shown.stdout

    def test_the_manual_page_renders_and_names_every_command_and_option(self):
        page = os.path.join(self.dir, "tarvik-cli.1")
        lint = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page], capture_output=True, text=True)
        self.assertEqual((lint.returncode, lint.stderr), (0, ""), "groff finds nothing to warn of")
        rendered = self.render(80)
        text = re.sub(r"\s+", " ", rendered)
        self.assertIn(f"tarvik-cli {VERSION}", text)
        for section in ("NAME", "SYNOPSIS", "COMMANDS", "OPTIONS", "EXIT STATUS", "EXAMPLES"):
            self.assertIn(f" {section} ", f" {text} ", section)
        synopses = self.synopses()
        # The page's SYNOPSIS lists the commands that the program's own usage lists, no more.
        listed = rendered[rendered.index("SYNOPSIS"):rendered.index("DESCRIPTION")]
        self.assertEqual(set(re.findall(r"^\s+tarvik-cli ([a-z][-a-z]*)", listed, re.M)) - {"help"},
                         set(synopses))
        for command, synopsis in synopses.items():
            self.assertIn(synopsis, text)
            for option in self.options(command):
                self.assertRegex(rendered, rf"\n {{7}}(-\w, )?{re.escape(option)}\b", f"OPTIONS: {option}")

    def test_the_manual_page_can_be_copied_from(self):
        """No word hyphenated and no line broken at a hyphen, at any width; every hyphen an
        ASCII one; every example whole on its lines, within 80 columns."""
        with open(os.path.join(self.dir, "tarvik-cli.1")) as f:
            source = f.read()
        examples = []
        for block in re.findall(r"\n\.nf\n(.*?)\n\.fi\n", source.split(".SH EXAMPLES")[1], re.S):
            examples += [line.replace("\\-", "-").replace("\\e", "\\") for line in block.splitlines()]
        self.assertGreater(len(examples), 8)
        for width in (60, 80, 100):
            with self.subTest(width=width):
                rendered = self.render(width)
                self.assertNotRegex(rendered, "[\u2010\u2011\u2212]", "a hyphen or minus that is not ASCII")
                self.assertNotRegex(rendered, r"\w-\n", "a line broken after a hyphen")
                lines = [line.strip() for line in rendered.splitlines()]
                for example in examples:
                    self.assertIn(example.strip(), lines)
                if width == 80:
                    self.assertLessEqual(max(len(line) for line in rendered.splitlines()), 80)

    def test_the_completion_knows_the_commands_their_options_and_tracks(self):
        commands = sorted(self.synopses())
        self.assertEqual(self.complete("tarvik-cli "), sorted(commands + ["help", "--help", "--version"]))
        self.assertEqual(self.complete("tarvik-cli re"), ["reset", "restore", "restore-ghost"])
        self.assertEqual(self.complete("tarvik-cli help u"), ["undo"])
        for command in commands:
            with self.subTest(command=command):
                offered = set(self.complete(f"tarvik-cli {command} -")) - {"--", "--help"}
                self.assertEqual(offered, self.options(command) - {"-h", "--help"})
        folder = os.path.join(self.dir, "tracks")
        os.makedirs(os.path.join(folder, "season 2024"))
        for name in ("monza.trk", "IMOLA.TRK", "notes.txt", "monza.trk.1.bak", "monza.flg"):
            open(os.path.join(folder, name), "w").close()
        self.assertEqual(self.complete("tarvik-cli reset ", cwd=folder), ["IMOLA.TRK", "monza.trk", "season 2024"])
        self.assertEqual(self.complete("tarvik-cli undo --backup m", cwd=folder), ["monza.trk"])
        self.assertEqual(self.complete("tarvik-cli reset -- --", cwd=folder), [], "after -- only tracks")
        self.assertEqual(self.complete("tarvik-cli info --files-from n", cwd=folder), ["notes.txt"],
                         "a list is any file")
        self.assertEqual(self.complete("tarvik-cli restore --to ", cwd=folder), ["first", "newest"])
        self.assertEqual(self.complete("tarvik-cli restore --to n", cwd=folder), ["newest"])
        self.assertEqual(self.complete("tarvik-cli restore --to newest ", cwd=folder),
                         ["IMOLA.TRK", "monza.trk", "season 2024"])
        self.assertEqual(self.complete("tarvik-cli prune ", cwd=folder), [], "prune takes no track")

    def test_the_launchers_completion_knows_its_options_and_what_they_take(self):
        usage = subprocess.run([os.path.join(self.dir, "tarvik-wine.sh"), "--help"], capture_output=True,
                               text=True, check=True).stdout
        listed = {name for entry in re.findall(r"^  ((?:-\w, )?--[\w-]+)", usage, re.M)
                  for name in entry.split(", ")}
        self.assertGreater(len(listed), 9)
        complete = lambda line, cwd=None: self.complete(line, cwd, "tarvik-wine.bash", "_tarvik_wine")
        self.assertEqual(set(complete("tarvik-wine.sh -")) - {"--"}, listed)
        games = os.path.join(self.dir, "games")
        os.makedirs(os.path.join(games, "prefix"))
        for name in ("tarvik.exe", "notes.txt"):
            open(os.path.join(games, name), "w").close()
        self.assertEqual(complete("tarvik-wine.sh --prefix ", games), ["prefix"])
        self.assertEqual(complete("tarvik-wine.sh -d p", games), ["prefix"])
        self.assertEqual(complete("tarvik-wine.sh -p prefix ", games), ["prefix", "tarvik.exe"])

    def test_the_readme_serves_both_kinds_of_player(self):
        sections = re.findall(r"^(.+)\n-+$", self.readme, re.M)
        self.assertEqual(sections[0], "Which download you need", "the first thing a player reads")
        self.assertIn("Linux, under Wine", sections)
        self.assertLess(sections.index("Linux, under Wine"), sections.index("Another key than F5"))
        which = self.readme.split("Which download you need")[1].split("\n\n")[0]
        for download in (f"tarvik-{VERSION}-win64.zip", f"tarvik-{VERSION}-linux-x86_64.tar.gz"):
            self.assertIn(download, which.replace("\n  ", " "))
        self.assertIn("sha256sum -c", self.readme)
        self.assertIn("SHA256SUMS", self.readme)
        keys = set()
        for command in ("info", "reset", "history", "prune"):
            help = subprocess.run([os.path.join(self.dir, "tarvik-cli"), command, "--help"],
                                  capture_output=True, text=True, check=True).stdout
            listed = help.split("With --json, one JSON object")[-1].split("\n\n")[0]
            keys |= set(re.findall(r"^ {2,4}([a-z_]+) {2,}", listed, re.M))
        self.assertGreater(len(keys), 35)
        for key in keys:
            self.assertRegex(self.readme, rf"\b{key}\b", key)
        self.assertIn("Messages and what to do", sections)


FAKE_WINE = """#!/usr/bin/env python3
import json, os, sys
with open(os.environ["FAKE_WINE_LOG"], "w") as f:
    json.dump({"args": sys.argv[1:], "cwd": os.getcwd(),
               "prefix": os.environ.get("WINEPREFIX")}, f)
sys.exit(int(os.environ.get("FAKE_WINE_STATUS", "0")))
"""


class LauncherFixture(unittest.TestCase):
    """tarvik-wine.sh from the tarball, with a stand-in wine that records how it was run."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvik wine $x 'q' ")
        self.addCleanup(shutil.rmtree, self.dir)
        self.tool = self.path("tool dir")
        os.makedirs(self.tool)
        self.script = os.path.join(self.tool, "tarvik-wine.sh")
        with open(self.script, "wb") as f:
            f.write(read_tarball()[f"{LINUX}/tarvik-wine.sh"][1])
        os.chmod(self.script, 0o755)
        self.exe = os.path.join(self.tool, "tarvik.exe")
        self.touch(self.exe)
        self.wine = self.path("fake wine")
        with open(self.wine, "w") as f:
            f.write(FAKE_WINE)
        os.chmod(self.wine, 0o755)
        self.log = self.path("wine.json")
        self.prefix = self.make_prefix("game prefix")
        self.start = self.path("start * here")
        os.makedirs(self.start)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def touch(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "w").close()

    def make_prefix(self, *names):
        self.touch(self.path(*names, "system.reg"))
        return self.path(*names)

    def launch(self, *args, env=None, cwd=None, script=None):
        base = {"PATH": os.environ["PATH"], "HOME": self.path("home"), "WINE": self.wine,
                "WINEPREFIX": self.prefix, "FAKE_WINE_LOG": self.log}
        base.update(env or {})
        base = {k: v for k, v in base.items() if v is not None}
        if os.path.exists(self.log):
            os.remove(self.log)
        result = subprocess.run([script or self.script, *args], env=base, cwd=cwd or self.start,
                                capture_output=True, text=True)
        seen = None
        if os.path.exists(self.log):
            with open(self.log) as f:
                seen = json.load(f)
        return result, seen



class WineLauncherTest(LauncherFixture):
    def test_runs_the_exe_in_the_prefix_from_the_folder(self):
        other_exe = self.path("other tools", "tarvik.exe")
        self.touch(other_exe)
        other_prefix = self.make_prefix("lutris games", "generally")
        home_prefix = self.make_prefix("home", ".wine")
        link = self.path("bin", "tarvik-wine")
        os.makedirs(os.path.dirname(link))
        os.symlink(self.script, link)
        # (arguments, environment changes, folder started from, script, exe, prefix, folder)
        cases = [
            ("defaults: $WINEPREFIX, the current folder, tarvik.exe beside the script",
             [], {}, None, None, self.exe, self.prefix, self.start),
            ("~/.wine without $WINEPREFIX", [], {"WINEPREFIX": None}, None, None,
             self.exe, home_prefix, self.start),
            ("options with blanks", ["--prefix", other_prefix, "--dir", self.tool, other_exe],
             {}, None, None, other_exe, other_prefix, self.tool),
            ("short options and = forms",
             ["-p", other_prefix, "--dir=" + self.tool], {}, None, None,
             self.exe, other_prefix, self.tool),
            ("relative paths, taken from the folder started in",
             ["--prefix=../lutris games/generally", "-d", "../tool dir", "../other tools/tarvik.exe"],
             {}, self.start, None, other_exe, other_prefix, self.tool),
            ("-- before an exe path", ["--", other_exe], {}, None, None,
             other_exe, self.prefix, self.start),
            ("through a link elsewhere, the exe beside the real script", [], {}, None, link,
             self.exe, self.prefix, self.start),
            ("--wine over $WINE", ["--wine", self.wine], {"WINE": "/nonexistent/wine"}, None, None,
             self.exe, self.prefix, self.start),
        ]
        for name, args, env, cwd, script, exe, prefix, folder in cases:
            with self.subTest(name):
                result, seen = self.launch(*args, env=env, cwd=cwd, script=script)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIsNotNone(seen, "wine was not run")
                self.assertEqual(seen["args"], [exe])
                self.assertEqual(os.path.realpath(seen["cwd"]), os.path.realpath(folder))
                self.assertEqual(seen["prefix"], prefix)

    def test_ends_with_wines_status(self):
        for status in (0, 1, 3, 53):
            with self.subTest(status=status):
                result, seen = self.launch(env={"FAKE_WINE_STATUS": str(status)})
                self.assertIsNotNone(seen)
                self.assertEqual(result.returncode, status)

    def test_refuses_what_it_cannot_start_without_running_wine(self):
        proton = self.make_prefix("compatdata", "123", "pfx")
        cases = [
            ("no prefix there", ["--prefix", self.path("missing")], {}, "no Wine prefix"),
            ("a folder that is no prefix", ["--prefix", self.start], {}, "no Wine prefix"),
            ("Proton's compatdata folder", ["--prefix", os.path.dirname(proton)], {},
             f"did you mean {proton}"),
            ("no exe there", [self.path("missing.exe")], {}, "no tarvik.exe"),
            ("no such folder to start in", ["--dir", self.path("missing")], {}, "cannot start in"),
            ("no such wine", [], {"WINE": self.path("missing wine")}, "is not a program"),
            ("no wine on the path", [], {"WINE": "no-such-wine-program"}, "not found"),
            ("an unknown option", ["--prefx", self.prefix], {}, "unknown option"),
            ("an option without its value", ["--prefix"], {}, "needs a value"),
            ("two exe paths", [self.exe, self.exe], {}, "only one"),
        ]
        for name, args, env, message in cases:
            with self.subTest(name):
                result, seen = self.launch(*args, env=env)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIsNone(seen, "wine was run")

    def test_help_names_the_options_and_runs_nothing(self):
        result, seen = self.launch("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIsNone(seen)
        for option in ("--prefix", "--dir", "--wine", "--install", "--uninstall", "compatdata",
                       "lutris", "bottles"):
            self.assertIn(option, result.stdout)


def desktop_value(raw):
    """A desktop entry's string value as it means it: \s, \n, \t, \r and \\ undone."""
    return re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m[1], m[1]), raw)


def exec_argv(raw):
    """The program and arguments of an Exec value, by the desktop entry's own rules: the
    string's escapes, then quoting, in which \", \`, \$ and \\ stand for themselves, then
    %% for %. A field code or a character that quoting reserves outside quotes fails."""
    text, argv, word, quoted, i = desktop_value(raw), [], None, False, 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
                word += text[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            else:
                word += c
        elif c == " ":
            if word is not None:
                argv.append(word)
            word = None
        elif c == '"':
            quoted, word = True, word or ""
        else:
            if c in "\t\n'\\><~|&;$*?#()`":
                raise ValueError(f"{c!r} outside quotes in {raw!r}")
            word = (word or "") + c
        i += 1
    if quoted:
        raise ValueError(f"an open quote in {raw!r}")
    if word is not None:
        argv.append(word)
    for arg in argv:
        if re.search(r"%[^%]", arg.replace("%%", "")):
            raise ValueError(f"a field code in {arg!r}")
    return [arg.replace("%%", "%") for arg in argv]


def read_entry(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert lines[0] == "[Desktop Entry]", lines[0]
    return dict(line.split("=", 1) for line in lines[1:] if line and not line.startswith("#"))


class InstallTest(LauncherFixture):
    """tarvik-wine.sh --install, --installed and --uninstall from the unpacked tarball, in a
    home of its own, with prefixes laid out as Wine, Lutris, Proton and Bottles lay them out,
    and the stand-in wine."""

    def setUp(self):
        super().setUp()
        self.home = self.path("home")
        os.makedirs(self.home)
        tarred = read_tarball()
        for name, (member, data) in tarred.items():
            if member.isfile():
                target = os.path.join(self.tool, os.path.relpath(name, LINUX))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(data)
                os.chmod(target, member.mode & 0o777)
        self.exe = os.path.join(self.tool, "tarvik.exe")
        self.data = os.path.join(self.home, ".local", "share")
        # The stand-in is the wine that PATH finds.
        os.makedirs(self.path("bin"))
        shutil.copy(self.wine, self.path("bin", "wine"))
        self.wine = self.path("bin", "wine")

    def game(self, prefix, folder="GeneRally"):
        """A prefix (made when missing) with GeneRally.exe in drive_c/FOLDER."""
        self.touch(os.path.join(prefix, "system.reg"))
        self.touch(os.path.join(prefix, "drive_c", folder, "GeneRally.exe"))
        return os.path.join(prefix, "drive_c", folder)

    def install(self, *args, env=None):
        return self.launch("--install", *args, env={"WINEPREFIX": None, "WINE": None,
                                                      "PATH": os.path.dirname(self.wine) + ":" + os.environ["PATH"],
                                                      **(env or {})})

    def home_files(self):
        return sorted(os.path.relpath(os.path.join(root, name), self.home)
                      for root, dirs, names in os.walk(self.home) for name in dirs + names)

    def entry(self, data=None):
        path = os.path.join(data or self.data, "applications", "tarvik-track-reset.desktop")
        check = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout + check.stderr, "", "no warnings or hints")
        return read_entry(path)

    def start_from_entry(self, entry, env=None):
        """Runs the entry's Exec line from its Path, as a desktop does."""
        argv = exec_argv(entry["Exec"])
        return self.launch(*argv[1:], script=argv[0], cwd=desktop_value(entry["Path"]),
                           env={"WINEPREFIX": None, "WINE": None, **(env or {})})

    def test_finds_the_game_in_each_launchers_prefix_and_starts_it_there(self):
        h = self.home
        lutris_wine = os.path.join(self.data, "lutris", "runners", "wine", "lutris-7.2", "bin", "wine")
        bottles_wine = os.path.join(self.data, "bottles", "runners", "soda-7.0", "bin", "wine")
        proton_wine = self.path("Proton 8.0", "files", "bin", "wine")
        for wine in (lutris_wine, bottles_wine, proton_wine):
            os.makedirs(os.path.dirname(wine))
            shutil.copy(self.wine, wine)
        lutris_yml = os.path.join(h, ".config", "lutris", "games", "generally-1.yml")
        bottle_yml = os.path.join(self.data, "bottles", "bottles", "GR", "bottle.yml")
        # (name, the game's prefix and folder in drive_c, files a launcher keeps, options,
        # the wine expected)
        cases = [
            ("Wine's own ~/.wine", os.path.join(h, ".wine"), "Games/GeneRally 1.2", {}, [], self.wine),
            ("Lutris, its runner named in the game's file", os.path.join(h, "Games", "generally"),
             "GeneRally", {lutris_yml: "game:\n  exe: x\n  prefix: ~/Games/generally\nwine:\n  version: lutris-7.2\n"},
             [], lutris_wine),
            ("Proton, its wine given", os.path.join(h, ".steam", "steam", "steamapps", "compatdata", "4711", "pfx"),
             "Program Files/GeneRally", {}, ["--wine", proton_wine], proton_wine),
            ("Bottles, the bottle's runner", os.path.dirname(bottle_yml), "GeneRally",
             {bottle_yml: "Name: GR\nRunner: soda-7.0\n"}, [], bottles_wine),
            ("the game folder given, its prefix found above it", self.path("elsewhere", "pfx"),
             "GR", {}, ["--dir", None], self.wine),
        ]
        for name, prefix, folder, files, args, wine in cases:
            with self.subTest(name):
                shutil.rmtree(self.home)
                game = self.game(prefix, folder)
                for path, text in files.items():
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "w") as f:
                        f.write(text)
                for w in (lutris_wine, bottles_wine):
                    os.makedirs(os.path.dirname(w), exist_ok=True)
                    shutil.copy(self.wine, w)
                args = [game if a is None else a for a in args]
                result, seen = self.install(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIsNone(seen, "--install runs no wine")
                entry = self.entry()
                self.assertEqual(desktop_value(entry["Path"]), game)
                with open(os.path.join(h, ".config", "tarvik", "wine.conf")) as f:
                    kept = dict(line.rstrip("\n").split("=", 1) for line in f if not line.startswith("#"))
                self.assertEqual(kept, {"prefix": prefix, "game": game, "wine": wine})
                result, seen = self.start_from_entry(entry)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(seen["args"], [os.path.join(self.data, "tarvik", "tarvik.exe")])
                self.assertEqual(seen["cwd"], game)
                self.assertEqual(seen["prefix"], prefix)

    def test_the_entry_and_its_icons_hold_for_any_folder_names(self):
        # A data home whose name holds what quoting reserves, and a field code.
        data = self.path("da ta \"q\" `b` $HOME \\x 50%f 'a'")
        game = self.game(self.path("pfx"), "Gene Rally $x")
        result, _ = self.install("--dir", game, env={"XDG_DATA_HOME": data})
        self.assertEqual(result.returncode, 0, result.stderr)
        entry = self.entry(data)
        launcher = os.path.join(data, "tarvik", "tarvik-wine.sh")
        self.assertEqual(exec_argv(entry["Exec"]), [launcher, "--installed"])
        self.assertEqual(desktop_value(entry["TryExec"]), launcher)
        self.assertEqual(entry["Icon"], "tarvik-track-reset")
        self.assertEqual(entry["Categories"], "Game;")
        for size in ICON_SIZES:
            icon = os.path.join(data, "icons", "hicolor", f"{size}x{size}", "apps", "tarvik-track-reset.png")
            with open(icon, "rb") as f, open(os.path.join(self.tool, "icons", f"{size}x{size}.png"), "rb") as g:
                self.assertEqual(f.read(), g.read(), size)
        for name in ("tarvik.exe", "tarvik-cli.exe"):
            with open(os.path.join(data, "tarvik", name), "rb") as f, open(os.path.join(self.tool, name), "rb") as g:
                self.assertEqual(f.read(), g.read(), name)
        result, seen = self.start_from_entry(entry, env={"XDG_DATA_HOME": data})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(seen["cwd"], game)
        # A relative XDG_DATA_HOME counts for nothing: the default folder is taken.
        result, _ = self.install("--dir", game, env={"XDG_DATA_HOME": "relative/share"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.entry()

    def test_what_is_asked_once_is_kept(self):
        first = self.game(os.path.join(self.home, ".wine"))
        result, _ = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
        # A second game appears; installing again (an update) keeps the kept one, asking nothing.
        self.game(os.path.join(self.home, "Games", "other"))
        result, _ = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(desktop_value(self.entry()["Path"]), first)
        result, seen = self.launch("--installed", env={"WINEPREFIX": None, "WINE": None})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(seen["cwd"], first)
        # Run again from the installed copy, which has no icons beside it: the entry keeps its icon.
        installed = os.path.join(self.data, "tarvik", "tarvik-wine.sh")
        result, _ = self.launch("--install", script=installed, env={"WINEPREFIX": None, "WINE": None})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.entry()["Icon"], "tarvik-track-reset")

    def test_a_start_from_the_menu_that_fails_says_why_on_the_desktop(self):
        game = self.game(os.path.join(self.home, ".wine"))
        said = self.path("notified")
        notify = self.path("bin", "notify-send")
        with open(notify, "w") as f:
            f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$NOTIFIED\"\n")
        os.chmod(notify, 0o755)
        result, _ = self.install(env={"NOTIFIED": said})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(said), "nothing to say")
        entry = self.entry()
        os.remove(os.path.join(self.home, ".wine", "system.reg"))  # the prefix is gone since
        result, seen = self.start_from_entry(entry, env={"PATH": self.path("bin") + ":" + os.environ["PATH"],
                                                         "NOTIFIED": said})
        self.assertEqual(result.returncode, 2)
        self.assertIsNone(seen)
        with open(said) as f:
            self.assertEqual(f.read().splitlines(), ["--", "Tarvik Track-Reset", result.stderr.split(": ", 1)[1].strip()])

    def typed(self, answers, *args):
        """--install on a terminal, the answers typed at its questions: its exit status and
        all it said."""
        master, slave = pty.openpty()
        env = {"PATH": os.path.dirname(self.wine) + ":" + os.environ["PATH"], "HOME": self.home,
               "FAKE_WINE_LOG": self.log}
        process = subprocess.Popen([self.script, "--install", *args], env=env, cwd=self.start,
                                   stdin=slave, stdout=slave, stderr=slave)
        os.close(slave)
        os.write(master, "".join(a + "\n" for a in answers).encode())
        said = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal's other end is closed: the script has ended
                break
            if not chunk:
                break
            said += chunk
        os.close(master)
        return process.wait(timeout=60), said.decode("utf-8", "replace")

    def test_asks_on_a_terminal_what_it_cannot_find(self):
        wine_home = os.path.join(self.home, ".wine")
        proton = os.path.join(self.home, ".steam", "steam", "steamapps", "compatdata", "9", "pfx")
        proton_wine = self.path("Proton 9.0", "files", "bin", "wine")
        elsewhere = self.path("my games", "pfx")
        # (name, the games there, what the player types, the questions, the game and wine
        # kept; None for nothing installed)
        cases = [
            ("the second of two games", [wine_home, proton], ["2", proton_wine],
             ["Which one (1-2)? ", "Proton's wine for this prefix"],
             (os.path.join(proton, "drive_c", "GeneRally"), proton_wine)),
            ("the game folder, when none is found", [elsewhere], [os.path.join(elsewhere, "drive_c", "GeneRally")],
             ["The folder that holds GeneRally.exe: "], (os.path.join(elsewhere, "drive_c", "GeneRally"), self.wine)),
            ("no such choice", [wine_home, proton], ["3"], ["Which one (1-2)? "], None),
        ]
        for name, prefixes, answers, questions, expected in cases:
            with self.subTest(name):
                shutil.rmtree(self.home)
                for prefix in prefixes:
                    self.game(prefix)
                os.makedirs(os.path.dirname(proton_wine), exist_ok=True)
                shutil.copy(self.wine, proton_wine)
                status, said = self.typed(answers)
                for question in questions:
                    self.assertIn(question, said)
                conf = os.path.join(self.home, ".config", "tarvik", "wine.conf")
                if expected is None:
                    self.assertEqual(status, 2, said)
                    self.assertIn("no such choice", said)
                    self.assertFalse(os.path.exists(conf))
                    continue
                self.assertEqual(status, 0, said)
                with open(conf) as f:
                    kept = dict(line.rstrip("\n").split("=", 1) for line in f if not line.startswith("#"))
                self.assertEqual((kept["game"], kept["wine"]), expected)

    def test_refuses_what_it_cannot_install_and_installs_nothing(self):
        two = [self.game(os.path.join(self.home, ".wine")), self.game(os.path.join(self.home, "Games", "b"))]
        no_game = self.path("no game")
        os.makedirs(no_game)
        cases = [
            ("the game in two prefixes, and no terminal to ask", [], {}, "more than one place"),
            ("no game in the prefix given", ["--prefix", self.prefix], {}, "no GeneRally.exe found"),
            ("a game folder without GeneRally.exe", ["--dir", no_game], {}, "holds no GeneRally.exe"),
            ("a path with a line break", ["--dir", two[0]], {"XDG_DATA_HOME": self.path("a\nb")},
             "line break"),
            ("no wine", ["--dir", two[0]], {"WINE": "no-such-wine"}, "no-such-wine not found"),
            ("--installed before --install", ["--installed"], {}, "not installed"),
        ]
        before = self.home_files()
        for name, args, env, message in cases:
            with self.subTest(name):
                if args[:1] == ["--installed"]:
                    result, seen = self.launch(*args, env=env)
                else:
                    result, seen = self.install(*args, env=env)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIsNone(seen)
                self.assertEqual(self.home_files(), before)
        for path in two:
            self.assertIn(path, self.install()[0].stderr, "each place is named")

    def test_uninstall_leaves_nothing_of_the_install_and_no_one_elses(self):
        game = self.game(os.path.join(self.home, ".wine"))
        self.touch(os.path.join(self.data, "applications", "editor.desktop"))
        before = self.home_files()
        result, _ = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(game, "tarvik.prf"), "w") as f:
            f.write("GeneRally = c:\\generally\\\r\n")  # what the tool wrote in the game folder
        installed = os.path.join(self.data, "tarvik", "tarvik-wine.sh")
        result, _ = self.launch("--uninstall", script=installed)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.home_files(), sorted(before + [os.path.relpath(os.path.join(game, "tarvik.prf"), self.home)]))
        # An entry of that name that is not ours stays.
        entry = os.path.join(self.data, "applications", "tarvik-track-reset.desktop")
        with open(entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n")
        result, _ = self.launch("--uninstall")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.exists(entry))
        # Nor does --install write over it.
        result, _ = self.install()
        self.assertEqual(result.returncode, 2)
        self.assertIn("another program's", result.stderr)
        with open(entry) as f:
            self.assertIn("Name=Mine", f.read())


class SigningTest(unittest.TestCase):
    """package.sh given a throwaway self-signed certificate and its key, with a passphrase,
    packing into a folder of its own."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tarvik-signing-")
        with open(cls.path("pass.txt"), "w") as f:
            f.write("a throwaway passphrase\n")
        made = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2",
             "-subj", "/CN=Tarvik throwaway test signer", "-addext", "extendedKeyUsage=codeSigning",
             "-keyout", cls.path("key.pem"), "-passout", "file:" + cls.path("pass.txt"),
             "-out", cls.path("cert.pem")], capture_output=True, text=True)
        if made.returncode != 0:
            raise RuntimeError(made.stderr)
        env = dict(os.environ, TARVIK_SIGN_CERT=cls.path("cert.pem"),
                   TARVIK_SIGN_KEY=cls.path("key.pem"), TARVIK_SIGN_PASS_FILE=cls.path("pass.txt"),
                   TARVIK_RELEASE_DIR=cls.path("release"))
        cls.packed = subprocess.run([os.path.join(ROOT, "scripts", "package.sh")], env=env,
                                    capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    @classmethod
    def path(cls, *names):
        return os.path.join(cls.dir, *names)

    def shipped(self, exe):
        with zipfile.ZipFile(self.path("release", WIN + ".zip")) as archive:
            return archive.read(f"{WIN}/{exe}")

    def osslsigncode(self, *args):
        return subprocess.run(["osslsigncode", *args], capture_output=True, text=True)

    def test_package_signs_and_says_so(self):
        self.assertEqual(self.packed.returncode, 0, self.packed.stderr)
        self.assertIn("Signed tarvik.exe and tarvik-cli.exe", self.packed.stdout)
        self.assertNotIn("UNSIGNED", self.packed.stdout + self.packed.stderr)

    def test_the_signature_holds_over_the_shipped_bytes_and_no_others(self):
        for exe in ("tarvik.exe", "tarvik-cli.exe"):
            with self.subTest(exe=exe):
                shipped = self.shipped(exe)
                self.assertGreater(signature_size(shipped), 0)
                candidates = {"shipped": shipped}
                # One byte of the code changed, a little past the headers.
                changed = bytearray(shipped)
                changed[0x1000] ^= 1
                candidates["changed"] = bytes(changed)
                for name, data in candidates.items():
                    with open(self.path(name + "-" + exe), "wb") as f:
                        f.write(data)
                    verified = self.osslsigncode("verify", "-CAfile", self.path("cert.pem"),
                                                 "-in", self.path(name + "-" + exe))
                    self.assertEqual(verified.returncode == 0, name == "shipped",
                                     name + ": " + verified.stdout + verified.stderr)
                    if name == "shipped":
                        self.assertIn("Signature verification: ok", verified.stdout)

    def test_the_signature_is_all_that_signing_adds(self):
        """Without its signature a signed program is the unsigned release's, byte for byte."""
        unsigned = read_zip()
        for exe in ("tarvik.exe", "tarvik-cli.exe"):
            with self.subTest(exe=exe):
                plain = unsigned[f"{WIN}/{exe}"]
                if signature_size(plain):
                    self.skipTest("build/release is signed itself")
                with open(self.path("signed-" + exe), "wb") as f:
                    f.write(self.shipped(exe))
                removed = self.osslsigncode("remove-signature", "-in", self.path("signed-" + exe),
                                            "-out", self.path("unsigned-" + exe))
                self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
                with open(self.path("unsigned-" + exe), "rb") as f:
                    self.assertEqual(f.read(), plain)

    def test_checksums_are_made_after_signing(self):
        check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.path("release"),
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)


class PlaceholderWarningTest(unittest.TestCase):
    WARNING = "-DTARVIK_WEBSITE_ADDRESS="

    def configure(self, *settings):
        build = tempfile.mkdtemp(prefix="tarvik-configure-")
        self.addCleanup(shutil.rmtree, build)
        result = subprocess.run(
            ["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
             "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", "mingw-w64-x86_64.cmake"),
             "-DTARVIK_BUILD_TESTS=OFF", *settings],
            capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(build, "build.ninja")) as f:
            return result.stderr, f.read()

    def test_a_release_build_with_the_placeholder_warns(self):
        cases = [
            (["-DCMAKE_BUILD_TYPE=Release"], True),
            (["-DCMAKE_BUILD_TYPE=MinSizeRel"], True),
            (["-DCMAKE_BUILD_TYPE=Release", "-DTARVIK_WEBSITE_ADDRESS=https://tarvik.net"], False),
            (["-DCMAKE_BUILD_TYPE=Debug"], False),
        ]
        for settings, warns in cases:
            with self.subTest(settings=settings):
                warnings, _ = self.configure(*settings)
                self.assertEqual(self.WARNING in warnings, warns, warnings)

    def test_the_credit_line_follows_the_version(self):
        major, minor = VERSION.split(".")[:2]
        default = f"Tarvik Track-Reset {major}.{minor} by the Tarvik developers"
        cases = [
            ([], default),
            # A build folder made before a version change holds the old default.
            (["-DTARVIK_CREDIT_LINE=Tarvik Track-Reset 0.9 by the Tarvik developers"], default),
            (["-DTARVIK_CREDIT_LINE=Tarvik Track-Reset by Someone"], "Tarvik Track-Reset by Someone"),
        ]
        for settings, credit in cases:
            with self.subTest(settings=settings):
                _, ninja = self.configure("-DCMAKE_BUILD_TYPE=Debug", *settings)
                lines = set(re.findall(r'TARVIK_CREDIT_LINE="?\\"(.*?)\\"', ninja))
                self.assertEqual(lines, {credit})

    def test_package_says_plainly_that_a_release_is_unsigned(self):
        if PACKAGE_LOG is None:
            self.skipTest("no --package-log given")
        with open(PACKAGE_LOG) as f:
            log = f.read()
        signed = [signature_size(read_zip()[f"{WIN}/{exe}"]) > 0
                  for exe in ("tarvik.exe", "tarvik-cli.exe")]
        self.assertIn(signed, ([True, True], [False, False]))
        self.assertEqual("UNSIGNED RELEASE" in log, not signed[0], log)

    def test_package_warns_when_the_packed_program_has_the_placeholder(self):
        if PACKAGE_LOG is None:
            self.skipTest("no --package-log given")
        with open(PACKAGE_LOG) as f:
            log = f.read()
        has_placeholder = PLACEHOLDER.encode() in read_zip()[f"{WIN}/tarvik.exe"]
        self.assertEqual(self.WARNING in log, has_placeholder, log)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--package-log")
    options, rest = parser.parse_known_args()
    PACKAGE_LOG = options.package_log
    unittest.main(argv=[sys.argv[0], *rest])
