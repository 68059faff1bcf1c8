#!/usr/bin/env python3
"""The window program tarvik.exe driven from outside under Wine: its window and controls,
the status of a track and its ghost, the keyboard, every command with its message box,
the requesters, the early exits and the F5 key.

usage: test_window.py [--app EXE] [--tools DIR] [--wine-run cmake/wine-run.sh]
                      [--screenshots DIR] [--prefix DIR] [unittest options]
The paths default to the windows preset's build (build/windows).
"""

import hashlib
import os
import subprocess
import sys

import harness as h
from harness import GAME_TITLE, TRACK_REQUESTER

WS_CAPTION = 0x00C00000
WS_SYSMENU = 0x00080000
WS_VISIBLE = 0x10000000
WS_CLIPSIBLINGS = 0x04000000
WS_EX_WINDOWEDGE = 0x00000100

TEXT_STYLE = 0x50020000  # WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT
BUTTON_STYLE = 0x50030000  # WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON
IMAGE_STYLE = 0x50000100  # WS_CHILD | WS_VISIBLE | SS_NOTIFY
WS_DISABLED = 0x08000000

# In creation order: name, class, x, y, width, height, style, text with monza loaded.
CONTROLS = (
    ("TrackLabel", "Static", 250, 256, 280, 24, TEXT_STYLE, "monza.trk"),
    ("TrackButton", "Button", 140, 250, 80, 30, BUTTON_STYLE, "Track"),
    ("StartGameButton", "Button", 140, 300, 80, 30, BUTTON_STYLE, "Start GR"),
    ("ResetButton", "Button", 350, 90, 80, 30, BUTTON_STYLE, "Reset"),
    ("GhostButton", "Button", 350, 160, 80, 30, BUTTON_STYLE, "FL_Ghost"),
    ("ZipButton", "Button", 10, 250, 80, 30, BUTTON_STYLE, "ZIP"),
    ("HelpButton", "Button", 350, 10, 80, 30, BUTTON_STYLE, "Help"),
    ("LogoView", "Static", 10, 10, 300, 209, IMAGE_STYLE, ""),
    ("ResetStatusLabel", "Static", 440, 100, 100, 30, TEXT_STYLE, "ok"),
    ("GhostStatusLabel", "Static", 440, 170, 100, 30, TEXT_STYLE, "ok"),
)

CANCEL = "cancel the requester"

# Far from the tool's window and from the stand-ins' and helpers' windows.
POINTER_AWAY = ("700", "600")


def screen_pixels(left, top, width, height):
    """The screen's pixels in a rectangle, as (r, g, b) tuples, through a PPM from import."""
    data = subprocess.run(
        ["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "+repage",
         "-depth", "8", "ppm:-"],
        capture_output=True, timeout=60, check=True,
    ).stdout
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and int(fields[3]) == 255, "unexpected PPM header"
    w, hgt, raw = int(fields[1]), int(fields[2]), fields[4]
    return [tuple(raw[i:i + 3]) for i in range(0, 3 * w * hgt, 3)]


