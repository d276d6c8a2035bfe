/*
 * Keeps a list of hooks and ends the process after running them, either at once or when a signal
 * arrives. A signal handler only writes the signal's number into a socket pair; a notifier on the
 * event loop reads it and calls endProgram outside the handler.
 */
#include "shell/ProgramEnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

namespace {
std::vector<std::function<void()>>& hooks()
{
    // A function-local static, so that the list exists even for a hook added during static
    // initialisation.
    static std::vector<std::function<void()>> list;
    return list;
}
} // namespace

void atProgramEnd(std::function<void()> hook) { hooks().push_back(std::move(hook)); }

void runProgramEndHooks()
{
    // Moving the list out and clearing it makes a second call run nothing; a hook added while the
    // hooks run lands in the fresh list, which this call does not run.
    auto list = std::move(hooks());
    hooks().clear();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)();
}

void endProgram(int code)
{
    runProgramEndHooks();
    // _Exit does not flush stdio buffers, so they are flushed here.
    std::fflush(nullptr);
    // Settings are already on disk; a handler that is still running must not go on.
    std::_Exit(code);
}

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    // Only one write happens in the handler: write may be called from a signal handler, while Qt
    // calls may not.
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

void endProgramOnSignals()
{
    // Returns early on a second call, and when the pair cannot be made, leaving the signals'
    // default actions.
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        // 128 plus the signal's number, the shell's convention: SIGTERM, 15, ends with 143.
        endProgram(128 + byte);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by one of these signals resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);
}
