"""Shared pieces of the end-to-end tests: the real tarvik.exe run under Wine, driven from
outside with ui_driver.exe (one process for the suite, which takes its commands on its
standard input), with game folders, settings files and screenshots.

What the window program defines (its title, its controls' numbers, its help text, the form
of its settings file) the tests take from its own code, through "ui_driver product".
Controls are named as the program names them ("ResetButton").

Every wait is bounded. The suites share one Wine prefix of their own (never the user's
~/.wine, never the prefix of the unit tests), set up as cmake/wine-run.sh sets up every
prefix of the build, and end its processes when they are done.
TARVIK_E2E_TRACE=1 prints every ui_driver command with its duration.
"""

import argparse
import atexit
import contextlib
import getpass
import hashlib
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_game_folder  # noqa: E402

GAME_TITLE = "GeneRally (stand-in for tests)"
ZIPPER_TITLE = "Comp_zipper (stand-in for tests)"
GAME_REQUESTER = "Searching GeneRally.exe"
TRACK_REQUESTER = "Select Track"

WAIT_MS = 10000  # the limit of every single wait for a window, a dialog or a file

GENERIC_READ = 0x80000000  # CreateFileA's access, for ToolTestCase.held_open


TRACE = bool(os.environ.get("TARVIK_E2E_TRACE"))


class Config:
    app = ""
    tools = ""
    hold_file = ""
    wine_run = ""
    screenshots = ""
    prefix = ""
    workdir = ""
    state = ""  # the suite's XDG_STATE_HOME, where the tool keeps its store of versions


CONFIG = Config()


ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.join(ROOT, "build", "windows")


def parse_args(description):
    """Takes the harness's own options, which default to the windows preset's build; the
    rest goes to unittest."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--app", default=os.path.join(BUILD, "tarvik.exe"), help="tarvik.exe")
    parser.add_argument("--tools", default=os.path.join(BUILD, "tests", "e2e", "tools"),
                        help="folder of ui_driver.exe and stand-ins")
    parser.add_argument("--hold-file", default=os.path.join(BUILD, "tests", "hold_file.exe"),
                        help="hold_file.exe, which holds a file open with a given sharing")
    parser.add_argument("--wine-run", default=os.path.join(ROOT, "cmake", "wine-run.sh"),
                        help="cmake/wine-run.sh")
    parser.add_argument("--screenshots", default="", help="folder for the PNG screenshots")
    parser.add_argument("--prefix", default="", help="Wine prefix of the end-to-end tests")
    parser.add_argument("--workdir", default="", help="parent of the temporary folders")
    args, rest = parser.parse_known_args()
    CONFIG.app = os.path.abspath(args.app)
    CONFIG.tools = os.path.abspath(args.tools)
    CONFIG.hold_file = os.path.abspath(args.hold_file)
    CONFIG.wine_run = os.path.abspath(args.wine_run)
    CONFIG.screenshots = os.path.abspath(args.screenshots) if args.screenshots else ""
    CONFIG.prefix = os.path.abspath(
        args.prefix or os.path.join(os.path.dirname(CONFIG.app), "e2e-wineprefix")
    )
    CONFIG.workdir = os.path.abspath(args.workdir) if args.workdir else tempfile.gettempdir()
    # Under Wine the tool keeps its versions in the Unix user's state folder: the suite's
    # own, never the user's.
    CONFIG.state = tempfile.mkdtemp(prefix="tarvik-e2e-state-", dir=CONFIG.workdir)
    atexit.register(shutil.rmtree, CONFIG.state, True)
    for path in (CONFIG.app, CONFIG.wine_run, tool("ui_driver.exe"), CONFIG.hold_file):
        if not os.path.isfile(path):
            raise SystemExit(f"e2e: {path} not found")
    if not os.environ.get("DISPLAY"):
        raise SystemExit("e2e: no DISPLAY; run under scripts/with-display.sh")
    return [sys.argv[0]] + rest


def tool(name):
    return os.path.join(CONFIG.tools, name)


def wine_env():
    """The suite's prefix; cmake/wine-run.sh gives the rest of Wine's settings."""
    env = dict(os.environ)
    env["WINEPREFIX"] = CONFIG.prefix
    env["XDG_STATE_HOME"] = CONFIG.state
    return env


def wineserver(*args):
    subprocess.run(["wineserver", *args], env=wine_env(), timeout=180, check=False)


def prepare_prefix():
    """Sets the prefix up when it is new, and keeps its server running for the suite."""
    # Whatever an interrupted run left behind in this prefix would get in the way.
    wineserver("-k")
    subprocess.run([CONFIG.wine_run], env=wine_env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=True)
    # Versions that runs of earlier builds kept in the prefix's local application data
    # would be brought into the suite's store at the first start of the window.
    shutil.rmtree(os.path.join(CONFIG.prefix, "drive_c", "users", getpass.getuser(), "AppData", "Local",
                               "Tarvik"), ignore_errors=True)
    wineserver("-p")


def end_wine():
    wineserver("-k")


def run_suite(description):
    argv = parse_args(description)
    prepare_prefix()
    started = time.monotonic()
    try:
        program = unittest.main(argv=argv, exit=False, verbosity=2)
    finally:
        DRIVER.stop()
        end_wine()
    result = program.result
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    passed = result.testsRun - failed - len(result.skipped)
    print(f"took {time.monotonic() - started:.0f} s")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and result.testsRun > 0 else 1


# ---- paths and bytes ------------------------------------------------------------------------


wine_path = make_game_folder.wine_path


def lower_case(text):
    """The tool's lowerCase: A-Z and 0xC0-0xDE raised by 0x20, as bytes of a latin-1 str."""
    return "".join(
        chr(ord(c) + 0x20) if "A" <= c <= "Z" or "\xc0" <= c <= "\xde" else c for c in text
    )


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def digest(data):
    return hashlib.sha256(data).hexdigest()


