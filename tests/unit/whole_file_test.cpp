#include <gtest/gtest.h>

#include "fixtures.h"
#include "os/file_access.h"

namespace {

struct WholeCase {
    const char* name;
    std::int64_t fileSize;  // -1: no file there; -2: a folder
    std::int64_t limit;
    bool whole;
    bool opened;
    os::FileProblem openProblem;
};

const WholeCase wholeCases[] = {
    {"a file under the limit", 3000, 1000000, true, true, os::FileProblem::None},
    {"a file of exactly the limit", 3000, 3000, true, true, os::FileProblem::None},
    {"an empty file", 0, 1000000, true, true, os::FileProblem::None},
    {"a file over the limit", 3001, 3000, false, true, os::FileProblem::None},
    {"no file", -1, 1000000, false, false, os::FileProblem::NotFound},
    {"a folder", -2, 1000000, false, false, os::FileProblem::NotRegularFile},
};

TEST(ReadWholeFile, ReadsAllOrTellsWhyNot) {
    for (const WholeCase& c : wholeCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.file("t.trk");
        const Bytes content =
            c.fileSize >= 0 ? makeTrack(8, static_cast<std::size_t>(c.fileSize)) : Bytes();
        if (c.fileSize >= 0) writeFile(path, content);
        if (c.fileSize == -2) std::filesystem::create_directory(path);

        Bytes bytes = {1, 2, 3};  // whatever a caller held before
        const os::WholeRead read = os::readWholeFile(path, bytes, c.limit);
        EXPECT_EQ(read.whole, c.whole);
        EXPECT_EQ(read.opened, c.opened);
        EXPECT_EQ(read.openProblem, c.openProblem);
        EXPECT_EQ(read.length, c.opened ? c.fileSize : -1);
        EXPECT_EQ(bytes, c.whole ? content : Bytes());
    }
}

}  // namespace
