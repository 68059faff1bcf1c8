#!/usr/bin/env python3
"""Builds a stand-in GeneRally game folder for the end-to-end tests.

usage: make_game_folder.py OUTDIR [--exe-dir DIR] [--immutable]
       make_game_folder.py --release OUTDIR

OUTDIR receives GeneRally.exe and Comp_zipper.exe (copied from DIR when given), a Tracks
folder with generated track and ghost files, and manifest.json, which is also printed.
Under expected/ lie the exact files that Reset and FL_Ghost must write for each track.
Everything is deterministic: the same command always gives the same bytes. The file names
are in lower case because the tool lower-cases every path and may create the track anew
under that name; Wine finds the folders whatever their case.

The read-only track has no write bits, which Wine shows as the read-only attribute. Root
may write such a file all the same, and so may Wine run by root: CreateFileA with
CREATE_ALWAYS and MoveFileExA over it both succeed. With --immutable (as root) the file is
also marked immutable (chattr +i), so that Wine's writes fail with ERROR_ACCESS_DENIED as
they would on Windows. An immutable file cannot be deleted: run the script with --release
OUTDIR before removing the folder.

Manifest, per track: file names and paths (also as Wine sees them, on drive Z:), size,
records offset, record words, fingerprint (MD5 of the bytes before the records block),
sha256 of the file, whether it is read-only, the ghost state ("matching", "other_track" or
"none") with the ghost file's details, and size and sha256 of the file after Reset
(after_reset) and after FL_Ghost or F5 with a ghost (after_ghost, null without a ghost file).
"""

import argparse
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
from dataclasses import dataclass
from typing import Optional, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from track_maker import (  # noqa: E402
    BLOCK,
    fingerprint,
    ghost_block,
    make_track,
    reset_bytes,
    restored,
    with_words,
)

PROGRAMS = ("GeneRally.exe", "Comp_zipper.exe")


@dataclass(frozen=True)
class TrackPlan:
    name: str
    size: int
    records_offset: int
    record_words: Tuple[int, ...]
    read_only: bool = False


@dataclass(frozen=True)
class GhostPlan:
    track: str
    fingerprint_of: str  # the track whose fingerprint the ghost file's first line carries
    block_size: int
    record_words: Tuple[int, ...]


TRACKS = (
    TrackPlan("monza", 61_440, 20_480, (4123, 5210, 4377, 4950, 5555, 4701, 4888)),
    TrackPlan("oval", 284_000, 213_337, (3987, 4012, 4100, 4233, 4321, 4444, 4555)),
    TrackPlan("hill", 12_345, 517, (5210, 5333, 5444, 5580, 5666, 5777, 5891)),
    TrackPlan(
        "locked", 150_000, 98_765, (4601, 4702, 4803, 4904, 5005, 5106, 5207), read_only=True
    ),
)

GHOSTS = (
    GhostPlan("monza", "monza", 12_000, (3011, 3122, 3233, 3344, 3455, 3566, 3677)),
    GhostPlan("oval", "monza", 9_700, (2901, 2902, 2903, 2904, 2905, 2906, 2907)),
)


def track_bytes(plan: TrackPlan) -> bytes:
    assert 8 <= plan.records_offset and plan.records_offset + BLOCK < plan.size
    track = make_track(plan.records_offset, plan.size, plan.name)
    return with_words(track, plan.records_offset, plan.record_words)


def ghost_bytes(plan: GhostPlan) -> bytes:
    assert plan.block_size >= BLOCK
    return ghost_block(plan.block_size, plan.track, plan.record_words)


def wine_path(path: str) -> str:
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def set_immutable(path: str, on: bool) -> bool:
    if os.geteuid() != 0:
        return False
    result = subprocess.run(["chattr", "+i" if on else "-i", path], capture_output=True, text=True)
    if on and result.returncode != 0:
        message = result.stderr.strip()
        print(f"make_game_folder: warning: chattr +i {path}: {message}", file=sys.stderr)
    return result.returncode == 0


def release(path: str) -> None:
    if os.path.exists(path):
        set_immutable(path, False)
        os.chmod(path, stat.S_IRUSR | stat.S_IWUSR | stat.S_IRGRP | stat.S_IROTH)


def write_file(path: str, data: bytes, read_only: bool = False, immutable: bool = False) -> bool:
    """Writes the file; for a read-only one, tells whether it was also made immutable."""
    release(path)
    with open(path, "wb") as f:
        f.write(data)
    if not read_only:
        return False
    os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
    return immutable and set_immutable(path, True)


