#include <cstdlib>
#include <ctime>

#include "os/user_folders.h"

namespace os {

std::string userStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // XDG_STATE_HOME counts only as an absolute path; a relative one is passed over, as
    // other programs that read it do, so that the store never moves with the current folder.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/tarvik";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::string();
    return std::string(home) + "/.local/state/tarvik";
}

std::string earlierStateFolder() { return std::string(); }

bool underWine() { return false; }

std::string wineUnixPath(const std::string&) { return std::string(); }


// The fine clock, not time(): glibc's time() reads the coarse one, which may still name the
// second before a file time that a moment earlier took the fine clock, and a version's file
// time is held against the log's seconds to find a keeping whose line never came.
std::int64_t secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec);
}

std::string localTimeText(std::int64_t seconds) {
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&moment, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::int64_t localDay(std::int64_t seconds) {
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&moment, &local);
    return (seconds + local.tm_gmtoff) / 86400;
}

}  // namespace os
