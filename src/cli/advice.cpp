#include "cli/advice.h"

namespace cli {

const std::vector<Advice>& adviceTable() {
    static const char* const Damaged =
        "get the track again from where you got it: this file is damaged or no track";
    static const char* const Disk = "check the disk (or the network share) and try again";
    static const std::vector<Advice> table = {
        // The first whose cause the text holds gives the advice: longer causes first.
        {"the track changed since it was loaded",
         "run the command again: it then acts on the track as it is now"},
        {"the file changed since it was read",
         "run the command again: it then acts on the track as it is now"},
        {"no permission to write",
         "ask the track's owner to let you write it, or copy the track into a folder of your "
         "own"},
        {"no permission to read", "ask the file's owner to let you read it"},
        {"read-only", "clear the read-only flag (Linux: chmod u+w TRACK) or copy the track"},
        {"the folder refuses new files",
         "let new files be made in the track's folder, or copy the track into a folder of "
         "your own"},
        {"the disk is full", "free some space on the disk and try again"},
        {"held by another program",
         "close the program that holds it (the game's track editor, another tarvik-cli) and "
         "try again"},
        {"too long for the file system", "give the track a shorter name"},
        {"the name is too long", "give the track a shorter name"},
        {"not a regular file", "give the path of a track file (.trk)"},
        {"not found", "check the name and the folder"},
        {"too short to be a track", Damaged},
        {"larger than a track can be", Damaged},
        {"lies outside the", Damaged},
        {"no full records block", Damaged},
        {"has no records block", Damaged},
        {"cannot be opened for reading", Disk},
        {"length cannot be read", Disk},
        {"cannot be read", Disk},
        {"an input/output error", Disk},
        {"its block is not all there", "record the ghost again, or remove the damaged file"},
        {"does not fit after records offset", "record the ghost again, or remove the damaged file"},
        {"-byte header", "record the ghost again, or remove the damaged file"},
        {"belongs to another track", "use --force to write it all the same"},
        {"no ghost file", "drive the track in the game to record a fast-lap ghost"},
        {"there is no backup copy", "only a write made with --backup can be undone"},
        {"the copy numbers are used up", "remove old copies TRACK.N.bak"},
        {"no .trk files in the folder, only folders",
         "give -r (--recursive) to take the tracks in the folders below it"},
        {"no .trk files in the folder", "give a folder that holds tracks"},
        {"the folder's name cannot be spelled in the system code page",
         "rename the folder with letters of the system's code page"},
        {"its path cannot be spelled in the system code page",
         "rename the track and its folders with letters of the system's code page"},
        {"cannot be spelled in the system code page",
         "rename the track with letters of the system's code page"},
    };
    return table;
}

std::string adviceFor(const std::string& cause) {
    for (const Advice& entry : adviceTable())
        if (cause.find(entry.cause) != std::string::npos) return entry.advice;
    return "";
}

std::string because(const std::string& cause) {
    const std::string advice = adviceFor(cause);
    return advice.empty() ? cause : cause + ": " + advice;
}

}  // namespace cli
