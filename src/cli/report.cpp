#include "cli/report.h"

#include <algorithm>
#include <cstdio>

namespace cli {
namespace {

std::string hexByte(const char* prefix, unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%s%02x", prefix, byte);
    return text;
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
            return {"reset_keeping_ghost_words", "reset, the ghost's first two words"};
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

// One key of an info report: its text value ("-" for none) and its JSON value ("null").
struct Field {
    const char* key;
    std::string text;
    std::string json;
};

Field number(const char* key, std::int64_t value, bool known = true) {
    if (!known) return {key, "-", "null"};
    return {key, std::to_string(value), std::to_string(value)};
}

Field text(const char* key, const std::string& value, bool known = true) {
    if (!known) return {key, "-", "null"};
    return {key, printable(value), jsonString(value)};
}

std::vector<Field> fieldsOf(const TrackFacts& facts) {
    const GhostFacts& ghost = facts.ghost;
    std::vector<int> records(facts.records.begin(), facts.records.end());
    const bool ghostWhy = ghost.state == GhostState::None || ghost.state == GhostState::Damaged;
    return {
        text("track", facts.track),
        number("size", facts.size),
        number("records_offset", facts.recordsOffset),
        {"records", facts.holdsBlock ? numberList(records, " ") : "-",
         facts.holdsBlock ? "[" + numberList(records, ", ") + "]" : "null"},
        {"records_state", namesOf(facts.recordsState).key,
         jsonString(namesOf(facts.recordsState).key)},
        {"reset_words",
         !facts.holdsBlock          ? "-"
         : facts.resetWords.empty() ? "none"
                                    : numberList(facts.resetWords, " "),
         facts.holdsBlock ? "[" + numberList(facts.resetWords, ", ") + "]" : "null"},
        text("fingerprint", facts.fingerprint),
        text("ghost_path", ghost.path),
        {"ghost_state", ghostStateName(ghost.state), jsonString(ghostStateName(ghost.state))},
        text("ghost_why", ghost.why, ghostWhy),
        text("ghost_first_line", ghost.firstLine, ghost.firstLineKnown),
        number("ghost_file_size", ghost.fileSize, ghost.fileSize >= 0),
        number("ghost_block_size", ghost.blockSize, ghost.blockSize >= 0),
    };
}

std::string jsonObject(const std::vector<Field>& fields, const std::string& error) {
    std::string json = "{";
    for (const Field& field : fields) json += jsonString(field.key) + ": " + field.json + ", ";
    return json + "\"error\": " + error + "}\n";
}

}  // namespace

std::string jsonString(const std::string& bytes) {
    std::string json = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            json += std::string("\\") + c;
        else if (byte < 0x20 || byte >= 0x7f)
            json += hexByte("\\u00", byte);
        else
            json += c;
    }
    return json + "\"";
}

std::string printable(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            text += hexByte("\\x", byte);
        else
            text += c;
    }
    return text;
}

std::string wordList(const std::array<std::uint16_t, RecordWordCount>& words) {
    return numberList(std::vector<int>(words.begin(), words.end()), " ");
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

std::string ghostStateWords(const GhostFacts& ghost) {
    switch (ghost.state) {
        case GhostState::Matches:
            return "matches";
        case GhostState::OtherTrack:
            return "another track's";
        case GhostState::Damaged:
            return "damaged (" + ghost.why + ")";
        case GhostState::None:
            break;
    }
    return "none (" + ghost.why + ")";
}

std::string infoLines(const TrackFacts& facts) {
    std::string lines;
    for (const Field& field : fieldsOf(facts))
        lines += std::string(field.key) + ": " + field.text + "\n";
    return lines;
}

std::string infoTable(const std::vector<TrackFacts>& tracks) {
    struct Row {
        std::string file, size, records, ghost;
    };
    std::vector<Row> rows = {{"FILE", "SIZE", "RECORDS", "GHOST"}};
    for (const TrackFacts& facts : tracks)
        rows.push_back({printable(facts.track), std::to_string(facts.size),
                        namesOf(facts.recordsState).words, ghostStateWords(facts.ghost)});
    std::size_t fileWidth = 0, sizeWidth = 0, recordsWidth = 0;
    for (const Row& row : rows) {
        fileWidth = std::max(fileWidth, row.file.size());
        sizeWidth = std::max(sizeWidth, row.size.size());
        recordsWidth = std::max(recordsWidth, row.records.size());
    }
    std::string table;
    for (const Row& row : rows)
        table += row.file + std::string(fileWidth - row.file.size() + 2, ' ') +
                 std::string(sizeWidth - row.size.size(), ' ') + row.size + "  " + row.records +
                 std::string(recordsWidth - row.records.size() + 2, ' ') + row.ghost + "\n";
    return table;
}

std::string infoJson(const TrackFacts& facts) { return jsonObject(fieldsOf(facts), "null"); }

std::string infoJsonFailure(const std::string& track, const std::string& error) {
    std::vector<Field> fields = fieldsOf(TrackFacts{});
    for (Field& field : fields) field.json = "null";
    fields.front().json = jsonString(track);
    return jsonObject(fields, jsonString(error));
}

}  // namespace cli
