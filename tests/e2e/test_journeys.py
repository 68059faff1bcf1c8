#!/usr/bin/env python3
"""A player's journeys through tarvik.exe under Wine, each from a fresh settings state,
with the files on disk checked byte for byte afterwards. Saves screenshots of the window
in its states when --screenshots is given.

usage: test_journeys.py [--app EXE] [--tools DIR] [--wine-run cmake/wine-run.sh]
                        [--screenshots DIR] [--prefix DIR] [unittest options]
The paths default to the windows preset's build (build/windows).
"""

import contextlib
import getpass
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import time

import harness as h
import tool_lock
import track_maker
from harness import GAME_REQUESTER, GAME_TITLE, TRACK_REQUESTER, ZIPPER_TITLE

# The window's states (Reset enabled, Reset status, FL_Ghost enabled, ghost status, track
# label) that the record buttons' table meets.
MONZA = (1, "ok", 1, "ok", "monza.trk")
MONZA_WITHOUT_GHOST = (1, "ok", 0, "no FL-Ghost", "monza.trk")
MONZA_OTHER = (1, "ok", 0, "wrong track!", "monza.trk")
HILL = (1, "ok", 0, "no FL-Ghost", "hill.trk")
HILL_WITH_GHOST = (1, "ok", 1, "ok", "hill.trk")
LOCKED = (1, "ok", 0, "no FL-Ghost", "locked.trk")

# The record buttons and F5 on a stored track, each from a fresh start: the track; what
# becomes of its ghost file after the load (None: nothing; "newer": a faster lap on the
# same track, the same first line before another block; "deleted"; "made": one recorded
# on the track, which had none; "long first line": 8 more characters on its first line),
# or of the track itself ("track held": another program
# holds it open with write access, "track unshared": without sharing it, through the
# press and to the tool's end; "track deleted"); the press ("F5": in the game, after
# Start GR); the message box's title and text (None: no box); what the track holds
# afterwards ("reset" or "ghost" as the track and its ghost file as it is at the press
# make them, "original" for as it was made, "gone"); and the window's state at start and
# after the press.
RECORD_BUTTONS = (
    ("hill", None, "ResetButton", "Track Reset", "OK", "reset", HILL, HILL),
    ("monza", None, "ResetButton", "Track Reset", "OK", "reset", MONZA, MONZA),
    ("monza", None, "GhostButton", "FastLap Reset", "OK", "ghost", MONZA, MONZA),
    ("locked", None, "ResetButton", "Track Reset", "Error", "original", LOCKED, LOCKED),
    ("monza", "newer", "F5", None, None, "ghost", MONZA, MONZA),
    ("monza", "newer", "GhostButton", "FastLap Reset", "OK", "ghost", MONZA, MONZA),
    ("monza", "newer", "ResetButton", "Track Reset", "OK", "reset", MONZA, MONZA),
    ("monza", "deleted", "F5", None, None, "reset", MONZA, MONZA_WITHOUT_GHOST),
    ("monza", "deleted", "GhostButton", "FastLap Reset", "Error", "original", MONZA,
     MONZA_WITHOUT_GHOST),
    ("hill", "made", "F5", None, None, "ghost", HILL, HILL_WITH_GHOST),
    ("hill", "made", "ResetButton", "Track Reset", "OK", "reset", HILL, HILL_WITH_GHOST),
    # A track that cannot be read tells nothing new: the window stays as the load left it.
    ("monza", "track held", "ResetButton", "Track Reset", "Error", "original", MONZA, MONZA),
    ("monza", "track unshared", "GhostButton", "FastLap Reset", "Error", "original", MONZA,
     MONZA),
    ("monza", "track held", "F5", None, None, "original", MONZA, MONZA),
    ("hill", "track unshared", "F5", None, None, "original", HILL, HILL),
    ("monza", "track deleted", "GhostButton", "FastLap Reset", "Error", "gone", MONZA, MONZA),
    ("hill", "track deleted", "F5", None, None, "gone", HILL, HILL),
    # A ghost whose first line is 40 characters long: another track's, its block the bytes
    # after that line.
    ("monza", "long first line", "ResetButton", "Track Reset", "OK", "reset", MONZA, MONZA_OTHER),
    ("monza", "long first line", "F5", None, None, "ghost", MONZA, MONZA_OTHER),
)
GENERIC_WRITE = 0x40000000
FILE_SHARE_READ = 0x00000001
# How another program holds the track in the rows above: CreateFileA's access and sharing.
HOLDS = {"track held": (h.GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ),
         "track unshared": (h.GENERIC_READ, 0)}
NEWER_LAP = (2950, 3001, 3002, 3003, 3004, 3005, 3006)  # the record words of "newer"


