#include <windows.h>

#include <algorithm>

#include "os/file_access.h"

namespace os {
namespace {

HANDLE native(NativeHandle h) { return reinterpret_cast<HANDLE>(h); }
NativeHandle own(HANDLE h) {
    return h == INVALID_HANDLE_VALUE || h == nullptr ? InvalidHandle
                                                     : reinterpret_cast<NativeHandle>(h);
}

detail::Failure classify(DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED:
            return detail::Failure::InUse;
        default:
            return detail::Failure::Other;
    }
}

}  // namespace

void closeNative(NativeHandle handle) { CloseHandle(native(handle)); }

NativeHandle openForReading(const std::string& path) {
    return own(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::int64_t fileLength(NativeHandle file) {
    DWORD high = 0;
    const DWORD low = GetFileSize(native(file), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
    return (static_cast<std::int64_t>(high) << 32) | low;
}

std::int64_t readBytes(NativeHandle file, void* dest, std::int64_t count) {
    std::int64_t total = 0;
    auto* out = static_cast<char*>(dest);
    while (total < count) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::int64_t>(count - total, 1 << 30));
        DWORD got = 0;
        if (!ReadFile(native(file), out + total, chunk, &got, nullptr) || got == 0) break;
        total += got;
    }
    return total;
}

bool rewindFile(NativeHandle file) {
    return SetFilePointer(native(file), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

bool fileExists(const std::string& path) {
    FileHandle file(openForReading(path));
    return static_cast<bool>(file);
}

namespace detail {

NativeHandle createExclusive(const std::string& path) {
    return own(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
}

NativeHandle openForUpdate(const std::string& path, Failure& why) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) why = classify(GetLastError());
    return own(h);
}

bool writeAll(NativeHandle file, const std::uint8_t* data, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - total, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(native(file), data + total, chunk, &put, nullptr) || put != chunk)
            return false;
        total += put;
    }
    return true;
}

bool flush(NativeHandle file) { return FlushFileBuffers(native(file)) != 0; }

bool truncateHere(NativeHandle file) { return SetEndOfFile(native(file)) != 0; }

bool replaceWith(const std::string& source, const std::string& target, Failure& why) {
    if (MoveFileExA(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    why = classify(GetLastError());
    return false;
}

bool removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool isReadOnly(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

void pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace detail
}  // namespace os
