#include "cli/report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "os/console.h"
#include "os/path_parts.h"
#include "os/user_folders.h"

namespace cli {
namespace {

#ifdef _WIN32
constexpr bool NamesInCodePage = true;
#else
constexpr bool NamesInCodePage = false;
#endif

std::string hexByte(const char* prefix, unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%s%02x", prefix, byte);
    return text;
}

// Characters that a terminal shows in two columns (East Asian Wide and Fullwidth: the
// scripts of China, Japan and Korea, their punctuation and forms, and emoji), and those
// it shows in none (marks that combine with the character before them, and joiners).
struct Range {
    char32_t first;
    char32_t last;
};
constexpr Range Wide[] = {
    {0x1100, 0x115f},   {0x231a, 0x231b},   {0x2329, 0x232a},   {0x23e9, 0x23ec},
    {0x23f0, 0x23f0},   {0x23f3, 0x23f3},   {0x25fd, 0x25fe},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267f, 0x267f},   {0x2693, 0x2693},   {0x26a1, 0x26a1},
    {0x26aa, 0x26ab},   {0x26bd, 0x26be},   {0x26c4, 0x26c5},   {0x26ce, 0x26ce},
    {0x26d4, 0x26d4},   {0x26ea, 0x26ea},   {0x26f2, 0x26f3},   {0x26f5, 0x26f5},
    {0x26fa, 0x26fa},   {0x26fd, 0x26fd},   {0x2705, 0x2705},   {0x270a, 0x270b},
    {0x2728, 0x2728},   {0x274c, 0x274c},   {0x274e, 0x274e},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27b0, 0x27b0},   {0x27bf, 0x27bf},
    {0x2b1b, 0x2b1c},   {0x2b50, 0x2b50},   {0x2b55, 0x2b55},   {0x2e80, 0x303e},
    {0x3041, 0x33ff},   {0x3400, 0x4dbf},   {0x4e00, 0x9fff},   {0xa000, 0xa4cf},
    {0xa960, 0xa97f},   {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe10, 0xfe19},
    {0xfe30, 0xfe6f},   {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x16fe0, 0x16fe4},
    {0x17000, 0x18cd5}, {0x1b000, 0x1b2ff}, {0x1f004, 0x1f004}, {0x1f0cf, 0x1f0cf},
    {0x1f18e, 0x1f18e}, {0x1f191, 0x1f19a}, {0x1f200, 0x1f251}, {0x1f300, 0x1f64f},
    {0x1f680, 0x1f6ff}, {0x1f7e0, 0x1f7eb}, {0x1f90c, 0x1f9ff}, {0x1fa70, 0x1faff},
    {0x20000, 0x2fffd}, {0x30000, 0x3fffd},
};
constexpr Range Combining[] = {
    {0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd}, {0x0610, 0x061a},
    {0x064b, 0x065f}, {0x0e31, 0x0e31}, {0x0e34, 0x0e3a}, {0x0e47, 0x0e4e},
    {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff}, {0x200b, 0x200f}, {0x20d0, 0x20ff},
    {0x302a, 0x302d}, {0x3099, 0x309a}, {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f},
};

template <std::size_t N>
bool within(const Range (&ranges)[N], char32_t point) {
    const Range* end = ranges + N;
    const Range* found = std::lower_bound(
        ranges, end, point, [](const Range& range, char32_t p) { return range.last < p; });
    return found != end && found->first <= point;
}

char32_t codePoint(const std::string& bytes, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    if (length == 1) return byte(0);
    char32_t point = byte(0) & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) point = point << 6 | (byte(i) & 0x3f);
    return point;
}

std::size_t columnsOf(char32_t point) {
    if (within(Combining, point)) return 0;
    return within(Wide, point) ? 2 : 1;
}

// One character of a text as a terminal shows it: its bytes, with the marks that combine
// with it, or the escapes of bytes that would reach the terminal as controls or as no
// character at all.
struct Shown {
    std::size_t at;
    std::size_t length;
    bool escaped;
    std::size_t columns;
    std::size_t width() const { return escaped ? 4 * length : columns; }
};