class JourneyTest(h.ToolTestCase):
    def assertStartedInToolDirectory(self, log):
        """The stand-in started once, in the tool's working directory, not its own folder."""
        h.wait_until(lambda: os.path.exists(log), os.path.basename(log))
        self.assertEqual(
            h.read_bytes(log), b"started cwd=" + h.wine_path(self.cwd).encode() + b"\\\r\n"
        )

    def test_first_start_asks_for_the_game_and_a_track_and_saves_both(self):
        """In a folder of its own the player points the tool at the game; in the game's
        folder, where the tool belongs, the requester opens there with GeneRally.exe ready,
        and Enter takes it."""
        for where in ("a folder of its own", "the game folder"):
            with self.subTest(where):
                self.use_folders(os.path.join(self.root, where.replace(" ", "-")))
                in_game = where == "the game folder"
                if in_game:
                    self.cwd = self.game.path
                before = self.game.snapshot()
                self.assertFalse(os.path.exists(self.settings_path))
                self.start(wait_main=False)
                if in_game:
                    dialog = h.file_read(GAME_REQUESTER)
                    self.assertEqual(dialog["folder"].lower(), self.game.wine.lower().rstrip("\\"))
                    self.assertEqual(dialog["name"], "GeneRally.exe")
                    h.keys("return", GAME_REQUESTER)
                else:
                    dialog = h.file_open(GAME_REQUESTER, self.game.wine + "GeneRally.exe")
                    self.assertEqual(dialog["folder"], h.wine_path(self.cwd))
                    self.assertEqual(dialog["name"], "")
                dialog = h.file_open(TRACK_REQUESTER, self.game.track("monza")["wine_path"])
                tracks = self.game.manifest["wine_tracks_folder"]
                self.assertEqual(dialog["folder"].lower(), tracks.lower().rstrip("\\"))
                main = h.window()
                h.wait_control("TrackLabel", text="monza.trk")
                self.assertEqual(self.statuses(), (1, "ok", 1, "ok", "monza.trk"))
                if not in_game:
                    h.screenshot("main-track-with-matching-ghost", main)
                self.assertEqual(self.close_tool(), 0)
                game = h.lower_case(self.game.wine)
                track = h.lower_case(self.game.track("monza")["wine_path"])
                self.assertEqual(h.read_bytes(self.settings_path), h.settings_bytes(game, track))
                settings = h.product()["settings_file"]
                if not in_game:
                    self.assertEqual(os.listdir(self.cwd), [settings])
                self.assertOnlyChanged(before, [settings] if in_game else [], f"first start in {where}")

    def change_ghost(self, track, change):
        """Gives the track the ghost file of a RECORD_BUTTONS row's change; returns its
        name in the game folder."""
        entry = self.game.track(track)
        ghost_path = entry["path"][:-4] + ".flg"
        original, offset = self.game.original(track), entry["records_offset"]
        if change == "deleted":
            os.remove(ghost_path)
        elif change == "long first line":
            ghost = h.read_bytes(ghost_path)
            h.write_bytes(ghost_path, ghost[:32] + b"01234567" + ghost[32:])
        elif change == "newer":
            newer = track_maker.ghost_of(original, offset,
                                         track_maker.ghost_block(11_000, "newer", NEWER_LAP))
            self.assertEqual(newer[:34], h.read_bytes(ghost_path)[:34], "the same first line")
            h.write_bytes(ghost_path, newer)
        else:
            self.assertFalse(os.path.exists(ghost_path))
            h.write_bytes(ghost_path, track_maker.ghost_of(original, offset,
                                                           track_maker.ghost_block()))
        return f"Tracks/{track}.flg"

    def test_record_buttons_write_the_track_or_say_why_not(self):
        for number, row in enumerate(RECORD_BUTTONS):
            track, change, press, title, text, result, status, status_after = row
            with self.subTest(track=track, ghost=change, press=press):
                self.use_folders(os.path.join(self.root, f"row{number}"))
                entry = self.game.track(track)
                path, offset = entry["path"], entry["records_offset"]
                read_only = entry["read_only"]
                self.assertEqual(not os.stat(path).st_mode & stat.S_IWUSR, read_only)
                before = self.game.snapshot()
                main = self.start_with_track(track)
                # A stored track loads without a requester.
                self.assertFalse(h.exists(TRACK_REQUESTER))
                self.assertFalse(h.exists(GAME_REQUESTER))
                self.assertEqual(self.statuses(), status)
                changed = []
                if press == "F5":
                    h.click("StartGameButton")
                    h.window(GAME_TITLE)
                    changed.append("stand_in_game.log")
                hold = contextlib.ExitStack()
                if change in HOLDS:
                    hold.enter_context(self.held_open(path, *HOLDS[change]))
                elif change == "track deleted":
                    os.remove(path)
                    changed.append(f"Tracks/{track}.trk")
                elif change:
                    changed.append(self.change_ghost(track, change))
                # The ghost as it is at the press, which is what the write must take.
                ghost_path = path[:-4] + ".flg"
                ghost = h.read_bytes(ghost_path) if os.path.exists(ghost_path) else None
                block = ghost[ghost.index(b"\r\n") + 2:] if ghost is not None else None
                original = self.game.original(track)
                if result == "reset":
                    expected = track_maker.reset_bytes(original, offset, block)
                elif result == "ghost":
                    expected = track_maker.restored(original, offset, block)
                else:
                    expected = original
                what = f"{track} after {press} ({change or 'ghost as loaded'})"
                if press == "F5" and result == "gone":
                    h.press_f5(GAME_TITLE)
                    h.settle_passes()
                    self.assertFalse(os.path.exists(path), what)
                elif press == "F5":
                    h.press_f5(GAME_TITLE)
                    h.wait_for_bytes(path, expected, what)
                    h.settle_passes()
                else:
                    h.click(press)
                    box = h.message_box_read(title)
                    if press == "GhostButton" and change is None:
                        h.screenshot("main-message-box", main, h.window(title))
                    h.message_box_ok(title)
                    self.assertEqual(box["text"], text)
                    self.assertEqual(box["buttons"], "OK")
                    self.assertEqual(box["icon"], 0)
                    self.assertEqual(box["owner_title"], h.main_title())
                    if result == "gone":
                        self.assertFalse(os.path.exists(path), what)
                    else:
                        self.assertBytes(path, expected, what)
                self.assertEqual(self.statuses(), status_after, what)
                if result != "gone":
                    self.assertEqual(not os.stat(path).st_mode & stat.S_IWUSR, read_only)
                self.assertEqual(self.close_tool(), 0)
                hold.close()
                if result != "gone":
                    self.assertBytes(path, expected, f"{what}, once the tool has ended")
                if press == "F5":
                    h.driver("close", GAME_TITLE)
                    h.driver("wait-gone", GAME_TITLE)
                self.assertSettings(track)
                if result not in ("original", "gone"):
                    changed.append(f"Tracks/{track}.trk")
                self.assertOnlyChanged(before, changed, what)

    def test_ghost_of_another_track_is_refused(self):
        before = self.game.snapshot()
        self.start_with_track("oval")
        self.assertEqual(self.statuses(), (1, "ok", 0, "wrong track!", "oval.trk"))
        # A click on the disabled button does nothing.
        h.click("GhostButton")
        h.settle_passes()
        self.assertFalse(h.exists("FastLap Reset"))
        self.assertEqual(self.close_tool(), 0)
        self.assertSettings("oval")
        self.assertOnlyChanged(before, [], "click on a disabled FL_Ghost")

    def test_a_typed_track_that_does_not_exist_is_never_written(self):
        """At a first start the name of a missing track is typed into the requester: the
        track never loads. Nothing has been read, so the two empty fingerprints match and
        FL_Ghost is offered; it writes nothing and says so, as Reset does."""
        before = self.game.snapshot()
        self.start(wait_main=False)
        h.file_open(GAME_REQUESTER, self.game.wine + "GeneRally.exe")
        tracks = self.game.manifest["wine_tracks_folder"].rstrip("\\")
        h.file_open(TRACK_REQUESTER, tracks + "\\nowhere.trk")
        h.window()
        h.wait_control("TrackLabel", text="nowhere.trk")
        self.assertEqual(self.statuses(), (1, "ok", 1, "ok", "nowhere.trk"))
        for button, box in (("ResetButton", "Track Reset"), ("GhostButton", "FastLap Reset")):
            h.click(button)
            self.assertEqual(h.message_box_ok(box)["text"], "Error")
            self.assertEqual(self.statuses(), (1, "ok", 1, "ok", "nowhere.trk"))
        self.assertEqual(self.close_tool(), 0)
        self.assertFalse(os.path.exists(os.path.join(self.game.manifest["tracks_folder"],
                                                     "nowhere.trk")))
        self.assertOnlyChanged(before, [], "Reset and FL_Ghost of a track that does not exist")

    def test_start_gr_launches_the_game_and_f5_in_the_game_rewrites_the_track(self):
        before = self.game.snapshot()
        self.start_with_track("monza")
        h.click("StartGameButton")
        h.window(GAME_TITLE)
        self.assertStartedInToolDirectory(self.game.game_log())
        path = self.game.track("monza")["path"]
        # Change the file first, so that the rewrite shows. F5 with another window in front
        # is a row of test_window.py's title table.
        h.write_bytes(path, self.game.after_reset("monza"))
        h.press_f5(GAME_TITLE)
        h.wait_for_bytes(path, self.game.after_ghost("monza"), "F5 with the game in front")

        self.assertEqual(self.close_tool(), 0)
        self.assertSettings("monza")
        self.assertOnlyChanged(before, ["stand_in_game.log", "Tracks/monza.trk"], "Start GR and F5")

    def test_a_track_changed_since_the_load_is_never_overwritten(self):
        """Another program (the game's editor) saves the track after the tool loaded it:
        Reset, FL_Ghost and F5 never write the track as it was loaded over what it saved.
        The buttons say "Error", the window shows the track as it now is, and the next press
        writes that track; a tap of F5 writes the track as it now is at once. A track that
        cannot be read at the press (held open without read sharing) tells nothing: the
        window stays as it was, and the press after it sees the change."""
        entry = self.game.track("monza")
        path, ghost_path, offset = entry["path"], entry["ghost_path"], entry["records_offset"]
        original, ghost_file = self.game.original("monza"), h.read_bytes(ghost_path)
        block = ghost_file[34:]
        edited = bytearray(original)
        edited[100] ^= 0xFF
        edited = bytes(edited)
        recorded_on_edited = track_maker.ghost_of(edited, offset, block)
        after_reset = track_maker.reset_bytes(edited, offset, block)
        after_ghost = track_maker.restored(edited, offset, block)
        rows = [
            # the button, its message box, the ghost file beside the saved track, whether
            # another program holds the track open without read sharing at a first press,
            # the window after the refusal, the track and the window after the next press
            ("Reset", "ResetButton", "Track Reset", ghost_file, False,
             (1, "ok", 0, "wrong track!", "monza.trk"), after_reset,
             (1, "ok", 0, "wrong track!", "monza.trk")),
            ("FL_Ghost", "GhostButton", "FastLap Reset", recorded_on_edited, False,
             (1, "ok", 1, "ok", "monza.trk"), after_ghost, (1, "ok", 1, "ok", "monza.trk")),
            ("Reset, the track held at the first press", "ResetButton", "Track Reset",
             ghost_file, True, (1, "ok", 0, "wrong track!", "monza.trk"), after_reset,
             (1, "ok", 0, "wrong track!", "monza.trk")),
        ]
        for name, button, box, ghost, held, refreshed, written, offered in rows:
            with self.subTest(name):
                h.write_bytes(path, original)
                h.write_bytes(ghost_path, ghost_file)
                before = self.game.snapshot()
                self.start_with_track("monza")
                self.assertEqual(self.statuses(), MONZA)
                h.write_bytes(path, edited)
                h.write_bytes(ghost_path, ghost)
                if held:
                    with self.held_open(path, h.GENERIC_READ, 0):
                        h.click(button)
                        self.assertEqual(h.message_box_ok(box)["text"], "Error")
                        self.assertEqual(self.statuses(), MONZA, f"{name}: nothing was read")
                h.click(button)
                self.assertEqual(h.message_box_ok(box)["text"], "Error")
                self.assertEqual(self.statuses(), refreshed)
                self.assertBytes(path, edited, f"{name} after the track changed")
                h.click(button)
                self.assertEqual(h.message_box_ok(box)["text"], "OK")
                self.assertBytes(path, written, f"{name} again, on the track as it now is")
                self.assertEqual(self.statuses(), offered)
                self.assertEqual(self.close_tool(), 0)
                self.assertOnlyChanged(before, ["Tracks/monza.trk", "Tracks/monza.flg"], name)

        with self.subTest("F5"):
            # Each tap (80 ms, a pass or two) finds the track saved anew since the tool's
            # last look, and writes the ghost into the track as it now is: no tap is lost.
            h.write_bytes(path, original)
            h.write_bytes(ghost_path, ghost_file)
            self.start_with_track("monza")
            h.click("StartGameButton")
            h.window(GAME_TITLE)
            for tap in range(5):
                saved = bytearray(original)
                saved[100 + tap] ^= 0xFF
                saved = bytes(saved)
                h.write_bytes(path, saved)
                h.press_f5(GAME_TITLE)
                h.wait_for_bytes(path, track_maker.restored(saved, offset, block),
                                 f"tap {tap + 1} of F5 on the track as it now is")
                h.settle_passes()
                self.assertEqual(self.statuses(), (1, "ok", 0, "wrong track!", "monza.trk"))
            self.assertEqual(self.close_tool(), 0)

    def test_a_stopped_cli_holding_the_track_neither_stalls_the_window_nor_loses_f5(self):
        """A run of tarvik-cli stopped in the middle (here: its lock, held from this
        process) holds monza. The window waits only a moment for it: Reset says "Error"
        at once and F5 writes nothing, while the window goes on answering; the press of
        F5 is tried again and written once the lock is let go, without another press."""
        before = self.game.snapshot()
        path = self.game.track("monza")["path"]
        original = self.game.original("monza")
        self.start_with_track("monza")
        with tool_lock.held(path):
            # The command line would wait 10 s for the lock; the window's moment is 300 ms.
            clicked = time.monotonic()
            h.click("ResetButton")
            box = h.message_box_read("Track Reset")
            answered_s = time.monotonic() - clicked
            h.message_box_ok("Track Reset")
            self.assertEqual(box["text"], "Error")
            self.assertLess(answered_s, 2.0, "Reset waited for the lock's holder")
            self.assertBytes(path, original, "Reset while the track is held")

            h.click("StartGameButton")
            h.window(GAME_TITLE)
            h.press_f5(GAME_TITLE)
            # Help is handled between the passes that try the press again. It also makes
            # the loop wait for messages, and none comes once Wine has given the window the
            # foreground back after the box.
            h.click("HelpButton")
            self.assertHelpText(h.message_box_ok("Help")["text"])
            h.wait_foreground(h.main_title())
            h.settle_time()
            self.assertBytes(path, original, "F5 while the track is held")
        h.wait_until(lambda: h.read_bytes(path) == self.game.after_ghost("monza"),
                     "the held press of F5 to be written", timeout_s=3)
        self.assertEqual(self.statuses(), MONZA)
        self.assertEqual(self.close_tool(), 0)
        self.assertOnlyChanged(before, ["stand_in_game.log", "Tracks/monza.trk"],
                               "F5 while another run held the track")

    def test_a_journal_its_last_write_did_not_make_is_never_applied(self):
        """Beside monza.trk, a journal that names hill.trk and holds hill's bytes as the old
        ones, with monza's file number and the check worked out as the tool does. The
        window's load leaves monza as it is, says once that the journal was not applied,
        and sets it aside; Reset then writes monza."""
        path = self.game.track("monza")["path"]
        original = self.game.original("monza")
        journal = path + ".tarvik-journal"
        h.write_bytes(journal, track_maker.journal_of(
            b"hill.trk", os.stat(path).st_ino, self.game.original("hill"), original))
        self.start(self.settings_for("monza"))
        box = h.message_box_ok(h.main_title())
        self.assertIn("The journal monza.trk.tarvik-journal beside the track is not of its last "
                      "write (it names hill.trk) and was not applied; it is set aside as "
                      "monza.trk.tarvik-journal.set-aside.", box["text"])
        h.wait_control("ResetStatusLabel", text="ok")
        self.assertBytes(path, original, "the load with a journal of another track")
        self.assertFalse(os.path.exists(journal))
        self.assertTrue(os.path.exists(journal + ".set-aside"))
        h.click("ResetButton")
        self.assertEqual(h.message_box_ok("Track Reset")["text"], "OK")
        self.assertBytes(path, self.game.after_reset("monza"), "Reset after the load")
        self.assertEqual(self.close_tool(), 0)

    def test_an_empty_track_chosen_after_a_good_one_is_never_written(self):
        """An empty file gives a track of no bytes, which Reset turns away before it tries
        to write: no message box, and no file touched."""
        empty = os.path.join(self.game.manifest["tracks_folder"], "empty.trk")
        h.write_bytes(empty, b"")
        before = self.game.snapshot()
        self.start_with_track("monza")
        h.click("TrackButton")
        h.file_open(TRACK_REQUESTER, h.wine_path(empty))
        h.wait_control("TrackLabel", text="empty.trk")
        # It has no ghost file; and FL_Ghost is not offered.
        self.assertEqual(self.statuses(), (1, "ok", 0, "no FL-Ghost", "empty.trk"))
        h.click("ResetButton")
        # Clicks are handled in turn: Help's box comes only once Reset's click is done, and
        # not at all while a box of Reset's holds the window.
        h.click("HelpButton")
        h.message_box_ok("Help")
        self.assertFalse(h.exists("Track Reset"))
        self.assertEqual(self.close_tool(), 0)
        self.assertOnlyChanged(before, [], "Reset of an empty track")

    def test_a_game_in_program_files_has_its_virtualstore_copy_reset(self):
        """GeneRally in Program Files (x86) is an old program that Windows virtualises: its
        writes to a track there, and from then on its reads, go to a copy in the player's
        VirtualStore. Reset and F5 rewrite that copy, which the game sees, and leave the
        track in Program Files as it was."""
        drive_c = os.path.join(h.CONFIG.prefix, "drive_c")
        folder = os.path.basename(self.root)
        base = os.path.join(drive_c, "Program Files (x86)", folder)
        local = os.path.join(drive_c, "users", getpass.getuser(), "AppData", "Local")
        self.assertTrue(os.path.isdir(local), "Wine's local application data folder")
        store = os.path.join(local, "VirtualStore", "Program Files (x86)", folder)
        self.addCleanup(shutil.rmtree, base, True)
        self.addCleanup(shutil.rmtree, store, True)
        self.use_folders(base)
        entry = self.game.track("monza")
        offset, real = entry["records_offset"], entry["path"]
        original = self.game.original("monza")
        block = h.read_bytes(entry["ghost_path"])[34:]
        # The game has raced on it: the copy holds records that the track does not.
        raced = track_maker.with_words(original, offset, [3900, 3950, 4000, 4050, 4100, 4150, 4200])
        copy = os.path.join(store, "game", "Tracks", "monza.trk")
        os.makedirs(os.path.dirname(copy))
        h.write_bytes(copy, raced)

        game = "C:\\Program Files (x86)\\" + folder + "\\game\\"
        self.start(h.settings_bytes(h.lower_case(game), h.lower_case(game + "Tracks\\monza.trk")))
        h.wait_control("ResetStatusLabel", text="ok")
        self.assertEqual(self.statuses(), (1, "ok", 1, "ok", "monza.trk"))
        h.click("ResetButton")
        self.assertEqual(h.message_box_ok("Track Reset")["text"], "OK")
        self.assertBytes(copy, track_maker.reset_bytes(raced, offset, block), "the copy after Reset")
        self.assertBytes(real, original, "the track in Program Files after Reset")

        h.click("StartGameButton")
        h.window(GAME_TITLE)
        h.press_f5(GAME_TITLE)
        h.wait_for_bytes(copy, track_maker.restored(raced, offset, block), "the copy after F5")
        self.assertBytes(real, original, "the track in Program Files after F5")
        self.assertEqual(self.close_tool(), 0)

    def test_zip_starts_the_zipper_in_the_tools_directory(self):
        before = self.game.snapshot()
        self.start_with_track("monza")
        h.click("ZipButton")
        h.window(ZIPPER_TITLE)
        self.assertStartedInToolDirectory(self.game.zipper_log())
        self.assertTrue(self.tool.running())
        self.assertEqual(self.close_tool(), 0)
        self.assertSettings("monza")
        self.assertOnlyChanged(before, ["stand_in_zipper.log"], "ZIP")

    def test_help_shows_six_lines(self):
        self.start_with_track("monza")
        h.click("HelpButton")
        self.assertHelpText(h.message_box_ok("Help")["text"])
        self.assertEqual(self.close_tool(), 0)

    def test_hand_edited_settings_are_read_and_saved_in_the_fixed_form(self):
        game = self.game.wine
        tracks = self.game.manifest["wine_tracks_folder"]
        edited = (
            b"\xef\xbb\xbf; Tarvik settings, edited by hand\r\n"
            b"\r\n"
            b"  TRACK \t =   " + (tracks.upper() + "HILL.TRK").encode() + b" \t\r\n"
            b"\tgenerally=" + game.encode() + b"\n"
            b"track = " + (tracks + "monza.trk").encode() + b"\r\n"
            b"[Later]\r\n"
            b"GeneRally = C:\\Games\\Elsewhere\\\r\n"
        )
        self.start(edited)
        h.wait_control("ResetStatusLabel", text="ok")
        self.assertFalse(h.exists(GAME_REQUESTER))
        self.assertEqual(self.statuses(), (1, "ok", 0, "no FL-Ghost", "hill.trk"))
        self.assertEqual(self.close_tool(), 0)
        self.assertSettings("hill")


