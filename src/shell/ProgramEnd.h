#pragma once
// Ending the program at once: closing either page ends the process even in the middle of a run.
#include <functional>

// Work that must happen however the program ends (such as ending the office it started).
void atProgramEnd(std::function<void()> hook);
// Runs the hooks once, newest first. Safe to call more than once.
void runProgramEndHooks();
// Runs the hooks and ends the process with code, without returning into running handlers.
[[noreturn]] void endProgram(int code = 0);

// SIGTERM, SIGINT and SIGHUP end the program the same way, from the event loop, so that the
// hooks still run (a session that logs out must not leave the office behind).
void endProgramOnSignals();