def settings_bytes(game, track):
    """The settings file exactly as the tool writes it."""
    return product()["settings"].format(game=game, track=track).encode("latin-1")


def wait_until(predicate, what, timeout_s=WAIT_MS / 1000):
    deadline = time.monotonic() + timeout_s
    while True:
        if predicate():
            return
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout_s:.0f} s waiting for {what}")
        time.sleep(0.05)


def wait_for_bytes(path, expected, what):
    def matches():
        try:
            return read_bytes(path) == expected
        except OSError:
            return False

    try:
        wait_until(matches, what)
    except AssertionError:
        actual = read_bytes(path) if os.path.exists(path) else b""
        raise AssertionError(mismatch(path, actual, expected, what)) from None


def mismatch(path, actual, expected, what):
    return (f"{what}: {os.path.basename(path)} holds {len(actual)} bytes "
            f"(sha256 {digest(actual)[:16]}), expected {len(expected)} bytes "
            f"(sha256 {digest(expected)[:16]})")


# ---- ui_driver ------------------------------------------------------------------------------

class DriverError(AssertionError):
    pass


class Driver:
    """One ui_driver.exe for the whole suite, taking one command a line on its standard
    input ("ui_driver serve"): a Wine process start per command took most of the suites'
    time. Started at the first command, and again after it has died."""

    def __init__(self):
        self.process = None
        self.errors = None
        self.unread = b""

    def running(self):
        return self.process is not None and self.process.poll() is None

    def start(self):
        self.stop()
        # Its output is read line by line up to each command's end record, never to the
        # end of the pipe, which Wine's background programs may hold open when this is the
        # program that started them.
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [CONFIG.wine_run, tool("ui_driver.exe"), "serve"], env=wine_env(),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors, bufsize=0,
        )
        self.unread = b""

    def stop(self):
        if self.process is None:
            return
        try:
            self.process.stdin.close()
            self.process.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait(timeout=20)
        self.process.stdout.close()
        self.errors.close()
        self.process = None

    def ended(self, what):
        """The failure of a driver that ended in the middle of a command."""
        self.errors.seek(0)
        said = self.errors.read().decode("latin-1").strip()
        status = self.process.wait(timeout=20)
        self.stop()
        return DriverError(f"{what}: ui_driver ended with status {status}"
                           + (f": {said}" if said else ""))

    def read_line(self, deadline):
        while b"\n" not in self.unread:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError
            ready, _, _ = select.select([self.process.stdout], [], [], remaining)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise EOFError
                self.unread += chunk
        line, _, self.unread = self.unread.partition(b"\n")
        return line.decode("latin-1")

    def ask(self, args, timeout_ms):
        """Runs one command: its exit status, its records and the reason of a failure."""
        what = f"ui_driver {' '.join(args)}"
        words = ("--timeout", str(timeout_ms), *args)
        if any(c in word for word in words for c in "\t\r\n"):
            raise ValueError(f"{what}: no word of a command may hold a tab or a line end")
        if not self.running():
            self.start()
        try:
            self.process.stdin.write("\t".join(words).encode("latin-1") + b"\n")
        except BrokenPipeError:
            raise self.ended(what) from None
        deadline = time.monotonic() + 2 * timeout_ms / 1000 + 60
        records = []
        while True:
            try:
                record = json.loads(self.read_line(deadline))
            except TimeoutError:
                self.stop()
                raise DriverError(f"{what}: did not end in time") from None
            except EOFError:
                raise self.ended(what) from None
            if record["record"] == "end":
                return record["status"], records, record.get("error", "")
            records.append(record)


