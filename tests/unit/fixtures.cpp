#include "fixtures.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>

#include "os/file_access.h"

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    std::random_device entropy;
    path = fs::temp_directory_path() /
           ("tarvik-test-" + std::to_string(entropy()) + "-" + std::to_string(counter++));
    fs::create_directories(path);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(path, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

std::string ScratchDir::file(const std::string& name) const { return (path / name).string(); }

Bytes makeTrack(std::int32_t recordsOffset, std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    std::uint32_t state = 0x9E3779B9u * (seed + 1u);
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    const auto offset = static_cast<std::uint32_t>(recordsOffset);
    for (std::size_t i = 0; i < 4 && 4 + i < size; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    return bytes;
}

Bytes makeGhost(const std::string& firstLine, const std::string& lineEnd, const Bytes& block) {
    Bytes bytes(firstLine.begin(), firstLine.end());
    bytes.insert(bytes.end(), lineEnd.begin(), lineEnd.end());
    bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

Bytes makeBlock(std::size_t size, std::uint16_t firstWord, std::uint8_t seed) {
    Bytes block = makeTrack(0, size, seed);
    for (std::size_t word = 0; word < 7 && 2 * word + 1 < size; ++word)
        setWord(block, 2 * word, static_cast<std::uint16_t>(firstWord + word));
    return block;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExistsOnDisk(const std::string& path) { return fs::exists(path); }

std::vector<std::string> temporaryFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (os::isToolFileName(name)) names.push_back(name);
    }
    return names;
}

void makeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

void makeWritable(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

Bytes slice(const Bytes& bytes, std::size_t begin, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                 bytes.begin() + static_cast<std::ptrdiff_t>(begin + count));
}

void setWord(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xff);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t wordAt(const std::uint8_t* bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void PrintTo(const TrackProblem& problem, std::ostream* out) { *out << describe(problem); }
