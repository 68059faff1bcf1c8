#include "os/interruption.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

#ifdef _WIN32
#include <windows.h>
#endif

namespace os {
namespace {

std::atomic<bool> stopAsked{false};
std::atomic<int> stopSignalNumber{0};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");

#ifdef _WIN32
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    stopSignalNumber.store(SIGINT);
    stopAsked.store(true);
    return TRUE;
}
#else
void onSignal(int signal) {
    stopSignalNumber.store(signal);
    stopAsked.store(true);
}
#endif

}  // namespace

void requestStop() { stopAsked.store(true); }
bool stopRequested() { return stopAsked.load(); }
void clearStopRequest() {
    stopAsked.store(false);
    stopSignalNumber.store(0);
}
int stopSignal() { return stopSignalNumber.load(); }

void catchStopRequests() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls start again: the track in hand is finished, then the run ends.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
#endif
}

}  // namespace os