DRIVER = Driver()


def driver(*args, timeout_ms=WAIT_MS, check=True):
    """Runs one ui_driver command; returns its records. A failure raises with its reason."""
    started = time.monotonic()
    status, records, error = DRIVER.ask(args, timeout_ms)
    if TRACE:
        elapsed = time.monotonic() - started
        print(f"  [{elapsed:5.2f} s] ui_driver {' '.join(args)}", file=sys.stderr)
    if check and status != 0:
        raise DriverError(f"ui_driver {' '.join(args)}: exit {status}: {error}")
    return records


def one(records, kind):
    found = [r for r in records if r["record"] == kind]
    if not found:
        raise AssertionError(f"no {kind} record in {records}")
    return found[0]


_product = {}


def product():
    """What the window program itself defines: "main_title", "controls" (number by name),
    "help_text" with this build's settings, "settings_file", and "settings", the file's
    form with {game} and {track} standing for the two values."""
    if not _product:
        _product.update(one(driver("product"), "product"))
    return _product


def main_title():
    return product()["main_title"]


def number(control_name):
    """The number of a control of the main window, by the program's own name for it."""
    return product()["controls"][control_name]


def window(title=None, timeout_ms=WAIT_MS):
    return one(driver("wait-window", title or main_title(), timeout_ms=timeout_ms), "window")


def controls(title=None):
    return [r for r in driver("list-controls", title or main_title()) if r["record"] == "control"]


def control(name, title=None):
    return one(driver("control", title or main_title(), str(number(name))), "control")


def wait_control(name, text=None, enabled=None, title=None):
    args = ["wait-control", title or main_title(), str(number(name))]
    if text is not None:
        args += ["--text", text]
    if enabled is not None:
        args += ["--enabled", "1" if enabled else "0"]
    return one(driver(*args), "control")


def click(name, title=None):
    return one(driver("click", title or main_title(), str(number(name))), "click")


def post_click(name, title=None):
    driver("post-click", title or main_title(), str(number(name)))


def send_click(name, title=None):
    driver("send-click", title or main_title(), str(number(name)))


def message_box_ok(title):
    """Waits for the message box, reads it and presses OK; returns its record."""
    return one(driver("msgbox-ok", title), "msgbox")


def message_box_read(title):
    return one(driver("msgbox-read", title), "msgbox")


def file_open(title, path):
    return one(driver("file-open", title, path), "filedialog")


def file_cancel(title):
    return one(driver("file-cancel", title), "filedialog")


def file_read(title):
    return one(driver("file-read", title), "filedialog")


def exists(title):
    return one(driver("exists", title, check=False), "exists")["exists"] == 1


def foreground():
    return one(driver("foreground"), "window")


def wait_foreground(title):
    wait_until(lambda: foreground().get("title") == title, f"{title!r} in front")


def press_f5(title):
    """Brings the window to the front (title '-' leaves it) and presses F5 for 80 ms."""
    return one(driver("f5", title), "key")


