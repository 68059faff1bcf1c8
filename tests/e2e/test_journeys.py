#!/usr/bin/env python3
"""A player's journeys through tarvik.exe under Wine, each from a fresh settings state,
with the files on disk checked byte for byte afterwards. Saves screenshots of the window
in its states when --screenshots is given.

usage: test_journeys.py [--app EXE] [--tools DIR] [--wine-run cmake/wine-run.sh]
                        [--screenshots DIR] [--prefix DIR] [unittest options]
The paths default to the windows preset's build (build/windows).
"""

import getpass
import os
import shutil
import stat
import sys

import harness as h
import track_maker
from harness import GAME_REQUESTER, GAME_TITLE, TRACK_REQUESTER, ZIPPER_TITLE

# The record buttons on a stored track, each from a fresh start: the track, the button,
# the message box's title and text, what the track holds afterwards ("original" for as it
# was made), and the window's state at start (Reset enabled, Reset status, FL_Ghost
# enabled, ghost status, track label).
RECORD_BUTTONS = (
    ("hill", "ResetButton", "Track Reset", "OK", "after_reset",
     (1, "ok", 0, "no FL-Ghost", "hill.trk")),
    ("monza", "ResetButton", "Track Reset", "OK", "after_reset",
     (1, "ok", 1, "ok", "monza.trk")),
    ("monza", "GhostButton", "FastLap Reset", "OK", "after_ghost",
     (1, "ok", 1, "ok", "monza.trk")),
    ("locked", "ResetButton", "Track Reset", "Error", "original",
     (1, "ok", 0, "no FL-Ghost", "locked.trk")),
)


