#include "os/interruption.h"

#include <atomic>

namespace os {
namespace {

std::atomic<bool> stopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");

}  // namespace

void requestStop() { stopAsked.store(true); }
bool stopRequested() { return stopAsked.load(); }
void clearStopRequest() { stopAsked.store(false); }

}  // namespace os
