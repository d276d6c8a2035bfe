#pragma once
// Cases about permissions run as an unprivileged account: root may read and list everything, so
// as root the case runs again in a copy of this test program under such an account, and its
// outcome is the case's outcome here. It skips only when no such account can be had.
#include <QString>
#include <QtTest>
#include <unistd.h>

struct UnprivilegedRun {
    bool ran = false;    // false: no unprivileged account, or it could not start; see why
    bool passed = false;
    QString why;         // why it did not run, or the child's output
};

// Runs testFunction of this program as an unprivileged account (nobody, or a dedicated one made
// with useradd when there is none).
UnprivilegedRun runUnprivileged(const QString& testFunction);

// At the top of a case: as root, the case's outcome is that of its unprivileged run; otherwise
// the case goes on here.
#define RUN_CASE_UNPRIVILEGED()                                                                  \
    do {                                                                                         \
        if (::geteuid() == 0) {                                                                  \
            const UnprivilegedRun run = runUnprivileged(QString::fromLatin1(QTest::currentTestFunction())); \
            if (!run.ran)                                                                        \
                QSKIP(qPrintable(run.why));                                                      \
            QVERIFY2(run.passed, qPrintable(run.why));                                           \
            return;                                                                              \
        }                                                                                        \
    } while (false)
