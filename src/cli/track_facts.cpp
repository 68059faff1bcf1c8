#include "cli/track_facts.h"

#include <algorithm>

#include "os/file_access.h"
#include "track/ghost_file.h"

namespace cli {

GhostFacts inspectGhost(const Text& path, std::int32_t recordsOffset,
                        const Text& trackFingerprint) {
    GhostFacts ghost;
    ghost.path = path;
    os::FileProblem problem = os::FileProblem::None;
    os::FileHandle file(os::openForReading(path, &problem));
    if (!file) {
        ghost.why = describeReadProblem(problem);
        ghost.absent = problem == os::FileProblem::NotFound;
        return ghost;
    }
    ghost.state = GhostState::Damaged;
    const std::int64_t length = os::fileLength(file.get());
    if (length < 0) {
        ghost.why = "its length cannot be read";
        return ghost;
    }
    ghost.fileSize = length;
    if (length >= GhostHeaderSize) ghost.blockSize = length - GhostHeaderSize;

    // A ghost that can serve is read whole; of a longer one, enough to show its first line.
    const std::int64_t wanted =
        std::min<std::int64_t>(length, std::int64_t{TrackImageCapacity} + GhostHeaderSize);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
    if (os::readBytes(file.get(), bytes.data(), wanted) != wanted) {
        ghost.why = "the file cannot be read";
        return ghost;
    }
    std::size_t blockStart = 0;
    ghost.firstLine = readLine(bytes.data(), bytes.size(), blockStart);
    ghost.firstLineKnown = wanted == length || blockStart < bytes.size();

    ghost.why = ghostLengthProblem(length, recordsOffset);
    if (ghost.why.empty()) ghost.why = ghostLineProblem(blockStart);
    if (!ghost.why.empty()) return ghost;
    ghost.state = !trackFingerprint.empty() && ghost.firstLine == trackFingerprint
                      ? GhostState::Matches
                      : GhostState::OtherTrack;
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

TrackFacts describeTrack(const AppState& app, const std::vector<std::uint8_t>& fileBytes) {
    TrackFacts facts;
    facts.track = app.trackPath;
    facts.size = app.trackSize;
    facts.recordsOffset = app.recordsOffset;
    facts.fingerprint = app.trackFingerprint;
    facts.ghost =
        inspectGhost(deriveGhostPath(app.trackPath), app.recordsOffset, app.trackFingerprint);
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
