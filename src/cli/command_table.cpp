#include "cli/command_table.h"

#include "cli/commands.h"

namespace cli {
namespace {

const Option DryRun{"--dry-run", nullptr, &Request::dryRun,
                    nullptr,     nullptr, "show what would be written, and write nothing",
                    nullptr};
const Option NoGhost{
    "--no-ghost", nullptr, &Request::noGhost,
    nullptr,      nullptr, "reset all seven record words, as if the track had no ghost file",
    nullptr};
const Option Force{"--force", nullptr, &Request::force,
                   nullptr,   nullptr, "write a ghost that belongs to another track",
                   nullptr};
const Option Backup{"--backup",
                    nullptr,
                    &Request::backup,
                    nullptr,
                    nullptr,
                    "first keep the track as it is in a new copy TRACK.N.bak beside it\n"
                    "              (N: one more than its highest copy)",
                    nullptr};
const Option Json{"--json", nullptr, &Request::json,
                  nullptr,  nullptr, "one JSON object per track, one per line (below)",
                  nullptr};
const Option DryRunOfStore{"--dry-run", nullptr, &Request::dryRun,
                           nullptr,     nullptr, "name what would be removed, and remove nothing",
                           nullptr};
const Option JsonOfStore{
    "--json", nullptr, &Request::json, nullptr, nullptr, "one JSON object (below)", nullptr};
const Option Quiet{"--quiet", nullptr, &Request::quiet,
                   nullptr,   nullptr, "print only the failures and the summary",
                   nullptr};
const Option Recursive{
    "--recursive", "-r",    &Request::recursive,
    nullptr,       nullptr, "a folder means its .trk files and those of every folder below it",
    nullptr};
const Option FilesFrom{
    "--files-from", nullptr,
    nullptr,        &Request::filesFrom,
    "FILE",         "the tracks named in FILE as well, one a line (-: standard input)",
    nullptr};
const Option Null{
    "--null", "-0",    &Request::nullSeparated,
    nullptr,  nullptr, "names in FILE end in a NUL byte, not a line end (find -print0)",
    nullptr};

// What --to takes: the start of a version's name, or a word for one.
const char* versionProblem(const std::string& value) {
    if (value == "newest" || value == "first") return nullptr;
    if (value.size() >= 4 && value.size() <= 16 &&
        value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        return nullptr;
    return "give 4 to 16 hex digits of a version's name (tarvik-cli history TRACK), newest or "
           "first";
}

const Option To{"--to",
                nullptr,
                nullptr,
                &Request::to,
                "VERSION",
                "the version to put back: the start of its name as history shows it,\n"
                "              newest or first",
                versionProblem};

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
    "  version_used      the version that restore put back (or would), 16 hex digits\n"
    "  size_before       the track's size in bytes before; null when there was none\n"
    "  size_after        its size after, or after the write that a dry run shows\n"
    "  ghost_state       reset and restore-ghost: the ghost file as info names it (matches,\n"
    "                    other_track, none or damaged); null where no ghost was read\n"
    "                    (--no-ghost, a track that does not load, undo, restore)\n"
    "  records_before    the seven record words the track stored before, as info shows\n"
    "                    them; null without a full records block\n"
    "  records_after     those it stores after the write (or would, in a dry run); the same\n"
    "                    as before when nothing was written\n";

const char* const HistoryKeys =
    "With --json, one JSON object per track, one per line, with the keys:\n"
    "  track             the track's path\n"
    "  store             the folder of its versions in the store; null when none is kept\n"
    "  current_version   the version the track holds now; null for none of them\n"
    "  versions          its versions, newest first, each an object with the keys:\n"
    "    version         its name, 16 hex digits\n"
    "    kept            when it was kept, local time (2026-12-17 09:30:12); null when\n"
    "                    the store's log does not tell\n"
    "    kept_utc        the same in UTC (2026-12-17T08:30:12Z); null likewise\n"
    "    size            its size in bytes\n"
    "    records_state   as info's: reset, reset_keeping_ghost_words (with the ghost\n"
    "                    there now), holds_records or no_full_block; null for no track\n"
    "    records         the seven record words it stores; null without a full block\n"
    "    then            what the tool did next: reset, ghost, undo, restore or\n"
    "                    recovered; null when the log does not tell\n"
    "    from            where that came from: window, F5, tarvik-cli or a write cut\n"
    "                    short; null likewise\n"
    "    error           null, or why it cannot be put back\n"
    "  error             null, or why the track's versions could not be listed\n";

const char* const PruneKeys =
    "With --json, one JSON object with the keys:\n"
    "  store             the store's folder\n"
    "  outcome           done, would (a dry run) or failed\n"
    "  tracks            how many tracks it keeps versions of\n"
    "  versions          how many versions it held\n"
    "  bytes_before      their size in bytes\n"
    "  versions_removed  how many went (or would go)\n"
    "  bytes_after       the store's size after\n"
    "  limit_bytes       its bound, 268435456 (256 MB)\n"
    "  over_limit        true when the versions that the rules keep weigh more than it\n"
    "  error             null, or why the store could not be read\n";

const char* const Encoding =
    "Texts are UTF-8. A path or line whose bytes are not UTF-8 comes also as KEY_hex: its\n"
    "exact bytes in hexadecimal, to give back to tarvik-cli (null for the others).\n";

}  // namespace

const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table = {
        {"info",
         {&Json, &Quiet, &Recursive, &FilesFrom, &Null},
         nullptr,
         true,
         false,
         false,
         "show size, records, fingerprint and ghost file; several tracks as a table",
         "Shows each track's size, records offset, stored record words and whether they are\n"
         "reset, its fingerprint, and its ghost file (TRACK with .flg): its path, state, first\n"
         "line and sizes, or why it counts as none. Several tracks are shown as a table with\n"
         "the columns FILE, SIZE, RECORDS and GHOST.\n",
         InfoKeys,
         runInfo},
        {"reset",
         {&DryRun, &NoGhost, &Backup, &Json, &Quiet, &Recursive, &FilesFrom, &Null},
         nullptr,
         true,
         true,
         true,
         "rewrite tracks with their lap records reset",
         "Rewrites each track with its lap records reset. A track whose ghost file can be\n"
         "read keeps the first two record words of the ghost, and says so; --no-ghost resets\n"
         "all seven. What follows the records block in the track is dropped. A track that\n"
         "already holds what a reset writes is left as it is (\"already reset\").\n",
         WriteKeys,
         runReset},
        {"restore-ghost",
         {&Force, &DryRun, &Backup, &Json, &Quiet, &Recursive, &FilesFrom, &Null},
         nullptr,
         true,
         true,
         true,
         "rewrite tracks with the fast-lap ghost block of their ghost files",
         "Rewrites each track with the fast-lap ghost block of its ghost file (TRACK with\n"
         ".flg) after the track's bytes before its records block. A ghost recorded on another\n"
         "track is refused unless --force is given.\n",
         WriteKeys,
         runRestoreGhost},
        {"undo",
         {&DryRun, &Backup, &Json, &Quiet, &Recursive, &FilesFrom, &Null},
         nullptr,
         true,
         true,
         true,
         "put back the newest copy that --backup kept, and remove that copy",
         "Puts back the track's newest copy TRACK.N.bak (the highest N) with the same safe\n"
         "write, then removes that copy, so that each undo steps one write further back.\n"
         "With --backup the track as it was before the undo becomes the newest copy, so that\n"
         "a second undo takes the first one back. A track without a copy can still go back:\n"
         "restore puts back the versions that every write keeps.\n",
         WriteKeys,
         runUndo},
        {"history",
         {&Json, &Quiet, &Recursive, &FilesFrom, &Null},
         nullptr,
         true,
         false,
         false,
         "list the versions kept of each track, newest first",
         "Before every write of the tool (the window, F5 and tarvik-cli alike) the track as it\n"
         "is is kept as a version in the player's store: %LOCALAPPDATA%\\Tarvik\\versions on\n"
         "Windows, $XDG_STATE_HOME/tarvik/versions (~/.local/state/tarvik/versions) on Linux,\n"
         "for this tarvik-cli and for tarvik.exe and tarvik-cli.exe under Wine alike: one\n"
         "history of each track, however it is spelled (/home/p/..., Z:\\home\\p\\..., or C:\\\n"
         "of the Wine prefix). Only the player may read it.\n"
         "\n"
         "Lists each track's versions, newest first, in a table: VERSION, the start of the\n"
         "version's name that tells it apart (restore --to takes it), KEPT, when it was kept\n"
         "(local time), SIZE, RECORDS, its record words as info shows them, THEN, what the\n"
         "tool did to the track next (reset, ghost, undo, restore, or recovered: a write cut\n"
         "short), and FROM, where that came from (window, F5, tarvik-cli). A version whose\n"
         "line in the store's log was lost (a crash) shows - there.\n",
         HistoryKeys,
         runHistory},
        {"restore",
         {&To, &DryRun, &Json, &Quiet, &Recursive, &FilesFrom, &Null},
         &To,
         true,
         true,
         true,
         "put back a version of each track that the store keeps",
         "Puts back the version VERSION of each track with the same safe write as the other\n"
         "commands. The track as it is becomes a version first, so that another restore can\n"
         "take it back. VERSION is the start of a version's name as history shows it (4 to\n"
         "16 hex digits, as many as name one version of the track), newest (the newest\n"
         "version that differs from the track as it is: the track before the tool's last\n"
         "write) or first (the first version kept: the track before the tool's first write).\n"
         "The versions are those that history lists.\n",
         WriteKeys,
         runRestore},
        {"prune",
         {&DryRunOfStore, &JsonOfStore},
         nullptr,
         false,
         false,
         true,
         "keep the store of versions within its bounds",
         "The store of versions (see history) keeps at least the last 50 versions of each\n"
         "track, the newest of each of the last 30 days and the first one ever; beyond 256 MB\n"
         "the oldest of the others go, never the newest of a track. prune removes them and\n"
         "tells what the store holds; each call of tarvik-cli that wrote a track does the same\n"
         "at its end, and the window at its start.\n",
         PruneKeys,
         runPrune},
    };
    return table;
}

const char* encodingHelp() { return Encoding; }

}  // namespace cli