def tab(shift=False, title=None):
    return one(driver("tab", title or main_title(), *(["--shift"] if shift else [])), "focus")


def keys(spec, title=None):
    """Brings the window to the front ('-' leaves the front as it is) and presses the keys
    as a user does: "ctrl+z", "alt+space", "return", "escape", "down"."""
    return one(driver("keys", title or main_title(), spec), "key")


def menu_command(name):
    """Chooses an item of the window's system menu, by the program's name for its command
    ("UndoCommand", "VersionsCommand")."""
    driver("syscommand", main_title(), str(product()["commands"][name]))


def versions_title(track_name):
    return product()["versions"]["title"] + track_name


def list_rows(title, list_id):
    """A list view's state ("listview"), its columns and its rows, as records."""
    records = driver("list-rows", title, str(list_id))
    return (one(records, "listview"), [r for r in records if r["record"] == "column"],
            [r for r in records if r["record"] == "row"])


def settle_time():
    """A pause for negative checks that no message can make certain: long enough for a
    loop that polls every 30 ms to have acted many times over."""
    time.sleep(0.5)


def settle_passes(count=2):
    """Makes sure the tool's loop has run full passes: each WM_GETTEXT is answered inside
    the next pass's look at the message queue, so after two answers every pass that began
    before the first has also run its F5 poll."""
    for _ in range(count):
        control("TrackLabel")


# ---- processes ------------------------------------------------------------------------------


class Tool:
    """tarvik.exe running under Wine as its own process, in the given working directory."""

    def __init__(self, cwd, log_dir):
        self.cwd = cwd
        self.log = open(os.path.join(log_dir, "tarvik-wine.log"), "ab")
        self.process = subprocess.Popen(
            [CONFIG.wine_run, CONFIG.app],
            cwd=cwd,
            env=wine_env(),
            stdin=subprocess.DEVNULL,
            stdout=self.log,
            stderr=subprocess.STDOUT,
        )

    def wait_exit(self, timeout_s=20):
        """The exit code; a tool that does not end in time fails the test."""
        try:
            return self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"tarvik.exe did not end within {timeout_s} s") from None

    def running(self):
        return self.process.poll() is None

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait(timeout=20)

    def close_log(self):
        self.log.close()


class Helper:
    """A helper program (title_window.exe) run under Wine."""

    def __init__(self, *args, cwd=None):
        self.process = subprocess.Popen(
            [CONFIG.wine_run, *args],
            cwd=cwd,
            env=wine_env(),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=20)


def screenshot(name, *records, margin=8):
    """Saves the screen area of the given window records as NAME.png, when a screenshot
    folder was given. Returns the path or None."""
    if not CONFIG.screenshots:
        return None
    os.makedirs(CONFIG.screenshots, exist_ok=True)
    path = os.path.join(CONFIG.screenshots, name + ".png")
    command = ["import", "-window", "root"]
    if records:
        left = max(0, min(r["x"] for r in records) - margin)
        top = max(0, min(r["y"] for r in records) - margin)
        right = max(r["x"] + r["w"] for r in records) + margin
        bottom = max(r["y"] + r["h"] for r in records) + margin
        command += ["-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage"]
    # Give the windows a moment to paint what the test has just waited for.
    time.sleep(0.4)
    subprocess.run(command + [path], timeout=60, check=True)
    return path


# ---- the store of versions ------------------------------------------------------------------


def versions_store():
    """Where the tool keeps every version of a track: the Unix user's state folder, which
    the native tarvik-cli shares."""
    return os.path.join(CONFIG.state, "tarvik", "versions")


def versions_folder(track_path):
    """The store's folder of the track at this path, by the track.txt in it (its Unix real
    path); None while the tool has kept nothing of it."""
    wanted = os.fsencode(os.path.realpath(track_path))
    store = versions_store()
    for name in sorted(os.listdir(store)) if os.path.isdir(store) else []:
        try:
            kept = read_bytes(os.path.join(store, name, "track.txt")).strip()
        except OSError:
            continue
        if kept == wanted:
            return os.path.join(store, name)
    return None


