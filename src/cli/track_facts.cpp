#include "cli/track_facts.h"

#include <algorithm>

#include "os/byte_order.h"

namespace cli {

GhostFacts ghostFactsOf(const Text& path, const GhostReading& reading, const AppState& app) {
    GhostFacts ghost;
    ghost.path = path;
    ghost.file = app.ghostFile;
    ghost.fileWhy = app.ghostFileWhy;
    if (!reading.opened) {
        ghost.why = describeReadProblem(reading.openProblem);
        ghost.absent = reading.openProblem == os::FileProblem::NotFound;
        return ghost;
    }
    ghost.fileSize = reading.fileSize;
    if (reading.fileSize >= GhostHeaderSize) ghost.blockSize = reading.fileSize - GhostHeaderSize;
    ghost.firstLineKnown = reading.firstLineKnown;
    ghost.firstLine = reading.firstLine;
    ghost.why = reading.damage;
    if (!reading.damage.empty())
        ghost.state = GhostState::Damaged;
    else
        ghost.state = ghostMatches(app) ? GhostState::Matches : GhostState::OtherTrack;
    return ghost;
}

bool storedRecords(const AppState& app, const std::vector<std::uint8_t>& fileBytes,
                   std::array<std::uint16_t, RecordWordCount>& words) {
    const std::int64_t blockEnd = std::int64_t{app.recordsOffset} + RecordsBlockSize;
    if (app.trackSize < blockEnd || static_cast<std::int64_t>(fileBytes.size()) < blockEnd)
        return false;
    words = recordWordsAt(fileBytes.data() + app.recordsOffset);
    return true;
}

bool recordsIn(const std::vector<std::uint8_t>& bytes,
               std::array<std::uint16_t, RecordWordCount>& words) {
    if (bytes.size() < 8) return false;  // the records offset ends at byte 8
    const auto offset = static_cast<std::int32_t>(os::littleEndian(bytes.data() + 4, 4));
    if (offset <= 0 ||
        std::int64_t{offset} + RecordsBlockSize > static_cast<std::int64_t>(bytes.size()))
        return false;
    words = recordWordsAt(bytes.data() + offset);
    return true;
}

TrackFacts describeTrack(const AppState& app, const std::vector<std::uint8_t>& fileBytes,
                         const GhostFacts& ghost) {
    TrackFacts facts;
    facts.track = app.trackPath;
    facts.file = app.trackFile;
    facts.fileWhy = app.trackFileWhy;
    facts.size = app.trackSize;
    facts.recordsOffset = app.recordsOffset;
    facts.fingerprint = app.trackFingerprint;
    facts.ghost = ghost;
    facts.holdsBlock = storedRecords(app, fileBytes, facts.records);
    if (!facts.holdsBlock) return facts;

    for (int word = 0; word < RecordWordCount; ++word)
        if (facts.records[word] == ResetLapTime) facts.resetWords.push_back(word + 1);
    // A reset with a ghost keeps the ghost's first two words; the load has put into the
    // image exactly the words such a reset writes.
    const auto written = recordWordsAt(app.trackImage.get() + app.recordsOffset);
    const bool laterWordsReset =
        std::all_of(facts.records.begin() + 2, facts.records.end(),
                    [](std::uint16_t word) { return word == ResetLapTime; });
    if (facts.resetWords.size() == RecordWordCount)
        facts.recordsState = RecordsState::Reset;
    else if (laterWordsReset && ghostFound(app) && facts.records[0] == written[0] &&
             facts.records[1] == written[1])
        facts.recordsState = RecordsState::ResetKeepingGhostWords;
    else
        facts.recordsState = RecordsState::HoldsRecords;
    return facts;
}

}  // namespace cli
