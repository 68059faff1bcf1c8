#!/usr/bin/env python3
"""A Linux player's journey from the release's tarball to the first F5 and out again: the
readme's Linux steps run as written in a new home whose ~/.wine is a new prefix holding a
stand-in game, the window started from the desktop entry's Exec line as a desktop starts
it, Reset, Start GR and F5, the settings in the game folder, the readme's starts without
the menu, the window's versions listed by the installed tarvik-cli.exe, and --uninstall
leaving nothing of the install.

usage: test_desktop.py --prefix HOME/.wine [--app EXE] [--tools DIR] [unittest options]
HOME, and the release packed for it beside HOME, are made anew each run. scripts/package.sh
packs the release, so both presets must be built.
"""

import os
import re
import shutil
import subprocess
import sys
import tarfile
import unittest

import harness as h
import make_game_folder
from harness import GAME_REQUESTER, GAME_TITLE, TRACK_REQUESTER

sys.path.insert(0, os.path.join(h.ROOT, "tests"))
import release_test as rt  # noqa: E402  the desktop entry's rules, the archive's names

WINE_NOISE = b"Read access denied for device"


def readme_lines(readme, *starts):
    """The readme's command lines that begin so, in its own order, each checked there."""
    joined = re.sub(r"( \\| &&)\n {8}", lambda m: " && " if "&" in m[1] else " ", readme)
    lines = [line[4:] for line in joined.splitlines() if line.startswith("    ")]
    found = [next((line for line in lines if line.startswith(start)), None) for start in starts]
    missing = [start for start, line in zip(starts, found) if line is None]
    if missing:
        raise AssertionError(f"the readme has no command line beginning {missing}")
    return found