def versions_log(track_path):
    """The store's log of the track: (action, origin, before, after) a line."""
    folder = versions_folder(track_path)
    if folder is None:
        return []
    lines = read_bytes(os.path.join(folder, "log.txt")).decode("latin-1").splitlines()
    return [tuple(line.split("\t")[i] for i in (1, 2, 4, 6)) for line in lines]


def versions_kept(track_path):
    """The bytes of every version the store keeps of the track, by their file names."""
    folder = versions_folder(track_path)
    if folder is None:
        return {}
    return {name[:-4]: read_bytes(os.path.join(folder, name))
            for name in os.listdir(folder) if name.endswith(".trk")}


# ---- fixtures -------------------------------------------------------------------------------


class GameFolder:
    """A stand-in game folder with its manifest (see make_game_folder.py)."""

    def __init__(self, root):
        self.manifest = make_game_folder.build(os.path.join(root, "game"), CONFIG.tools)
        self.path = self.manifest["folder"]
        self.wine = self.manifest["wine_folder"]
        self.tracks = {t["name"]: t for t in self.manifest["tracks"]}

    def track(self, name):
        return self.tracks[name]

    def original(self, name):
        """The track file's bytes as made, rebuilt from the generator."""
        plan = next(p for p in make_game_folder.TRACKS if p.name == name)
        data = make_game_folder.track_bytes(plan)
        assert digest(data) == self.tracks[name]["sha256"], "generator and manifest differ"
        return data

    def after_reset(self, name):
        return read_bytes(self.tracks[name]["after_reset"]["path"])

    def after_ghost(self, name):
        return read_bytes(self.tracks[name]["after_ghost"]["path"])

    def setting(self):
        """gamePath as the tool holds it: lower case, ending with a backslash."""
        return lower_case(self.wine)

    def track_setting(self, name):
        return lower_case(self.tracks[name]["wine_path"])

    def game_log(self):
        return os.path.join(self.path, "stand_in_game.log")

    def zipper_log(self):
        return os.path.join(self.path, "stand_in_zipper.log")

    def snapshot(self):
        """Every file of the folder with its bytes, to show that nothing else changed; but
        the lock file that the tool makes once in a folder where it writes a track."""
        files = {}
        for root, _, names in os.walk(self.path):
            for name in names:
                if name == ".tarvik-lock":
                    continue
                path = os.path.join(root, name)
                files[os.path.relpath(path, self.path)] = digest(read_bytes(path))
        return files