class WindowTest(h.ToolTestCase):
    def test_window_title_size_style_and_the_ten_controls(self):
        main = self.start_with_track("monza")
        self.assertEqual(main["title"], h.main_title())
        self.assertEqual((main["client_w"], main["client_h"]), (550, 350))
        self.assertEqual((main["x"], main["y"]), (10, 10))
        # The system adds WS_CLIPSIBLINGS to every top-level window and WS_EX_WINDOWEDGE to
        # a captioned one; nothing else may be there.
        style = main["style"] & ~(WS_VISIBLE | WS_CLIPSIBLINGS)
        self.assertEqual(hex(style), hex(WS_CAPTION | WS_SYSMENU))
        self.assertEqual(main["exstyle"] & ~WS_EX_WINDOWEDGE, 0)

        found = h.controls()
        self.assertEqual([c["id"] for c in found], [h.number(row[0]) for row in CONTROLS])
        for (name, cls, x, y, w, hgt, style, text), c in zip(CONTROLS, found):
            with self.subTest(control=name):
                self.assertEqual(c["class"], cls)
                self.assertEqual((c["x"], c["y"], c["w"], c["h"]), (x, y, w, hgt))
                self.assertEqual(hex(c["style"]), hex(style))
                self.assertEqual(c["exstyle"], 0)
                self.assertEqual(c["text"], text)
                self.assertEqual(c["enabled"], 1)
        # The controls' fonts are checked from inside the program, where a font handle
        # means something: tests/win32/main_window_test.cpp.

    def test_logo_is_drawn(self):
        main = self.start_with_track("monza")
        pixels = screen_pixels(main["client_x"] + 10, main["client_y"] + 10, 300, 209)
        background = screen_pixels(main["client_x"] + 320, main["client_y"] + 320, 1, 1)
        colours = set(pixels)
        # Dark ground, light track, a car and orange letters: many colours, mostly not the
        # window's own background.
        self.assertGreaterEqual(len(colours), 5, f"logo area shows only {colours}")
        share = sum(1 for p in pixels if p == background[0]) / len(pixels)
        self.assertLess(share, 0.2, "the logo area is mostly window background")
        orange = [p for p in colours if p[0] > 180 and 60 < p[1] < 190 and p[2] < 90]
        self.assertTrue(orange, "no orange letters in the logo")

    def test_status_follows_track_and_ghost(self):
        # Files that cannot be tracks: an empty one without a ghost file, an empty one whose
        # ghost's first line is the fingerprint of no bytes, and one of 7 bytes with a ghost.
        folder = self.game.manifest["tracks_folder"]
        h.write_bytes(os.path.join(folder, "empty.trk"), b"")
        h.write_bytes(os.path.join(folder, "blank.trk"), b"")
        h.write_bytes(os.path.join(folder, "blank.flg"),
                      hashlib.md5(b"").hexdigest().encode() + b"\r\n" + bytes(100))
        h.write_bytes(os.path.join(folder, "tiny.trk"), b"GRTRK01")
        h.write_bytes(os.path.join(folder, "tiny.flg"),
                      hashlib.md5(b"").hexdigest().encode() + b"\r\n" + bytes(100))
        self.start_with_track("monza")
        tracks = self.game.manifest["wine_tracks_folder"]
        # What to answer the track requester (None: no requester), then Reset enabled and
        # status, FL_Ghost enabled and status, track label.
        states = (
            ("matching ghost at start-up", None, (1, "ok", 1, "ok", "monza.trk")),
            ("other track's ghost", tracks + "oval.trk", (1, "ok", 0, "wrong track!", "oval.trk")),
            ("no ghost file", tracks + "hill.trk", (1, "ok", 0, "no FL-Ghost", "hill.trk")),
            ("empty file, no ghost file", tracks + "empty.trk",
             (1, "ok", 0, "no FL-Ghost", "empty.trk")),
            ("empty file, the ghost of no bytes", tracks + "blank.trk",
             (1, "ok", 1, "ok", "blank.trk")),
            ("7 bytes, a ghost", tracks + "tiny.trk", (1, "ok", 0, "wrong track!", "tiny.trk")),
            ("matching ghost", tracks + "monza.trk", (1, "ok", 1, "ok", "monza.trk")),
            ("no track", CANCEL, (0, "", 0, "no FL-Ghost", "no track")),
        )
        for name, answer, expected in states:
            with self.subTest(state=name):
                if answer is not None:
                    h.click("TrackButton")
                    if answer is CANCEL:
                        h.file_cancel(TRACK_REQUESTER)
                    else:
                        h.file_open(TRACK_REQUESTER, answer)
                h.wait_control("TrackLabel", text=expected[4])
                self.assertEqual(self.statuses(), expected)

    def test_tab_and_shift_tab_pass_over_the_disabled_record_buttons(self):
        self.start(self.settings_for("nix"), wait_main=True)
        h.file_cancel(TRACK_REQUESTER)
        h.wait_control("TrackLabel", text="no track")
        h.wait_control("ResetButton", enabled=False)
        focus = h.tab()
        self.assertEqual(focus["id"], h.number("TrackButton"), "Tab with no focused button")
        steps = (
            (False, "StartGameButton"),
            (False, "ZipButton"),
            (True, "StartGameButton"),
            (False, "ZipButton"),
            (False, "HelpButton"),
            (False, "TrackButton"),
            (True, "HelpButton"),
            (True, "ZipButton"),
            (True, "StartGameButton"),
            (True, "TrackButton"),
        )
        for shift, expected in steps:
            before = focus["id"]
            focus = h.tab(shift=shift)
            self.assertEqual(
                focus["id"], h.number(expected), f"{'Shift+' if shift else ''}Tab from {before}"
            )

    def test_help_text_and_the_window_held_while_it_is_open(self):
        self.start_with_track("hill")
        h.click("HelpButton")
        box = h.message_box_read("Help")
        self.assertEqual(box["owner_title"], h.main_title())
        self.assertHelpText(box["text"])

        # While the box is open the window takes no clicks.
        self.assertEqual(h.window()["enabled"], 0)
        clicked = h.click("ResetButton")
        self.assertEqual(clicked["window_enabled"], 0)
        h.message_box_ok("Help")
        h.settle_passes()
        self.assertFalse(h.exists("Track Reset"), "a click reached the held window")
        self.assertBytes(self.game.track("hill")["path"], self.game.original("hill"), "hill")
        self.assertEqual(self.statuses(), (1, "ok", 0, "no FL-Ghost", "hill.trk"))
        self.assertEqual(h.window()["enabled"], 1)

    def test_start_gr_without_a_track_says_no_track_and_goes_on(self):
        before = self.game.snapshot()
        main = self.start(self.settings_for("nix"))
        h.file_cancel(TRACK_REQUESTER)
        h.wait_control("TrackLabel", text="no track")
        self.assertEqual(self.statuses(), (0, "", 0, "no FL-Ghost", "no track"))
        h.screenshot("main-no-track", main)
        h.click("StartGameButton")
        box = h.message_box_ok("ERROR")
        self.assertEqual(box["text"], "No Track")
        h.settle_passes()
        self.assertFalse(h.exists(GAME_TITLE), "the game was started without a track")
        self.assertFalse(os.path.exists(self.game.game_log()))
        self.assertTrue(self.tool.running())
        self.assertEqual(self.close_tool(), 0)
        self.assertSettings("nix")
        self.assertOnlyChanged(before, [], "Start GR without a track")