class JourneyTest(h.ToolTestCase):
    def assertStartedInToolDirectory(self, log):
        """The stand-in started once, in the tool's working directory, not its own folder."""
        h.wait_until(lambda: os.path.exists(log), os.path.basename(log))
        self.assertEqual(
            h.read_bytes(log), b"started cwd=" + h.wine_path(self.cwd).encode() + b"\\\r\n"
        )

    def test_first_start_asks_for_the_game_and_a_track_and_saves_both(self):
        before = self.game.snapshot()
        self.assertFalse(os.path.exists(self.settings_path))
        self.start(wait_main=False)
        dialog = h.file_open(GAME_REQUESTER, self.game.wine + "GeneRally.exe")
        self.assertEqual(dialog["folder"], h.wine_path(self.cwd))
        self.assertEqual(dialog["name"], "")
        dialog = h.file_open(TRACK_REQUESTER, self.game.track("monza")["wine_path"])
        tracks = self.game.manifest["wine_tracks_folder"]
        self.assertEqual(dialog["folder"].lower(), tracks.lower().rstrip("\\"))
        main = h.window()
        h.wait_control("TrackLabel", text="monza.trk")
        self.assertEqual(self.statuses(), (1, "ok", 1, "ok", "monza.trk"))
        h.screenshot("main-track-with-matching-ghost", main)
        self.assertEqual(self.close_tool(), 0)
        game = h.lower_case(self.game.wine)
        track = h.lower_case(self.game.track("monza")["wine_path"])
        self.assertEqual(h.read_bytes(self.settings_path), h.settings_bytes(game, track))
        self.assertEqual(os.listdir(self.cwd), [h.product()["settings_file"]])
        self.assertOnlyChanged(before, [], "first start")

    def test_record_buttons_write_the_track_or_say_why_not(self):
        for number, (track, button, title, text, result, status) in enumerate(RECORD_BUTTONS):
            with self.subTest(track=track, button=button):
                self.use_folders(os.path.join(self.root, f"row{number}"))
                path = self.game.track(track)["path"]
                read_only = self.game.track(track)["read_only"]
                self.assertEqual(not os.stat(path).st_mode & stat.S_IWUSR, read_only)
                expected = (self.game.original(track) if result == "original"
                            else h.read_bytes(self.game.track(track)[result]["path"]))
                before = self.game.snapshot()
                main = self.start_with_track(track)
                # A stored track loads without a requester.
                self.assertFalse(h.exists(TRACK_REQUESTER))
                self.assertFalse(h.exists(GAME_REQUESTER))
                self.assertEqual(self.statuses(), status)
                h.click(button)
                box = h.message_box_read(title)
                if button == "GhostButton":
                    h.screenshot("main-message-box", main, h.window(title))
                h.message_box_ok(title)
                self.assertEqual(box["text"], text)
                self.assertEqual(box["buttons"], "OK")
                self.assertEqual(box["icon"], 0)
                self.assertEqual(box["owner_title"], h.main_title())
                self.assertBytes(path, expected, f"{track} after {title}")
                self.assertEqual(not os.stat(path).st_mode & stat.S_IWUSR, read_only)
                self.assertEqual(self.close_tool(), 0)
                self.assertSettings(track)
                written = [] if result == "original" else [f"Tracks/{track}.trk"]
                self.assertOnlyChanged(before, written, f"{title} of {track}")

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

    def test_a_typed_track_that_does_not_exist_is_offered_no_ghost(self):
        """At a first start the name of a missing track is typed into the requester: the
        track never loads, so no ghost can be its own, and FL_Ghost stays disabled."""
        before = self.game.snapshot()
        self.start(wait_main=False)
        h.file_open(GAME_REQUESTER, self.game.wine + "GeneRally.exe")
        tracks = self.game.manifest["wine_tracks_folder"].rstrip("\\")
        h.file_open(TRACK_REQUESTER, tracks + "\\nowhere.trk")
        h.window()
        h.wait_control("TrackLabel", text="nowhere.trk")
        self.assertEqual(self.statuses(), (1, "ok", 0, "wrong track!", "nowhere.trk"))
        h.click("ResetButton")
        self.assertEqual(h.message_box_ok("Track Reset")["text"], "Error")
        self.assertEqual(self.close_tool(), 0)
        self.assertOnlyChanged(before, [], "Reset of a track that does not exist")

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
        Reset, FL_Ghost and F5 never write the track as it was loaded over what it saved;
        the window shows the track as it now is, and the next press writes that track."""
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
            # the button, its message box, the ghost file beside the saved track, the window
            # after the refusal, the track after the next press
            ("Reset", "ResetButton", "Track Reset", ghost_file,
             (1, "ok", 0, "wrong track!", "monza.trk"), after_reset),
            ("FL_Ghost", "GhostButton", "FastLap Reset", recorded_on_edited,
             (1, "ok", 1, "ok", "monza.trk"), after_ghost),
        ]
        for name, button, box, ghost, refreshed, written in rows:
            with self.subTest(name):
                h.write_bytes(path, original)
                h.write_bytes(ghost_path, ghost_file)
                self.start_with_track("monza")
                self.assertEqual(self.statuses(), (1, "ok", 1, "ok", "monza.trk"))
                h.write_bytes(path, edited)
                h.write_bytes(ghost_path, ghost)
                h.click(button)
                self.assertEqual(h.message_box_ok(box)["text"], "Error")
                self.assertBytes(path, edited, f"{name} after the track changed")
                self.assertEqual(self.statuses(), refreshed)
                h.click(button)
                self.assertEqual(h.message_box_ok(box)["text"], "OK")
                self.assertBytes(path, written, f"{name} again, on the track as it now is")
                self.assertEqual(self.close_tool(), 0)

        with self.subTest("F5"):
            # F5 is seen in every pass it is held down for: the pass that finds the track
            # changed loads it, and a later pass of the same press, or the next press,
            # writes the ghost into the track as it now is.
            h.write_bytes(path, original)
            h.write_bytes(ghost_path, ghost_file)
            self.start_with_track("monza")
            h.click("StartGameButton")
            h.window(GAME_TITLE)
            h.write_bytes(path, edited)
            h.press_f5(GAME_TITLE)
            h.settle_passes()
            self.assertIn(h.read_bytes(path), (edited, after_ghost),
                          "F5 never writes the track as it was loaded")
            self.assertEqual(self.statuses(), (1, "ok", 0, "wrong track!", "monza.trk"))
            if h.read_bytes(path) == edited:
                h.press_f5(GAME_TITLE)
            h.wait_for_bytes(path, after_ghost, "F5 on the track as it now is")
            self.assertEqual(self.close_tool(), 0)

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


if __name__ == "__main__":
    sys.exit(h.run_suite(__doc__))