class ToolTestCase(unittest.TestCase):
    """A fresh folder per test: the tool's working directory and a game folder. Whatever
    the test started is ended afterwards."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tarvik-e2e-", dir=CONFIG.workdir)
        self.tool = None
        self.helpers = []
        self.use_folders(self.root)

    def use_folders(self, base):
        """The tool's working directory and a new game folder, under `base`: a table whose
        rows each start from nothing gives each row its own."""
        self.cwd = os.path.join(base, "run")
        os.makedirs(self.cwd)
        self.game = GameFolder(base)

    def tearDown(self):
        for helper in self.helpers:
            helper.stop()
        if self.tool:
            self.tool.kill()
            self.tool.close_log()
        # The stand-ins that the tool started are not our children; end them by their windows.
        for title in (GAME_TITLE, ZIPPER_TITLE):
            for _ in range(5):
                if not exists(title):
                    break
                driver("close", title, check=False)
                driver("wait-gone", title, timeout_ms=3000, check=False)
        self.forget_versions()
        shutil.rmtree(self.root, ignore_errors=True)

    def forget_versions(self):
        """Takes the store's folders of this test's tracks away, so that the prefix's store
        holds only what a test is making."""
        store = versions_store()
        ours = os.fsencode(os.path.realpath(self.root)) + b"/"
        for name in os.listdir(store) if os.path.isdir(store) else []:
            try:
                kept = read_bytes(os.path.join(store, name, "track.txt"))
            except OSError:
                continue
            if kept.strip().startswith(ours):
                shutil.rmtree(os.path.join(store, name), ignore_errors=True)

    # -- helpers for the tests --

    @property
    def settings_path(self):
        return os.path.join(self.cwd, product()["settings_file"])

    def write_settings(self, data):
        write_bytes(self.settings_path, data)

    def settings_for(self, track):
        """A settings file in the tool's fixed form, for this game folder and a track."""
        path = self.game.track_setting(track) if track != "nix" else "nix"
        return settings_bytes(self.game.setting(), path)

    def hand_written_settings(self, game, track):
        """Settings as a player might have typed them, which the tool would never write:
        a comment, no blanks around "=", the paths with their capitals."""
        return (b"; typed by hand\r\nGeneRally=" + game.encode("latin-1") + b"\r\ntrack="
                + track.encode("latin-1") + b"\r\n")

    def start(self, settings=None, wait_main=True):
        if settings is not None:
            self.write_settings(settings)
        if self.tool:  # a table row's start after the last row's tool
            self.tool.kill()
            self.tool.close_log()
        self.tool = Tool(self.cwd, self.root)
        if wait_main:
            return window()
        return None

    def start_with_track(self, track):
        """Starts on a stored track and waits until the start-up has set the status."""
        main = self.start(self.settings_for(track))
        wait_control("ResetStatusLabel", text="ok")
        return main

    def close_tool(self):
        """Closes the window as a user would and returns the exit code."""
        driver("close", main_title())
        return self.tool.wait_exit()

    def helper(self, *args):
        helper = Helper(*args)
        self.helpers.append(helper)
        return helper

    @contextlib.contextmanager
    def held_open(self, path, access, sharing):
        """Another Windows program holds the file open with CreateFileA's `access` and
        `sharing`, as the game or a virus scanner may, for the body of the with."""
        handle, said = tempfile.mkstemp(prefix="hold_file-", dir=self.root)
        with os.fdopen(handle, "wb") as out:
            holder = subprocess.Popen(
                [CONFIG.wine_run, CONFIG.hold_file, wine_path(path), str(access), str(sharing),
                 "-"],
                env=wine_env(), stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
            )
        try:
            wait_until(lambda: b"held" in read_bytes(said) or holder.poll() is not None,
                       f"hold_file to open {os.path.basename(path)}")
            if b"held" not in read_bytes(said):
                raise AssertionError(f"hold_file could not open {path}: exit {holder.returncode}")
            yield
        finally:
            if holder.poll() is None:
                holder.kill()
            holder.wait(timeout=20)

    def title_window(self, title):
        helper = self.helper(tool("title_window.exe"), title)
        window(title)
        return helper

    def retitle(self, title, new_title):
        """Gives a window of a helper another title, which saves a Wine start per title."""
        driver("retitle", title, new_title)
        window(new_title)

    def statuses(self):
        """(Reset enabled, Reset status, FL_Ghost enabled, ghost status, track label)."""
        found = {c["id"]: c for c in controls()}
        return (
            found[number("ResetButton")]["enabled"],
            found[number("ResetStatusLabel")]["text"],
            found[number("GhostButton")]["enabled"],
            found[number("GhostStatusLabel")]["text"],
            found[number("TrackLabel")]["text"],
        )

    def assertBytes(self, path, expected, what):
        actual = read_bytes(path)
        if actual != expected:
            self.fail(mismatch(path, actual, expected, what))

    def assertOnlyChanged(self, before, changed, what):
        """Every file of the game folder is as it was, except those named."""
        after = self.game.snapshot()
        for name in changed:
            before.pop(name, None)
            after.pop(name, None)
        self.assertEqual(after, before, f"other files changed: {what}")

    def assertHelpText(self, text):
        """The help text of this build, with its website and credit line well formed."""
        self.assertEqual(text, product()["help_text"])
        lines = text.split("\r\n")
        self.assertEqual(len(lines), 7, "six lines, each ended by a line break")
        self.assertEqual(lines[-1], "")
        self.assertRegex(lines[3], r"^Tarvik website: \S+ $")
        self.assertRegex(lines[5], r"\S", "the credit line")

    def assertSettings(self, track):
        """The settings file holds this game folder and the track, in the tool's fixed form."""
        self.assertEqual(read_bytes(self.settings_path), self.settings_for(track))