class SentMessageTest(h.ToolTestCase):
    """Other programs send the tool messages where a user's input would be posted: a close
    from a task manager or a setup program, a click from an automation tool. The tool acts
    on them at once, while no input at all reaches it: the pointer is kept off its window,
    whose buttons would otherwise wake it with messages of their own. Under Wine a clicked
    button's repaint wakes the tool too, so here only the close shows a loop that leaves
    the event of a sent message waiting; tests/win32/window_toolkit_test.cpp shows both."""

    def test_close_sent_by_another_program_ends_the_tool_and_saves_at_once(self):
        # Written by hand, so that the save shows.
        settings = self.hand_written_settings(self.game.wine, self.game.track("monza")["wine_path"])
        self.start(settings)
        h.wait_control("ResetStatusLabel", text="ok")
        h.driver("point-at", *POINTER_AWAY)
        h.driver("send-close", h.main_title())
        self.assertEqual(self.tool.wait_exit(timeout_s=h.WAIT_MS / 1000), 0)
        self.assertSettings("monza")

    def test_help_clicked_by_another_program_shows_at_once(self):
        self.start_with_track("monza")
        h.driver("point-at", *POINTER_AWAY)
        h.send_click("HelpButton")
        self.assertHelpText(h.message_box_ok("Help")["text"])
        self.assertEqual(self.close_tool(), 0)


