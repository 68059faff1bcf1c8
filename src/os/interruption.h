#pragma once

// Whether the user has asked the program to stop (Ctrl-C, a termination signal): a run then
// finishes or leaves untouched the track in hand, and waits for nothing more.

namespace os {

// Safe to call from a signal handler or a console control handler.
void requestStop();
bool stopRequested();
// For tests: the next run starts afresh.
void clearStopRequest();

}  // namespace os