def release_folder(outdir: str) -> None:
    tracks_dir = os.path.join(outdir, "Tracks")
    if os.path.isdir(tracks_dir):
        for name in os.listdir(tracks_dir):
            release(os.path.join(tracks_dir, name))


def build(outdir: str, exe_dir: Optional[str] = None, immutable: bool = False) -> dict:
    outdir = os.path.abspath(outdir)
    tracks_dir = os.path.join(outdir, "Tracks")
    expected_dir = os.path.join(outdir, "expected")
    os.makedirs(tracks_dir, exist_ok=True)
    os.makedirs(expected_dir, exist_ok=True)

    programs = {}
    for program in PROGRAMS:
        target = os.path.join(outdir, program)
        if exe_dir:
            source = os.path.join(exe_dir, program)
            if not os.path.isfile(source):
                raise SystemExit(f"make_game_folder: {source} not found")
            shutil.copyfile(source, target)
        programs[program] = target if os.path.isfile(target) else None

    images = {plan.name: track_bytes(plan) for plan in TRACKS}
    prints = {plan.name: fingerprint(images[plan.name], plan.records_offset) for plan in TRACKS}
    ghosts = {plan.track: plan for plan in GHOSTS}

    entries = []
    for plan in TRACKS:
        track = images[plan.name]
        track_path = os.path.join(tracks_dir, plan.name + ".trk")
        made_immutable = write_file(track_path, track, plan.read_only, immutable)
        entry = {
            "name": plan.name,
            "file": plan.name + ".trk",
            "path": track_path,
            "wine_path": wine_path(track_path),
            "size": len(track),
            "records_offset": plan.records_offset,
            "record_words": list(plan.record_words),
            "fingerprint": prints[plan.name],
            "sha256": sha256(track),
            "read_only": plan.read_only,
            "immutable": made_immutable,
            "ghost": "none",
        }
        block = None
        ghost_plan = ghosts.get(plan.name)
        if ghost_plan:
            block = ghost_bytes(ghost_plan)
            line = prints[ghost_plan.fingerprint_of]
            ghost_path = os.path.join(tracks_dir, plan.name + ".flg")
            ghost_file = line.encode("ascii") + b"\r\n" + block
            write_file(ghost_path, ghost_file)
            entry.update(
                {
                    "ghost": "matching" if line == prints[plan.name] else "other_track",
                    "ghost_file": plan.name + ".flg",
                    "ghost_path": ghost_path,
                    "ghost_wine_path": wine_path(ghost_path),
                    "ghost_size": len(ghost_file),
                    "ghost_fingerprint_line": line,
                    "ghost_fingerprint_of": ghost_plan.fingerprint_of,
                    "ghost_block_size": len(block),
                    "ghost_record_words": list(ghost_plan.record_words),
                    "ghost_sha256": sha256(ghost_file),
                }
            )
            after_ghost = restored(track, plan.records_offset, block)
            after_ghost_path = os.path.join(expected_dir, plan.name + ".after_ghost.trk")
            write_file(after_ghost_path, after_ghost)
        reset = reset_bytes(track, plan.records_offset, block)
        reset_path = os.path.join(expected_dir, plan.name + ".after_reset.trk")
        write_file(reset_path, reset)
        entry["after_reset"] = {"size": len(reset), "sha256": sha256(reset), "path": reset_path}
        entry["after_ghost"] = None
        if block is not None:
            entry["after_ghost"] = {
                "size": len(after_ghost),
                "sha256": sha256(after_ghost),
                "path": after_ghost_path,
            }
        entries.append(entry)

    return {
        "folder": outdir + os.sep,
        "wine_folder": wine_path(outdir) + "\\",
        "tracks_folder": tracks_dir + os.sep,
        "wine_tracks_folder": wine_path(tracks_dir) + "\\",
        "programs": programs,
        "tracks": entries,
    }


def main() -> int:
    parser = argparse.ArgumentParser(description="Builds a stand-in GeneRally game folder.")
    parser.add_argument("outdir")
    parser.add_argument(
        "--exe-dir", help="folder holding the stand-in GeneRally.exe and Comp_zipper.exe"
    )
    parser.add_argument(
        "--immutable",
        action="store_true",
        help="also mark the read-only track immutable (root only)",
    )
    parser.add_argument(
        "--release",
        action="store_true",
        help="only make the folder's tracks writable and deletable again",
    )
    args = parser.parse_args()
    if args.release:
        release_folder(args.outdir)
        return 0
    manifest = build(args.outdir, args.exe_dir, args.immutable)
    text = json.dumps(manifest, indent=2)
    with open(os.path.join(manifest["folder"], "manifest.json"), "w") as f:
        f.write(text + "\n")
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