class RequesterTest(h.ToolTestCase):
    def test_track_requester_lists_tracks_and_returns_the_typed_path_in_lower_case(self):
        self.start_with_track("monza")
        h.click("TrackButton")
        dialog = h.file_read(TRACK_REQUESTER)
        self.assertEqual(dialog["type"], "trk")
        self.assertEqual(dialog["name"], "")
        tracks = self.game.manifest["wine_tracks_folder"]
        self.assertEqual(dialog["folder"].lower(), tracks.lower().rstrip("\\"))
        self.assertEqual(dialog["items"], "hill.trk|locked.trk|monza.trk|oval.trk")
        self.assertEqual(h.window(TRACK_REQUESTER)["owner"], h.window()["hwnd"])
        typed = tracks.upper() + "OVAL.TRK"
        h.file_open(TRACK_REQUESTER, typed)
        h.wait_control("TrackLabel", text="oval.trk")
        self.assertEqual(self.statuses(), (1, "ok", 0, "wrong track!", "oval.trk"))
        self.assertEqual(self.close_tool(), 0)
        self.assertEqual(
            h.read_bytes(self.settings_path),
            h.settings_bytes(self.game.setting(), h.lower_case(typed)),
        )

    def test_cancelled_game_requester_ends_the_tool_without_saving(self):
        # The stored folder holds the game but lacks its trailing backslash, so the game
        # is not found there. The tool runs in the game folder itself, so the requester
        # opens there, with the game's name ready, and shows what its filter lets through.
        settings = self.hand_written_settings(
            self.game.wine.rstrip("\\"), self.game.track("monza")["wine_path"]
        )
        self.cwd = self.game.path
        self.start(settings, wait_main=False)
        dialog = h.file_read(h.GAME_REQUESTER)
        self.assertEqual(dialog["folder"].lower(), self.game.wine.lower().rstrip("\\"))
        self.assertEqual(dialog["type"], "exe")
        self.assertEqual(dialog["name"], "GeneRally.exe")
        items = dialog["items"].split("|")
        self.assertIn("GeneRally.exe", items)
        for hidden in ("Comp_zipper.exe", "manifest.json"):
            self.assertNotIn(hidden, items)
        h.file_cancel(h.GAME_REQUESTER)
        box = h.message_box_ok("Error")
        self.assertEqual(box["text"], "No GeneRally.exe !!")
        self.assertEqual(self.tool.wait_exit(), 0)
        self.assertEqual(h.read_bytes(self.settings_path), settings)


class EarlyExitTest(h.ToolTestCase):
    """Each early exit leaves the settings file as it was; it is written by hand, in a form
    that the tool itself would never write, so that any save would show."""

    def test_gr_not_found_ends_the_tool_without_saving(self):
        # A typed GeneRally.exe that does not exist makes its folder the game folder.
        empty = os.path.join(self.root, "nogame")
        os.makedirs(empty)
        settings = self.hand_written_settings(
            h.wine_path(empty) + "\\", self.game.track("monza")["wine_path"]
        )
        self.start(settings, wait_main=False)
        h.file_open(h.GAME_REQUESTER, h.wine_path(empty) + "\\GeneRally.exe")
        h.wait_control("ResetStatusLabel", text="ok")
        h.click("StartGameButton")
        box = h.message_box_ok("ERROR")
        self.assertEqual(box["text"], "GR not found")
        self.assertEqual(self.tool.wait_exit(), 0)
        self.assertEqual(h.read_bytes(self.settings_path), settings)
        self.assertFalse(os.path.exists(self.game.game_log()))

    def test_zipper_not_found_ends_the_tool_without_saving(self):
        os.remove(os.path.join(self.game.path, "Comp_zipper.exe"))
        before = self.game.snapshot()
        settings = self.hand_written_settings(self.game.wine, self.game.track("monza")["wine_path"])
        self.start(settings)
        h.wait_control("ResetStatusLabel", text="ok")
        # A track chosen during the run is not saved either.
        h.click("TrackButton")
        h.file_open(TRACK_REQUESTER, self.game.track("hill")["wine_path"])
        h.wait_control("TrackLabel", text="hill.trk")
        h.click("ZipButton")
        box = h.message_box_ok("ERROR")
        self.assertEqual(box["text"], "Zipper not found")
        self.assertEqual(self.tool.wait_exit(), 0)
        self.assertEqual(h.read_bytes(self.settings_path), settings)
        self.assertOnlyChanged(before, [], "ZIP without the zipper")


