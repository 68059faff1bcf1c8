#pragma once

// How tarvik-cli shows what it finds and does: texts for a terminal, key and value lines
// and a table for people, JSON objects for scripts.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/track_facts.h"
#include "track/version_store.h"

namespace cli {

// A text that may hold any byte, for a terminal and for grep: control characters and,
// where names are UTF-8, bytes that are not UTF-8 as \xNN, the rest as it is. Control
// characters are C0 and DEL, and where names are UTF-8 (not on Windows, whose code page
// gives those bytes letters) the C1 range too.
std::string printable(const std::string& bytes);

// The columns that printable(bytes) takes on a terminal: East Asian wide characters two,
// marks that combine with the character before them none.
std::size_t shownWidth(const std::string& bytes);

// printable(bytes), shortened in the middle with "..." to at most `width` columns.
std::string shortened(const std::string& bytes, std::size_t width);

// printable(path) in at most `width` columns: its file name and as much of the folders
// nearest to it as fits after "...", or the file name alone shortened in the middle when
// that is all there is room for.
std::string shortenedPath(const std::string& path, std::size_t width);

// 2000 as "2,000".
std::string thousands(std::size_t number);

// A JSON string in UTF-8 of a text of the system (see os::toUtf8); `exact` tells whether
// the text's bytes come back from it.
std::string jsonString(const std::string& text, bool* exact = nullptr);

// "KEY": the text, "KEY_hex": null, or the text's bytes in hexadecimal when the string
// cannot give them back; both null when the text is not known.
std::string jsonText(const std::string& key, const std::string& text, bool known = true);

std::string wordList(const std::array<std::uint16_t, RecordWordCount>& words);

// The ghost's state as the JSON names it: "matches", "other_track", "none", "damaged".
const char* ghostStateName(GhostState state);

// The seven record words that a track's bytes store, as info's JSON gives them: a list,
// or null for bytes that hold no full records block.
std::string recordsJson(const std::vector<std::uint8_t>& bytes);

// The ghost's state in the table's words: "matches", "other track", "none: not a regular file".
std::string ghostStateWords(const GhostFacts& ghost);

std::vector<std::string> infoLines(const TrackFacts& facts);
std::string infoJson(const TrackFacts& facts);
// The object of a track that could not be described: its keys all there, null.
std::string infoJsonFailure(const std::string& track, const std::string& error);

// The table of several tracks: FILE, SIZE, RECORDS and GHOST (or why the track failed).
// On a terminal of `columns` columns it fits them, shortening long names and reasons in
// the middle; elsewhere (`columns` 0) everything is whole.
struct TableLayout {
    std::size_t fileWidth = 0;
    std::size_t lastWidth = 0;  // 0: as long as it is
};
TableLayout tableLayout(const std::vector<std::string>& names, int columns);
std::string tableHeader(const TableLayout& layout);
std::string tableRow(const TableLayout& layout, const TrackFacts& facts, const std::string& name);
std::string failedRow(const TableLayout& layout, const std::string& name, const std::string& why);

// One version of a track as history shows it.
struct VersionFacts {
    Version version;
    bool intact = false;   // its bytes are those its name says
    bool isTrack = false;  // and they can be a track: `facts` holds what info shows of them
    TrackFacts facts;
};

// The table of a track's versions: VERSION (the start of each name that tells it apart
// from the others, `nameWidth` digits), KEPT, SIZE, RECORDS, THEN and FROM.
std::size_t versionNameWidth(const std::vector<Version>& versions);
std::string historyHeader(std::size_t nameWidth);
std::string historyRow(const VersionFacts& version, std::size_t nameWidth);
// The object of a track's history; `store` is the folder of its versions, `current` the
// version the track holds now.
std::string historyJson(const std::string& track, const std::string& store,
                        const std::string& current, const std::vector<VersionFacts>& versions);
std::string historyJsonFailure(const std::string& track, const std::string& error);

// A time of the store in UTC, as the JSON gives it: "2026-12-17T08:30:12Z".
std::string utcTimeText(std::int64_t seconds);

}  // namespace cli
