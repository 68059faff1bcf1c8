#include "cli/report.h"

#include <algorithm>
#include <cstdio>

#include "os/console.h"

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

// One character of a text as a terminal shows it: its bytes, or their escapes.
struct Shown {
    std::size_t at;
    std::size_t length;
    bool control;
    std::size_t width() const { return control ? 4 * length : 1; }
};

std::vector<Shown> shownCharacters(const std::string& bytes) {
    std::vector<Shown> shown;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        std::size_t length = NamesInCodePage ? 1 : os::utf8Sequence(bytes, at);
        bool control = byte < 0x20 || byte == 0x7f;
        if (length == 0) {
            // A byte that is not UTF-8: a terminal shows one replacement character, or
            // takes one from the C1 range as a control.
            length = 1;
            control = byte >= 0x80 && byte <= 0x9f;
        } else if (length == 2) {
            control = byte == 0xc2 && static_cast<unsigned char>(bytes[at + 1]) <= 0x9f;
        }
        shown.push_back({at, length, control});
        at += length;
    }
    return shown;
}

std::string joined(const std::string& bytes, std::vector<Shown>::const_iterator begin,
                   std::vector<Shown>::const_iterator end) {
    std::string text;
    for (auto it = begin; it != end; ++it) {
        if (!it->control) {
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
    const std::string file = shortened(name, layout.fileWidth);
    return padded(file, layout.fileWidth + Gap) +
           std::string(SizeWidth > size.size() ? SizeWidth - size.size() : 0, ' ') + size +
           std::string(Gap, ' ') + padded(records, RecordsWidth + Gap) +
           (layout.lastWidth > 0 ? shortened(last, layout.lastWidth) : printable(last));
}

}  // namespace

std::string printable(const std::string& bytes) {
    const auto shown = shownCharacters(bytes);
    return joined(bytes, shown.begin(), shown.end());
}

std::size_t shownWidth(const std::string& bytes) {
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

}  // namespace cli