std::vector<Shown> shownCharacters(const std::string& bytes) {
    std::vector<Shown> shown;
    shown.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (NamesInCodePage) {
            shown.push_back({at, 1, byte < 0x20 || byte == 0x7f, 1});
            ++at;
            continue;
        }
        const std::size_t length = os::utf8Sequence(bytes, at);
        if (length == 0) {
            // A byte that is not UTF-8 is no character: a terminal would show a replacement
            // character, or take it as a control, and grep a text holding it as binary.
            shown.push_back({at, 1, true, 0});
            ++at;
            continue;
        }
        const char32_t point = codePoint(bytes, at, length);
        const bool control = point < 0x20 || (point >= 0x7f && point <= 0x9f);
        const std::size_t columns = control ? 0 : columnsOf(point);
        if (columns == 0 && !control && !shown.empty() && !shown.back().escaped)
            shown.back().length += length;
        else
            shown.push_back({at, length, control, columns});
        at += length;
    }
    return shown;
}

std::string joined(const std::string& bytes, std::vector<Shown>::const_iterator begin,
                   std::vector<Shown>::const_iterator end) {
    std::string text;
    for (auto it = begin; it != end; ++it) {
        if (!it->escaped) {
            text.append(bytes, it->at, it->length);
            continue;
        }
        for (std::size_t i = it->at; i < it->at + it->length; ++i)
            text += hexByte("\\x", static_cast<unsigned char>(bytes[i]));
    }
    return text;
}

std::string padded(const std::string& bytes, std::size_t width) {
    const std::size_t used = shownWidth(bytes);
    return bytes + std::string(width > used ? width - used : 0, ' ');
}

// A records state as the keys name it and as the table says it.
struct StateNames {
    const char* key;
    const char* words;
};

StateNames namesOf(RecordsState state) {
    switch (state) {
        case RecordsState::Reset:
            return {"reset", "reset"};
        case RecordsState::ResetKeepingGhostWords:
            return {"reset_keeping_ghost_words", "reset+ghost"};
        case RecordsState::HoldsRecords:
            return {"holds_records", "holds records"};
        case RecordsState::NoFullBlock:
            break;
    }
    return {"no_full_block", "no full block"};
}

std::string numberList(const std::vector<int>& numbers, const char* separator) {
    std::string text;
    for (int number : numbers) text += (text.empty() ? "" : separator) + std::to_string(number);
    return text;
}

// One key of an info report: its text value ("-" for none) and its JSON, the key with its
// value, and for texts the second key of their bytes.
struct Field {
    std::string key;
    std::string text;
    std::string json;
    bool bytes = false;  // a text of the system, with a second key for its bytes
};

std::string jsonPair(const std::string& key, const std::string& value) {
    return jsonString(key) + ": " + value;
}

Field number(const char* key, std::int64_t value, bool known = true) {
    if (!known) return {key, "-", jsonPair(key, "null")};
    return {key, std::to_string(value), jsonPair(key, std::to_string(value))};
}

Field text(const char* key, const std::string& value, bool known = true) {
    return {key, known ? printable(value) : "-", jsonText(key, value, known), true};
}

Field words(const char* key, const std::string& value, bool known = true) {
    return {key, known ? value : "-", jsonPair(key, known ? jsonString(value) : "null")};
}

std::vector<Field> fieldsOf(const TrackFacts& facts) {
    const GhostFacts& ghost = facts.ghost;
    std::vector<int> records(facts.records.begin(), facts.records.end());
    const bool ghostWhy = ghost.state == GhostState::None || ghost.state == GhostState::Damaged;
    return {
        text("track", facts.track),
        text("track_file", facts.file, !facts.file.empty()),
        words("track_file_why", facts.fileWhy, !facts.file.empty()),
        number("size", facts.size),
        number("records_offset", facts.recordsOffset),
        {"records", facts.holdsBlock ? numberList(records, " ") : "-",
         jsonPair("records", facts.holdsBlock ? "[" + numberList(records, ", ") + "]" : "null")},
        words("records_state", namesOf(facts.recordsState).key),
        {"reset_words",
         !facts.holdsBlock          ? "-"
         : facts.resetWords.empty() ? "none"
                                    : numberList(facts.resetWords, " "),
         jsonPair("reset_words",
                  facts.holdsBlock ? "[" + numberList(facts.resetWords, ", ") + "]" : "null")},
        words("fingerprint", facts.fingerprint),
        text("ghost_path", ghost.path),
        text("ghost_file", ghost.file, !ghost.file.empty()),
        words("ghost_file_why", ghost.fileWhy, !ghost.file.empty()),
        words("ghost_state", ghostStateName(ghost.state)),
        words("ghost_why", ghost.why, ghostWhy),
        text("ghost_first_line", ghost.firstLine, ghost.firstLineKnown),
        number("ghost_file_size", ghost.fileSize, ghost.fileSize >= 0),
        number("ghost_block_size", ghost.blockSize, ghost.blockSize >= 0),
    };
}

