#include <windows.h>
// These need the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include <ctime>

#include "os/user_folders.h"

namespace os {

std::string userStateFolder() {
    PWSTR wide = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &wide)) &&
        wide != nullptr) {
        // The extended form in UTF-8, which the file layer takes whatever the code page
        // can spell of the player's name.
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (length > 1) {
            std::string utf8(static_cast<std::size_t>(length), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], length, nullptr, nullptr);
            utf8.resize(static_cast<std::size_t>(length) - 1);
            folder =
                (utf8.rfind("\\\\", 0) == 0 ? "\\\\?\\UNC\\" + utf8.substr(2) : "\\\\?\\" + utf8) +
                "\\Tarvik";
        }
    }
    CoTaskMemFree(wide);
    return folder;
}

std::int64_t secondsNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string localTimeText(std::int64_t seconds) {
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_s(&local, &moment);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::int64_t localDay(std::int64_t seconds) {
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_s(&local, &moment);
    std::tm utc{};
    gmtime_s(&utc, &moment);
    // The local clock's lead on UTC, from the two readings of one moment.
    const std::int64_t lead = (local.tm_yday - utc.tm_yday) * 86400LL +
                              (local.tm_hour - utc.tm_hour) * 3600LL +
                              (local.tm_min - utc.tm_min) * 60LL;
    const std::int64_t wrapped = lead > 43 * 3600    ? lead - 365 * 86400LL
                                 : lead < -43 * 3600 ? lead + 365 * 86400LL
                                                     : lead;
    return (seconds + wrapped) / 86400;
}

}  // namespace os
