#include "cli/command_table.h"

#include "cli/commands.h"

namespace cli {
namespace {

const Option DryRun{"--dry-run", nullptr, &Request::dryRun,
                    nullptr,     nullptr, "show what would be written, and write nothing"};
const Option NoGhost{
    "--no-ghost", nullptr, &Request::noGhost,
    nullptr,      nullptr, "reset all seven record words, as if the track had no ghost file"};
const Option Force{"--force", nullptr, &Request::force,
                   nullptr,   nullptr, "write a ghost that belongs to another track"};
const Option Backup{"--backup",
                    nullptr,
                    &Request::backup,
                    nullptr,
                    nullptr,
                    "first keep the track as it is in a new copy TRACK.N.bak beside it\n"
                    "              (N: one more than its highest copy)"};
const Option Json{"--json", nullptr, &Request::json,
                  nullptr,  nullptr, "one JSON object per track, one per line (below)"};
const Option Quiet{"--quiet", nullptr, &Request::quiet,
                   nullptr,   nullptr, "print only the failures and the summary"};
const Option Recursive{
    "--recursive", "-r",    &Request::recursive,
    nullptr,       nullptr, "a folder means its .trk files and those of every folder below it"};
const Option FilesFrom{
    "--files-from", nullptr,
    nullptr,        &Request::filesFrom,
    "FILE",         "the tracks named in FILE as well, one a line (-: standard input)"};
const Option Null{
    "--null", "-0",    &Request::nullSeparated,
    nullptr,  nullptr, "names in FILE end in a NUL byte, not a line end (find -print0)"};

const char* const InfoKeys =
    "With --json, one JSON object per track, one per line, with the keys:\n"
    "  track             the track's path\n"
    "  track_file        the file read for it, where that is not the track itself: the\n"
    "                    game's copy in VirtualStore (Windows); null otherwise\n"
    "  track_file_why    why that file; null otherwise\n"
    "  size              its size in bytes\n"
    "  records_offset    the offset of its records block (bytes 4 to 7)\n"
    "  records           the seven record words it stores; null without a full block\n"
    "  records_state     reset, reset_keeping_ghost_words, holds_records or no_full_block\n"
    "  reset_words       the numbers (1 to 7) of the words that hold 6000\n"
    "  fingerprint       the MD5 of the bytes before the records block\n"
    "  ghost_path        the ghost file's path\n"
    "  ghost_file        the file read for it, as track_file; null otherwise\n"
    "  ghost_file_why    why that file; null otherwise\n"
    "  ghost_state       matches, other_track, none (it does not open) or damaged\n"
    "  ghost_why         for none and damaged: why; null otherwise\n"
    "  ghost_first_line  the ghost's first line; null when it does not open\n"
    "  ghost_file_size   the ghost file's size; null when it does not open\n"
    "  ghost_block_size  its size less the 34-byte header; null when it is shorter\n"
    "  error             null, or why the track could not be described (the other\n"
    "                    keys but track are then null)\n";

const char* const WriteKeys =
    "With --json, one JSON object per track, one per line, with the keys:\n"
    "  track             the track's path\n"
    "  outcome           done, would (a dry run), skipped or failed\n"
    "  message           what the text report says of the track; null when it says nothing\n"
    "  reason            why it was skipped or failed, in words; null otherwise\n"
    "  reason_code       the same as one word (below); null otherwise\n"
    "  copy              the copy that --backup made (or, in a dry run, would make)\n"
    "  copy_used         the copy that undo put back (or would)\n"
    "  size_before       the track's size in bytes before; null when there was none\n"
    "  size_after        its size after, or after the write that a dry run shows\n";

const char* const Encoding =
    "Texts are UTF-8. A path or line whose bytes are not UTF-8 comes also as KEY_hex: its\n"
    "exact bytes in hexadecimal, to give back to tarvik-cli (null for the others).\n";

}  // namespace

const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table = {
        {"info",
         {&Json, &Quiet, &Recursive, &FilesFrom, &Null},
         "show size, records, fingerprint and ghost file; several tracks as a table",
         "Shows each track's size, records offset, stored record words and whether they are\n"
         "reset, its fingerprint, and its ghost file (TRACK with .flg): its path, state, first\n"
         "line and sizes, or why it counts as none. Several tracks are shown as a table with\n"
         "the columns FILE, SIZE, RECORDS and GHOST.\n",
         InfoKeys,
         runInfo},
        {"reset",
         {&DryRun, &NoGhost, &Backup, &Json, &Quiet, &Recursive, &FilesFrom, &Null},
         "rewrite tracks with their lap records reset",
         "Rewrites each track with its lap records reset. A track whose ghost file can be\n"
         "read keeps the first two record words of the ghost, and says so; --no-ghost resets\n"
         "all seven. What follows the records block in the track is dropped. A track that\n"
         "already holds what a reset writes is left as it is (\"already reset\").\n",
         WriteKeys,
         runReset},
        {"restore-ghost",
         {&Force, &DryRun, &Backup, &Json, &Quiet, &Recursive, &FilesFrom, &Null},
         "rewrite tracks with the fast-lap ghost block of their ghost files",
         "Rewrites each track with the fast-lap ghost block of its ghost file (TRACK with\n"
         ".flg) after the track's bytes before its records block. A ghost recorded on another\n"
         "track is refused unless --force is given.\n",
         WriteKeys,
         runRestoreGhost},
        {"undo",
         {&DryRun, &Backup, &Json, &Quiet, &Recursive, &FilesFrom, &Null},
         "put back the newest copy that --backup kept, and remove that copy",
         "Puts back the track's newest copy TRACK.N.bak (the highest N) with the same safe\n"
         "write, then removes that copy, so that each undo steps one write further back.\n"
         "With --backup the track as it was before the undo becomes the newest copy, so that\n"
         "a second undo takes the first one back.\n",
         WriteKeys,
         runUndo},
    };
    return table;
}

const char* encodingHelp() { return Encoding; }

}  // namespace cli
