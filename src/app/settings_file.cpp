#include "app/settings_file.h"

#include <vector>

#include "app/text_case.h"
#include "os/file_access.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string trimBlanks(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Each UTF-8 sequence becomes the one byte of its code point. A malformed sequence or a
// code point above 255 empties the whole value; a sequence cut off at the end is dropped.
Text decodeUtf8ToBytes(const std::string& value) {
    Text out;
    const auto* v = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t n = value.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = v[i];
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return Text();
        }
        std::size_t k = 1;
        for (; k < length && i + k < n; ++k) {
            if ((v[i + k] & 0xC0) != 0x80) return Text();
            codePoint = codePoint << 6 | (v[i + k] & 0x3F);
        }
        if (k < length) break;  // cut off at the very end of the value
        const std::uint32_t shortest = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
        if (codePoint < shortest) return Text();  // an overlong form is malformed
        if (codePoint > 0xFF) return Text();
        out += static_cast<char>(codePoint);
        i += length;
    }
    return out;
}

struct SettingsLine {
    enum Kind { Empty, Comment, Group, Key } kind = Empty;
    std::string key;
    std::string value;
};

SettingsLine parseLine(const std::string& line) {
    SettingsLine parsed;
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return parsed;
    if (line[i] == ';') {
        parsed.kind = SettingsLine::Comment;
        return parsed;
    }
    if (line[i] == '[') {
        parsed.kind = SettingsLine::Group;
        return parsed;
    }
    parsed.kind = SettingsLine::Key;
    const std::size_t equals = line.find('=', i);
    std::string key = line.substr(i, equals == std::string::npos ? std::string::npos : equals - i);
    while (!key.empty() && isBlank(key.back())) key.pop_back();
    parsed.key = key;
    if (equals != std::string::npos) parsed.value = line.substr(equals + 1);
    return parsed;
}

Text valueOrMarker(const std::string& bytes, const Text& key) {
    return lowerCase(findSettingsValue(bytes, key).value_or(NoneMarker));
}

}  // namespace

std::optional<Text> findSettingsValue(const std::string& fileBytes, const Text& key) {
    static const std::string ByteOrderMark = "\xEF\xBB\xBF";
    const bool utf8 = fileBytes.compare(0, 3, ByteOrderMark) == 0;
    std::size_t position = utf8 ? 3 : 0;

    while (position < fileBytes.size()) {
        while (position < fileBytes.size() && isLineEnd(fileBytes[position])) ++position;
        std::size_t end = position;
        while (end < fileBytes.size() && !isLineEnd(fileBytes[end])) ++end;
        const SettingsLine line = parseLine(fileBytes.substr(position, end - position));
        position = end;

        if (line.kind == SettingsLine::Group) break;
        if (line.kind != SettingsLine::Key || !sameIgnoringAsciiCase(line.key, key)) continue;
        const std::string value = trimBlanks(line.value);
        return utf8 ? decodeUtf8ToBytes(value) : value;
    }
    return std::nullopt;
}

std::string formatSettings(const Text& gamePath, const Text& trackPath) {
    return "GeneRally = " + gamePath + "\r\n" + "track = " + trackPath + "\r\n";
}

void loadSettings(AppState& app, const std::string& path) {
    // A file that cannot be read whole gives what could be read of it.
    std::vector<std::uint8_t> read;
    os::readWholeFile(path, read);
    const std::string bytes(read.begin(), read.end());
    app.gamePath = valueOrMarker(bytes, "GeneRally");
    app.trackPath = valueOrMarker(bytes, "track");
}

namespace {

// Empties the existing file at `path` and writes `data` into it, where it is. When that
// goes wrong the file gets back the bytes it held, so that a failed save loses nothing.
bool rewriteWhereItIs(const std::string& path, const std::uint8_t* data, std::size_t size,
                      const os::FileSystem& files) {
    os::FileFacts facts;
    if (files.inspect(path, facts) != os::FileProblem::None || !facts.exists || !facts.regular ||
        facts.readOnly)
        return false;
    os::FileHandle file;
    std::vector<std::uint8_t> held;
    if (files.openForUpdate(facts.target, file) != os::FileProblem::None ||
        files.readAll(file.get(), held) != os::FileProblem::None)
        return false;
    const auto put = [&](const std::uint8_t* bytes, std::size_t count) {
        return files.rewind(file.get()) == os::FileProblem::None &&
               files.write(file.get(), bytes, count) == os::FileProblem::None &&
               files.endHere(file.get()) == os::FileProblem::None &&
               files.flush(file.get()) == os::FileProblem::None;
    };
    if (put(data, size)) return true;
    put(held.data(), held.size());
    return false;
}

}  // namespace

bool saveSettings(const AppState& app, const std::string& path, const os::FileSystem& files) {
    const std::string text = formatSettings(app.gamePath, app.trackPath);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const os::WriteResult written = os::writeFileSafely(path, bytes, text.size(), files);
    if (written.ok) return true;
    // A folder that takes no new files (a shared or protected one) may still let its files
    // be changed: the settings are then written where they are, rather than not at all.
    return written.problem == os::FileProblem::FolderRefusesNewFiles &&
           rewriteWhereItIs(path, bytes, text.size(), files);
}