std::string jsonObject(const std::vector<Field>& fields, const std::string& error) {
    std::string json = "{";
    for (const Field& field : fields) json += field.json + ", ";
    return json + jsonPair("error", error) + "}";
}

constexpr std::size_t Gap = 2;
constexpr std::size_t SizeWidth = 7;      // 1000000, the largest track
constexpr std::size_t RecordsWidth = 13;  // "holds records", "no full block"
constexpr std::size_t LeastLastWidth = 14;
constexpr std::size_t LeastFileWidth = 10;

std::string row(const TableLayout& layout, const std::string& name, const std::string& size,
                const std::string& records, const std::string& last) {
    const std::string file = shortenedPath(name, layout.fileWidth);
    return padded(file, layout.fileWidth + Gap) +
           std::string(SizeWidth > size.size() ? SizeWidth - size.size() : 0, ' ') + size +
           std::string(Gap, ' ') + padded(records, RecordsWidth + Gap) +
           (layout.lastWidth > 0 ? shortened(last, layout.lastWidth) : printable(last));
}

// Most lines are plain ASCII, which a terminal shows as it is, a column a byte.
bool plainAscii(const std::string& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

const char* ghostStateName(GhostState state) {
    switch (state) {
        case GhostState::Matches:
            return "matches";
        case GhostState::OtherTrack:
            return "other_track";
        case GhostState::Damaged:
            return "damaged";
        case GhostState::None:
            break;
    }
    return "none";
}

std::string recordsJson(const std::vector<std::uint8_t>& bytes) {
    std::array<std::uint16_t, RecordWordCount> words{};
    if (!recordsIn(bytes, words)) return "null";
    return "[" + numberList(std::vector<int>(words.begin(), words.end()), ", ") + "]";
}

std::string printable(const std::string& bytes) {
    if (plainAscii(bytes)) return bytes;
    const auto shown = shownCharacters(bytes);
    return joined(bytes, shown.begin(), shown.end());
}

std::size_t shownWidth(const std::string& bytes) {
    if (plainAscii(bytes)) return bytes.size();
    std::size_t width = 0;
    for (const Shown& character : shownCharacters(bytes)) width += character.width();
    return width;
}

std::string shortened(const std::string& bytes, std::size_t width) {
    const auto shown = shownCharacters(bytes);
    std::size_t total = 0;
    for (const Shown& character : shown) total += character.width();
    if (total <= width) return joined(bytes, shown.begin(), shown.end());
    const std::string gap = "...";
    const std::size_t room = width > gap.size() ? width - gap.size() : 0;
    // The end of a name tells tracks apart as often as its start: half of the room each.
    auto head = shown.begin();
    for (std::size_t used = 0; head != shown.end() && used + head->width() <= (room + 1) / 2;
         ++head)
        used += head->width();
    auto tail = shown.end();
    for (std::size_t used = 0; tail != head && used + (tail - 1)->width() <= room / 2; --tail)
        used += (tail - 1)->width();
    return joined(bytes, shown.begin(), head) + gap + joined(bytes, tail, shown.end());
}

std::string shortenedPath(const std::string& bytes, std::size_t width) {
    const auto shown = shownCharacters(bytes);
    std::size_t total = 0;
    for (const Shown& character : shown) total += character.width();
    if (total <= width) return joined(bytes, shown.begin(), shown.end());
    const std::size_t nameAt = os::fileNameStart(bytes, NamesInCodePage ? "\\/" : "/");
    auto name = shown.begin();
    while (name != shown.end() && name->at < nameAt) ++name;
    std::size_t nameWidth = 0;
    for (auto it = name; it != shown.end(); ++it) nameWidth += it->width();
    const std::string gap = "...";
    if (nameAt == 0 || nameWidth + gap.size() > width)
        return shortened(bytes.substr(nameAt), width);
    // The folders nearest to the file tell rows apart; those the operand began with do not.
    auto tail = shown.end();
    for (std::size_t used = 0;
         tail != shown.begin() && used + (tail - 1)->width() <= width - gap.size(); --tail)
        used += (tail - 1)->width();
    return gap + joined(bytes, tail, shown.end());
}

std::string thousands(std::size_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string jsonString(const std::string& text, bool* exact) {
    bool same = true;
    const std::string utf8 = os::toUtf8(text, same);
    if (exact != nullptr) *exact = same;
    std::string json = "\"";
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        const bool c1 = byte == 0xc2 && at + 1 < utf8.size() &&
                        static_cast<unsigned char>(utf8[at + 1]) <= 0x9f;
        if (utf8[at] == '"' || utf8[at] == '\\') {
            json += std::string("\\") + utf8[at];
        } else if (byte < 0x20 || byte == 0x7f) {
            json += hexByte("\\u00", byte);
        } else if (c1) {
            // Controls of a terminal too, so they go escaped like those below 0x20.
            json += hexByte("\\u00", static_cast<unsigned char>(utf8[++at]));
        } else {
            json += utf8[at];
        }
    }
    return json + "\"";
}

std::string jsonText(const std::string& key, const std::string& text, bool known) {
    const std::string hexKey = key + "_hex";
    if (!known) return jsonPair(key, "null") + ", " + jsonPair(hexKey, "null");
    bool exact = true;
    const std::string value = jsonString(text, &exact);
    std::string hex;
    for (const char c : text) hex += hexByte("", static_cast<unsigned char>(c));
    return jsonPair(key, value) + ", " + jsonPair(hexKey, exact ? "null" : "\"" + hex + "\"");
}

std::string wordList(const std::array<std::uint16_t, RecordWordCount>& words) {
    return numberList(std::vector<int>(words.begin(), words.end()), " ");
}

std::string ghostStateWords(const GhostFacts& ghost) {
    switch (ghost.state) {
        case GhostState::Matches:
            return "matches";
        case GhostState::OtherTrack:
            return "other track";
        case GhostState::Damaged:
            return "damaged: " + ghost.why;
        case GhostState::None:
            break;
    }
    return ghost.absent ? "none" : "none: " + ghost.why;
}

std::vector<std::string> infoLines(const TrackFacts& facts) {
    std::vector<std::string> lines;
    for (const Field& field : fieldsOf(facts)) lines.push_back(field.key + ": " + field.text);
    return lines;
}

std::string infoJson(const TrackFacts& facts) { return jsonObject(fieldsOf(facts), "null"); }

std::string infoJsonFailure(const std::string& track, const std::string& error) {
    std::vector<Field> fields = fieldsOf(TrackFacts{});
    for (Field& field : fields)
        field.json = field.bytes ? jsonText(field.key, "", false) : jsonPair(field.key, "null");
    fields.front().json = jsonText("track", track);
    return jsonObject(fields, jsonString(error));
}

TableLayout tableLayout(const std::vector<std::string>& names, int columns) {
    std::size_t widest = std::string("FILE").size();
    for (const std::string& name : names) widest = std::max(widest, shownWidth(name));
    if (columns <= 0) return {widest, 0};
    const std::size_t fixed = Gap + SizeWidth + Gap + RecordsWidth + Gap;
    const std::size_t room = static_cast<std::size_t>(columns);
    const std::size_t fileRoom = room > fixed + LeastLastWidth ? room - fixed - LeastLastWidth : 0;
    const std::size_t fileWidth = std::min(widest, std::max(LeastFileWidth, fileRoom));
    const std::size_t lastWidth = room > fixed + fileWidth
                                      ? std::max(LeastLastWidth, room - fixed - fileWidth)
                                      : LeastLastWidth;
    return {fileWidth, lastWidth};
}

std::string tableHeader(const TableLayout& layout) {
    return row(layout, "FILE", "SIZE", "RECORDS", "GHOST");
}

std::string tableRow(const TableLayout& layout, const TrackFacts& facts, const std::string& name) {
    return row(layout, name, std::to_string(facts.size), namesOf(facts.recordsState).words,
               ghostStateWords(facts.ghost));
}

std::string failedRow(const TableLayout& layout, const std::string& name, const std::string& why) {
    return row(layout, name, "-", "-", "failed: " + why);
}

namespace {

constexpr std::size_t LeastNameWidth = 8;
constexpr std::size_t KeptWidth = 19;  // "2026-12-17 09:30:12"
constexpr std::size_t ThenWidth = 9;   // "recovered"

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

std::string historyLine(const std::string& name, std::size_t nameWidth, const std::string& kept,
                        const std::string& size, const std::string& records,
                        const std::string& then, const std::string& from) {
    return padded(name, std::max(nameWidth, std::string("VERSION").size()) + Gap) +
           padded(kept, KeptWidth + Gap) +
           std::string(SizeWidth > size.size() ? SizeWidth - size.size() : 0, ' ') + size +
           std::string(Gap, ' ') + padded(records, RecordsWidth + Gap) +
           padded(then, ThenWidth + Gap) + from;
}

std::string versionRecords(const VersionFacts& version) {
    if (!version.intact) return "damaged";
    if (!version.isTrack) return "not a track";
    return namesOf(version.facts.recordsState).words;
}

std::string textOrNull(const std::string& text) { return text.empty() ? "null" : jsonString(text); }

std::string versionJson(const VersionFacts& version) {
    const Version& kept = version.version;
    const TrackFacts& facts = version.facts;
    std::vector<int> records(facts.records.begin(), facts.records.end());
    const bool known = kept.time != 0;
    return "{" + jsonPair("version", jsonString(kept.hash)) + ", " +
           jsonPair("kept", known ? jsonString(os::localTimeText(kept.time)) : "null") + ", " +
           jsonPair("kept_utc", known ? jsonString(utcTimeText(kept.time)) : "null") + ", " +
           jsonPair("size", std::to_string(kept.size)) + ", " +
           jsonPair("records_state",
                    version.isTrack ? jsonString(namesOf(facts.recordsState).key) : "null") +
           ", " +
           jsonPair("records", version.isTrack && facts.holdsBlock
                                   ? "[" + numberList(records, ", ") + "]"
                                   : "null") +
           ", " + jsonPair("then", textOrNull(kept.action)) + ", " +
           jsonPair("from", textOrNull(kept.origin)) + ", " +
           jsonPair("error",
                    version.intact ? "null" : jsonString("its bytes are not those its name says")) +
           "}";
}

}  // namespace

std::size_t versionNameWidth(const std::vector<Version>& versions) {
    std::vector<std::string> names;
    for (const Version& version : versions) names.push_back(version.hash);
    std::sort(names.begin(), names.end());
    std::size_t width = LeastNameWidth;
    for (std::size_t i = 1; i < names.size(); ++i) {
        const auto differ =
            std::mismatch(names[i - 1].begin(), names[i - 1].end(), names[i].begin());
        width = std::max(width, static_cast<std::size_t>(differ.first - names[i - 1].begin()) + 1);
    }
    return std::min<std::size_t>(width, 16);
}

std::string historyHeader(std::size_t nameWidth) {
    return historyLine("VERSION", nameWidth, "KEPT", "SIZE", "RECORDS", "THEN", "FROM");
}

std::string historyRow(const VersionFacts& version, std::size_t nameWidth) {
    const Version& kept = version.version;
    return historyLine(kept.hash.substr(0, nameWidth), nameWidth,
                       kept.time != 0 ? os::localTimeText(kept.time) : "-",
                       std::to_string(kept.size), versionRecords(version), orDash(kept.action),
                       orDash(kept.origin));
}

std::string historyJson(const std::string& track, const std::string& store,
                        const std::string& current, const std::vector<VersionFacts>& versions) {
    std::string list;
    for (const VersionFacts& version : versions)
        list += (list.empty() ? "" : ", ") + versionJson(version);
    return "{" + jsonText("track", track) + ", " + jsonText("store", store, !store.empty()) + ", " +
           jsonPair("current_version", textOrNull(current)) + ", " +
           jsonPair("versions", "[" + list + "]") + ", " + jsonPair("error", "null") + "}";
}

std::string historyJsonFailure(const std::string& track, const std::string& error) {
    return "{" + jsonText("track", track) + ", " + jsonText("store", "", false) + ", " +
           jsonPair("current_version", "null") + ", " + jsonPair("versions", "null") + ", " +
           jsonPair("error", jsonString(error)) + "}";
}

std::string utcTimeText(std::int64_t seconds) {
    const std::time_t moment = static_cast<std::time_t>(seconds);
    const std::tm* utc = std::gmtime(&moment);
    char text[32];
    if (utc == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc) == 0)
        return "";
    return text;
}

}  // namespace cli
