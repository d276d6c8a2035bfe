#pragma once
// What several benchmarks measure alike: wall and processor seconds, the peak resident memory, and
// the changes the package engine's benchmarks make to each document.
#include "package/Package.h"

#include <QElapsedTimer>
#include <QStringList>

#include <ctime>
#include <sys/resource.h>

namespace bench {

inline double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// This process's processor time (user and system) so far.
inline double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// This process's peak resident memory so far, in KB.
inline long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The four properties changed, the title numbered by the document.
inline package::Changes changes(int i)
{
    package::Changes c;
    c.title = QStringLiteral("Title %1").arg(i);
    c.subject = QStringLiteral("Subject");
    c.keywords = QStringList{QStringLiteral("one"), QStringLiteral("two")};
    c.description = QStringLiteral("Line one\nLine two");
    return c;
}

} // namespace bench