# Ctrl+Z after each write of the tool: the press (F5 in the game, after Start GR; or the
# native Linux tarvik-cli's reset, which keeps its versions in the same store), its message
# box (None for F5 and tarvik-cli), what it leaves of monza ("reset" or "ghost") and how the
# Undo's message names the write.
UNDO_AFTER = (
    ("ResetButton", "Track Reset", "reset", "its reset (window)"),
    ("GhostButton", "FastLap Reset", "ghost", "its ghost restore (window)"),
    ("F5", None, "ghost", "its ghost restore (F5)"),
    ("tarvik-cli", None, "reset", "its reset (tarvik-cli)"),
)
NATIVE_CLI = os.path.join(h.ROOT, "build", "native", "tarvik-cli")
LOCAL_TIME = r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"
KEPT_TOO = ("What the track held since then (new records the game saved) is kept as a version "
            "too.")
RACED = (3900, 3950, 4000, 4050, 4100, 4150, 4200)  # records the game saves in a track


class VersionsJourneyTest(h.ToolTestCase):
    """Undo (Ctrl+Z, or the system menu) and the list of versions (the system menu's
    Versions...), on the versions that every write keeps in the prefix's store."""

    def setUp(self):
        super().setUp()
        self.started = time.time()

    def undo(self, key=True):
        """Ctrl+Z in the window, or the system menu's Undo; the message's text."""
        if key:
            h.keys("ctrl+z")
        else:
            h.menu_command("UndoCommand")
        box = h.message_box_ok("Undo")
        self.assertEqual((box["buttons"], box["owner_title"]), ("OK", h.main_title()))
        return box["text"]

    def assertLocalTime(self, text):
        """A local time of this test's span, as the tool shows it."""
        moment = time.mktime(time.strptime(text, "%Y-%m-%d %H:%M:%S"))
        self.assertTrue(int(self.started) - 1 <= moment <= time.time() + 1, text)

    def assertPutBack(self, text, what, kept_too=False):
        """The Undo's message: the track, the write it went back before and its time."""
        pattern = (r"Put back monza\.trk as it was before " + re.escape(what) + " at " + LOCAL_TIME
                   + r"\.\r\n" + (re.escape(KEPT_TOO) + r"\r\n" if kept_too else "")
                   + r"Ctrl\+Z again takes this back\.")
        found = re.fullmatch(pattern, text)
        self.assertIsNotNone(found, text)
        self.assertLocalTime(found.group(1))

    def test_ctrl_z_puts_back_the_track_before_each_write_and_again_takes_that_back(self):
        for number, (press, title, result, what) in enumerate(UNDO_AFTER):
            with self.subTest(press=press):
                self.use_folders(os.path.join(self.root, f"row{number}"))
                path = self.game.track("monza")["path"]
                original = self.game.original("monza")
                written = (self.game.after_reset("monza") if result == "reset"
                           else self.game.after_ghost("monza"))
                before = self.game.snapshot()
                self.start_with_track("monza")
                changed = ["Tracks/monza.trk"]
                if press == "F5":
                    h.click("StartGameButton")
                    h.window(GAME_TITLE)
                    changed.append("stand_in_game.log")
                    h.press_f5(GAME_TITLE)
                    h.wait_for_bytes(path, written, "F5")
                    h.settle_passes()
                elif press == "tarvik-cli":
                    if not os.path.exists(NATIVE_CLI):
                        self.close_tool()
                        self.skipTest("needs the native build")
                    native = subprocess.run([NATIVE_CLI, "reset", path], env=h.wine_env(),
                                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                    self.assertEqual(native.returncode, 0, native.stderr)
                else:
                    h.click(press)
                    self.assertEqual(h.message_box_ok(title)["text"], "OK")
                self.assertBytes(path, written, press)
                if os.path.exists(NATIVE_CLI):
                    # The native tarvik-cli's history is the window's: the track before the
                    # write is its newest version.
                    native = subprocess.run([NATIVE_CLI, "history", "--json", path], env=h.wine_env(),
                                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                    self.assertEqual(native.returncode, 0, native.stderr)
                    newest = json.loads(native.stdout.splitlines()[0])["versions"][0]["version"]
                    self.assertEqual(h.versions_kept(path)[newest], original, "the native history")

                self.assertPutBack(self.undo(), what)
                self.assertBytes(path, original, f"Ctrl+Z after {press}")
                self.assertEqual(self.statuses(), MONZA)
                self.assertPutBack(self.undo(), "its undo (window)")
                self.assertBytes(path, written, f"Ctrl+Z twice after {press}")
                self.assertEqual(self.statuses(), MONZA)
                log = h.versions_log(path)
                self.assertEqual([line[:2] for line in log],
                                 [(result, press if press in ("F5", "tarvik-cli") else "window"),
                                  ("undo", "window"), ("undo", "window")])
                self.assertEqual((log[1][2], log[2][2]), (log[0][3], log[1][3]),
                                 "each undo starts from what the write before it left")
                self.assertEqual(sorted(h.versions_kept(path).values()),
                                 sorted([original, written]))
                if press == "F5":
                    # An Undo leaves the loop looking at F5: the next press in the game writes.
                    self.undo(key=False)
                    self.assertBytes(path, original, "the menu's Undo")
                    h.press_f5(GAME_TITLE)
                    h.wait_for_bytes(path, written, "F5 after an Undo")
                    h.settle_passes()
                self.assertEqual(self.close_tool(), 0)
                if press == "F5":
                    h.driver("close", GAME_TITLE)
                    h.driver("wait-gone", GAME_TITLE)
                self.assertOnlyChanged(before, changed, f"Undo after {press}")

    def test_what_the_game_saved_after_a_write_is_kept_by_ctrl_z_and_comes_back_with_the_next(self):
        entry = self.game.track("monza")
        path, offset = entry["path"], entry["records_offset"]
        original, reset = self.game.original("monza"), self.game.after_reset("monza")
        self.start_with_track("monza")
        h.click("ResetButton")
        self.assertEqual(h.message_box_ok("Track Reset")["text"], "OK")
        raced = track_maker.with_words(reset, offset, RACED)
        h.write_bytes(path, raced)  # the game's new records

        self.assertPutBack(self.undo(), "its reset (window)", kept_too=True)
        self.assertBytes(path, original, "Ctrl+Z after the game saved the track")
        self.assertTrue(raced in h.versions_kept(path).values(), "the game's track is kept")
        self.assertPutBack(self.undo(), "its undo (window)")
        self.assertBytes(path, raced, "the second Ctrl+Z: the game's records are back")
        self.assertEqual(self.statuses(), MONZA)
        self.assertEqual(self.close_tool(), 0)

    def test_ctrl_z_goes_back_before_the_last_write_whatever_became_of_the_log(self):
        """The reset track is kept before the ghost restore that follows it, so Ctrl+Z
        undoes that write alone; with the store's log emptied, the versions' own files
        still tell which write was the last."""
        path = self.game.track("monza")["path"]
        reset, ghost = self.game.after_reset("monza"), self.game.after_ghost("monza")
        self.start_with_track("monza")
        h.click("ResetButton")
        self.assertEqual(h.message_box_ok("Track Reset")["text"], "OK")
        h.click("GhostButton")
        self.assertEqual(h.message_box_ok("FastLap Reset")["text"], "OK")

        self.assertPutBack(self.undo(), "its ghost restore (window)")
        self.assertBytes(path, reset, "Ctrl+Z after Reset and FL_Ghost")
        self.assertPutBack(self.undo(), "its undo (window)")
        self.assertBytes(path, ghost, "Ctrl+Z twice")
        h.write_bytes(os.path.join(h.versions_folder(path), "log.txt"), b"")
        self.assertPutBack(self.undo(), "its last write")
        self.assertBytes(path, reset, "Ctrl+Z with the log emptied")
        self.assertEqual(self.statuses(), MONZA)
        self.assertEqual(self.close_tool(), 0)

    def test_the_versions_list_restores_the_chosen_version_from_the_keyboard(self):
        path = self.game.track("monza")["path"]
        original = self.game.original("monza")
        reset, ghost = self.game.after_reset("monza"), self.game.after_ghost("monza")
        before = self.game.snapshot()
        self.start_with_track("monza")
        h.click("ResetButton")
        h.message_box_ok("Track Reset")
        self.undo()  # keeps the reset track
        h.click("GhostButton")
        h.message_box_ok("FastLap Reset")
        self.assertBytes(path, ghost, "FL_Ghost")

        h.menu_command("VersionsCommand")
        title = h.versions_title("monza.trk")
        dialog = h.window(title)
        self.assertEqual(dialog["owner"], h.window()["hwnd"])
        ids = h.product()["versions"]
        _, columns, rows = h.list_rows(title, ids["list"])
        self.assertEqual([c["text"] for c in columns], ids["columns"])
        self.assertEqual([r["cells"][1:] for r in rows], [
            ["Ghost restore (window)", str(len(original)), "holds records"],
            ["Undo (window)", str(len(reset)), "reset+ghost"],
        ])
        for row in rows:
            self.assertLocalTime(row["cells"][0])
        self.assertEqual([r["selected"] for r in rows], [1, 0], "the newest is chosen")
        # Tab goes round the list and the buttons; the list has the focus first.
        self.assertEqual([h.tab(title=title)["id"] for _ in range(3)],
                         [ids["restore"], ids["close"], ids["list"]])
        h.keys("down", title)
        h.keys("return", title)
        box = h.message_box_ok("Restore")
        self.assertFalse(h.exists(title))
        found = re.fullmatch(
            r"Put back monza\.trk as it was at " + LOCAL_TIME + r", before its undo \(window\)\."
            r"\r\nWhat it held until now is kept as a version: Ctrl\+Z takes this back\.",
            box["text"])
        self.assertIsNotNone(found, box["text"])
        self.assertEqual(found.group(1), rows[1]["cells"][0])
        self.assertBytes(path, reset, "the restored version")
        self.assertEqual(self.statuses(), MONZA)

        self.assertPutBack(self.undo(), "its restore (window)")
        self.assertBytes(path, ghost, "Ctrl+Z after the restore")
        # Esc closes the list, and nothing is written.
        h.menu_command("VersionsCommand")
        h.window(title)
        h.keys("escape", title)
        h.driver("wait-gone", title)
        h.settle_passes()
        self.assertFalse(h.exists("Restore"))
        self.assertBytes(path, ghost, "the list closed with Esc")
        self.assertEqual(self.close_tool(), 0)
        self.assertOnlyChanged(before, ["Tracks/monza.trk"], "the versions list")

    def test_a_track_without_versions_has_nothing_to_undo_or_restore(self):
        """Also through the system menu as a player opens it: Alt+Space, then the last item."""
        path = self.game.track("monza")["path"]
        before = self.game.snapshot()
        self.start_with_track("monza")
        self.assertEqual(self.undo(key=False), "There is nothing to undo: no version of "
                         "monza.trk was kept before a write of this tool.")
        h.keys("alt+space")
        h.keys("up", "-")
        h.keys("return", "-")
        title = h.versions_title("monza.trk")
        h.window(title)
        ids = h.product()["versions"]
        listing, _, rows = h.list_rows(title, ids["list"])
        self.assertEqual((listing["count"], rows), (0, []))
        found = {c["id"]: c for c in h.controls(title)}
        self.assertEqual(found[ids["label"]]["text"], "No version of monza.trk is kept yet: "
                         "the tool keeps one before each of its writes.")
        self.assertEqual(found[ids["restore"]]["enabled"], 0)
        h.keys("return", title)  # Close is the default button here
        h.driver("wait-gone", title)
        self.assertBytes(path, self.game.original("monza"), "nothing to undo")
        self.assertIsNone(h.versions_folder(path), "nothing was kept")
        self.assertEqual(self.close_tool(), 0)
        self.assertOnlyChanged(before, [], "Undo and Versions with nothing kept")

    def test_the_versions_list_fits_its_content_at_96_and_144_dpi(self):
        """Wine scales no window of a program that is not aware of the display's dpi, so the
        list is seen at 144 dpi as Wine draws it: in larger fonts, which it must fit. The
        screenshots are those of docs/store.md."""
        self.addCleanup(self.set_dpi, 96)
        for dpi in (96, 144):
            with self.subTest(dpi=dpi):
                self.use_folders(os.path.join(self.root, f"dpi{dpi}"))
                self.set_dpi(dpi)
                path = self.game.track("monza")["path"]
                offset = self.game.track("monza")["records_offset"]
                self.start_with_track("monza")
                h.click("ResetButton")
                h.message_box_ok("Track Reset")
                h.write_bytes(path, track_maker.with_words(self.game.after_reset("monza"), offset,
                                                           RACED))
                h.click("GhostButton")
                h.message_box_ok("FastLap Reset")
                self.undo()
                h.menu_command("VersionsCommand")
                title = h.versions_title("monza.trk")
                dialog = h.window(title)
                ids = h.product()["versions"]
                listing, columns, rows = h.list_rows(title, ids["list"])
                self.assertEqual([r["cells"][1] for r in rows],
                                 ["Undo (window)", "Ghost restore (window)", "Reset (window)"])
                self.assertEqual([r["cells"][3] for r in rows],
                                 ["reset+ghost", "holds records", "holds records"])
                for column in columns:
                    self.assertGreaterEqual(column["width"], column["widest"] + 4,
                                            f"{column['text']!r} cut at {dpi} dpi")
                self.assertLessEqual(listing["columns_w"], listing["client_w"])
                self.assertEqual((listing["hscroll"], listing["vscroll"]), (0, 0))
                found = {c["id"]: c for c in h.controls(title)}
                label, table = found[ids["label"]], found[ids["list"]]
                restore, close = found[ids["restore"]], found[ids["close"]]
                self.assertLessEqual(label["y"] + label["h"], table["y"])
                for button in (restore, close):
                    self.assertGreaterEqual(button["y"], table["y"] + table["h"])
                    self.assertLessEqual(button["y"] + button["h"], dialog["client_h"])
                self.assertLess(restore["x"] + restore["w"], close["x"])
                self.assertLessEqual(close["x"] + close["w"], dialog["client_w"])
                self.assertLessEqual(table["x"] + table["w"], dialog["client_w"])
                self.assertTrue(dialog["x"] >= 0 and dialog["y"] >= 0 and
                                dialog["x"] + dialog["w"] <= 1280 and
                                dialog["y"] + dialog["h"] <= 1024, dialog)
                h.screenshot(f"versions-{dpi}dpi", dialog)
                h.keys("escape", title)
                h.driver("wait-gone", title)
                self.assertEqual(self.close_tool(), 0)

    def set_dpi(self, dpi):
        """Wine's dpi for the programs started from now on."""
        subprocess.run([h.CONFIG.wine_run, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                        "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                       env=h.wine_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=True)


if __name__ == "__main__":
    sys.exit(h.run_suite(__doc__))
