#pragma once

// Whether the user has asked the program to stop (Ctrl-C, a termination signal): a run then
// finishes or leaves untouched the track in hand, and waits for nothing more.

namespace os {

// Safe to call from a signal handler or a console control handler.
void requestStop();

// From now on, Ctrl-C and a request to end the program (POSIX: SIGINT, SIGTERM, SIGHUP;
// Windows: the console's Ctrl-C and Ctrl-Break) only ask it to stop. The signal last
// asked by is kept for the exit status (128 + its number, as shells tell it).
void catchStopRequests();
int stopSignal();
bool stopRequested();
// For tests: the next run starts afresh.
void clearStopRequest();

}  // namespace os