class HotkeyTest(h.ToolTestCase):
    def start_game(self, track):
        self.start_with_track(track)
        h.click("StartGameButton")
        h.window(GAME_TITLE)

    def test_f5_in_polling_mode_depends_on_the_foreground_title(self):
        """The title rule itself is tests/unit/title_match_test.cpp's; here one window of
        another program takes each title in turn."""
        self.start_game("monza")
        path = self.game.track("monza")["path"]
        original = self.game.original("monza")
        restored = self.game.after_ghost("monza")
        before = self.statuses()
        rows = (
            # title of the window in front (None: the tool's own), whether F5 writes
            (GAME_TITLE, True),
            ("GeneRally", True),
            ("GeneRally and anything after it", True),
            (None, False),
            ("generally (lower case)", False),
            ("GeneRall", False),
            (" GeneRally", False),
            ("Notes - another program", False),
        )
        other = None  # the title the other program's window has now
        for title, writes in rows:
            with self.subTest(title=title):
                h.write_bytes(path, original)
                if title not in (None, GAME_TITLE):
                    if other is None:
                        self.title_window(title)
                    else:
                        self.retitle(other, title)
                    other = title
                in_front = title or h.main_title()
                key = h.press_f5(in_front)
                self.assertEqual(key["foreground_title"], in_front)
                if writes:
                    h.wait_for_bytes(path, restored, f"F5 with {title!r} in front")
                    # Wine answers "key down" from a cache for a moment after the release,
                    # so the press may write once more: over before the next row's file.
                    h.settle_time()
                else:
                    h.settle_passes()
                    self.assertBytes(path, original, f"F5 with {title!r} in front")
        self.assertEqual(self.statuses(), before, "F5 changed the window")

    def test_f5_writes_the_ghost_when_found_and_resets_otherwise(self):
        rows = (
            # track, what F5 writes
            ("hill", "after_reset"),
            ("oval", "after_ghost"),  # the ghost of another track is written all the same
        )
        self.start_game("hill")
        self.title_window("GeneRally")
        for track, result in rows:
            with self.subTest(track=track):
                if track != "hill":
                    h.click("TrackButton")
                    h.file_open(TRACK_REQUESTER, self.game.track(track)["wine_path"])
                    h.wait_control("TrackLabel", text=track + ".trk")
                    h.click("StartGameButton")
                path = self.game.track(track)["path"]
                expected = h.read_bytes(self.game.track(track)[result]["path"])
                h.write_bytes(path, self.game.original(track))
                h.press_f5("GeneRally")
                h.wait_for_bytes(path, expected, f"F5 on {track}")

    def test_f5_in_waiting_mode_waits_for_a_message(self):
        self.start_game("monza")
        path = self.game.track("monza")["path"]
        original = self.game.original("monza")
        # Help switches the loop back to waiting for messages. Wine gives the window the
        # foreground back a moment after the box has gone; that must be over before the
        # game is put in front, or the tool's activation would be the message.
        h.click("HelpButton")
        h.message_box_ok("Help")
        h.wait_foreground(h.main_title())
        h.settle_time()
        h.write_bytes(path, original)
        h.driver("front", GAME_TITLE)
        h.settle_time()
        key = h.press_f5("-")
        self.assertEqual(key["foreground_title"], GAME_TITLE)
        h.settle_time()
        self.assertEqual(h.foreground()["title"], GAME_TITLE, "the game lost the foreground")
        self.assertBytes(path, original, "F5 acted on while the loop waits")
        # Any message wakes the loop; the press is still pending and the game in front.
        h.post_click("LogoView")
        h.wait_for_bytes(path, self.game.after_ghost("monza"), "F5 after a message")


if __name__ == "__main__":
    sys.exit(h.run_suite(__doc__))