class DesktopJourney(unittest.TestCase):
    home = ""

    def setUp(self):
        self.env = {
            "HOME": self.home, "PATH": os.environ["PATH"], "DISPLAY": os.environ["DISPLAY"],
            "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "LANG": "C.UTF-8",
        }
        self.log = os.path.join(os.path.dirname(self.home), "tarvik-wine.log")
        self.tool = None

    def tearDown(self):
        if self.tool and self.tool.poll() is None:
            self.tool.kill()
            self.tool.wait(timeout=20)
        for _ in range(5):
            if not h.exists(GAME_TITLE):
                break
            h.driver("close", GAME_TITLE, check=False)
            h.driver("wait-gone", GAME_TITLE, timeout_ms=3000, check=False)

    def shell(self, *lines, out=None):
        """Runs the lines as a player types them, in a bash of the new home."""
        done = subprocess.run(["bash", "--norc", "--noprofile", "-ec", "\n".join(lines)],
                              env=self.env, cwd=self.home, stdin=subprocess.DEVNULL,
                              stdout=out or subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        said = "" if out else done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, f"{lines}: {said}")
        return said

    def home_files(self):
        """Every path of the home but the prefix's, which Wine itself keeps changing."""
        return sorted(os.path.relpath(os.path.join(root, name), self.home)
                      for root, dirs, names in os.walk(self.home)
                      if not os.path.relpath(root, self.home).startswith(".wine")
                      for name in dirs + names if root != self.home or name != ".wine")

    def test_from_the_tarball_to_f5_and_out_again(self):
        release = os.path.join(os.path.dirname(self.home), "release")
        subprocess.run([os.path.join(h.ROOT, "scripts", "package.sh")], check=True, timeout=300,
                       env={**os.environ, "TARVIK_RELEASE_DIR": release},
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        downloads = os.path.join(self.home, "Downloads")
        os.makedirs(downloads)
        shutil.copy(os.path.join(release, rt.LINUX + ".tar.gz"), downloads)
        with tarfile.open(os.path.join(downloads, rt.LINUX + ".tar.gz")) as archive:
            readme = archive.extractfile(f"{rt.LINUX}/README.txt").read().decode("ascii")
        game = make_game_folder.build(os.path.join(self.home, ".wine", "drive_c", "Games", "GeneRally"),
                                      h.CONFIG.tools)["folder"].rstrip("/")
        monza = os.path.join(game, "Tracks", "monza.trk")
        plan = next(p for p in make_game_folder.TRACKS if p.name == "monza")
        original = make_game_folder.track_bytes(plan)
        after_reset = h.read_bytes(os.path.join(game, "expected", "monza.after_reset.trk"))
        after_ghost = h.read_bytes(os.path.join(game, "expected", "monza.after_ghost.trk"))
        before = self.home_files()

        said = self.shell(*readme_lines(readme, "cd ~", "tar -xzf ~/Downloads/",
                                        f"cd {rt.LINUX}", "./tarvik-wine.sh --install"))
        self.assertIn(game, said, "the game that --install found")
        data = os.path.join(self.home, ".local", "share")
        entry_path = os.path.join(data, "applications", "tarvik-track-reset.desktop")
        check = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
        entry = rt.read_entry(entry_path)
        self.assertEqual(rt.desktop_value(entry["Path"]), game)
        for size in rt.ICON_SIZES:
            self.assertTrue(os.path.isfile(os.path.join(
                data, "icons", "hicolor", f"{size}x{size}", "apps", entry["Icon"] + ".png")), size)

        # As a desktop starts it: the Exec line's program and arguments, from Path, with
        # nothing of Wine's in the environment.
        with open(self.log, "wb") as log:
            self.tool = subprocess.Popen(rt.exec_argv(entry["Exec"]), cwd=rt.desktop_value(entry["Path"]),
                                         env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT)
        # The requesters open where the game is, on drive C: of its prefix.
        dialog = h.file_open(GAME_REQUESTER, "C:\\Games\\GeneRally\\GeneRally.exe")
        self.assertEqual(dialog["folder"].lower(), "c:\\games\\generally")
        dialog = h.file_open(TRACK_REQUESTER, "C:\\Games\\GeneRally\\Tracks\\monza.trk")
        self.assertEqual(dialog["folder"].lower(), "c:\\games\\generally\\tracks")
        h.window()
        h.wait_control("TrackLabel", text="monza.trk")

        h.click("ResetButton")
        self.assertEqual(h.message_box_ok("Track Reset")["text"], "OK")
        self.assertEqual(h.read_bytes(monza), after_reset)
        h.click("StartGameButton")
        h.window(GAME_TITLE)
        game_log = os.path.join(game, "stand_in_game.log")
        h.wait_until(lambda: os.path.exists(game_log), "the game's log")
        self.assertEqual(h.read_bytes(game_log).lower(), b"started cwd=c:\\games\\generally\\\r\n",
                         "Start GR starts the game in its own folder")
        h.press_f5(GAME_TITLE)
        h.wait_for_bytes(monza, after_ghost, "F5 with the game in front")
        h.driver("close", h.main_title())
        self.assertEqual(self.tool.wait(timeout=20), 0)
        settings = h.settings_bytes("c:\\games\\generally\\", "c:\\games\\generally\\tracks\\monza.trk")
        self.assertEqual(h.read_bytes(os.path.join(game, "tarvik.prf")), settings)

        # Started without the menu, as the readme shows: from the unpacked folder, and by
        # hand; each finds its settings beside GeneRally.exe.
        for line in readme_lines(readme, "./tarvik-wine.sh --prefix ~/.wine --dir ",
                                 "cd ~/.wine/drive_c/Games/GeneRally && WINEPREFIX=~/.wine wine "):
            with self.subTest(line):
                with open(self.log, "ab") as log:
                    self.tool = subprocess.Popen(["bash", "--norc", "--noprofile", "-c", line], env=self.env,
                                                 cwd=os.path.join(self.home, rt.LINUX),
                                                 stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
                h.window()
                h.wait_control("TrackLabel", text="monza.trk")
                h.driver("close", h.main_title())
                self.assertEqual(self.tool.wait(timeout=20), 0)
                self.assertEqual(h.read_bytes(os.path.join(game, "tarvik.prf")), settings)
        self.assertNotIn(WINE_NOISE, h.read_bytes(self.log))

        # The window's versions, by the tarvik-cli.exe that --install put beside it.
        with open(os.path.join(os.path.dirname(self.home), "history.txt"), "wb") as out:
            self.shell(*readme_lines(readme, "WINEPREFIX=~/.wine wine ~/.local/share/tarvik/tarvik-cli.exe"),
                       out=out)
        listed = h.read_bytes(out.name).decode("latin-1")
        # The track before the window's Reset, and the reset track before F5's ghost restore.
        self.assertRegex(listed, r"(?i)monza\.trk: 2 versions")
        self.assertRegex(listed, r"\breset +window\b", "the track before the window's Reset")
        self.assertRegex(listed, r"\bghost +F5\b", "the track before F5")

        self.shell(*readme_lines(readme, "~/.local/share/tarvik/tarvik-wine.sh --uninstall"))
        unpacked = [path for path in self.home_files() if path.startswith(rt.LINUX)]
        # The versions the writes kept stay, as the settings do: they are the player's, in
        # the one store that the native tarvik-cli reads too.
        store = [path for path in self.home_files()
                 if path in (".local", ".local/state") or path.startswith(".local/state/tarvik")]
        self.assertTrue(any(path.endswith(".trk") for path in store), "the versions stay")
        self.assertEqual(self.home_files(), sorted(set(before + unpacked + store)))
        self.assertTrue(os.path.exists(os.path.join(game, "tarvik.prf")), "the settings stay")
        self.assertNotEqual(h.read_bytes(monza), original)


def main():
    argv = h.parse_args(__doc__.splitlines()[0])
    if os.path.basename(h.CONFIG.prefix) != ".wine":
        raise SystemExit("test_desktop: --prefix must be the .wine of the home to make")
    DesktopJourney.home = os.path.dirname(h.CONFIG.prefix)
    h.wineserver("-k")
    shutil.rmtree(os.path.dirname(DesktopJourney.home), ignore_errors=True)
    os.makedirs(DesktopJourney.home)
    h.prepare_prefix()
    try:
        program = unittest.main(argv=argv, exit=False, verbosity=2)
    finally:
        h.DRIVER.stop()
        h.end_wine()
    return 0 if program.result.wasSuccessful() and program.result.testsRun > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
