#include "shell/ProgramEnd.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
std::vector<std::function<void()>>& hooks()
{
    static std::vector<std::function<void()>> list;
    return list;
}
} // namespace

void atProgramEnd(std::function<void()> hook) { hooks().push_back(std::move(hook)); }

void runProgramEndHooks()
{
    auto list = std::move(hooks());
    hooks().clear();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)();
}

void endProgram(int code)
{
    runProgramEndHooks();
    std::fflush(nullptr);
    // Settings are already on disk; a handler that is still running must not go on.
    std::_Exit(code);
}
