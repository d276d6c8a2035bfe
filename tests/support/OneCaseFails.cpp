/*
 * Runs a Qt Test object so that an escaped exception fails only one function. exec calls
 * QTest::qExec, and when an exception leaves it, prints a failure line naming the function that
 * entered() last recorded, then runs again with only the functions listed after that one.
 * testFunctions reads the test functions from the meta-object. entered() must be called from
 * init(), or the thrower stays unknown and no rerun happens.
 */
#include "OneCaseFails.h"

#include <QMetaMethod>
#include <QStringList>
#include <QTest>

#include <cstdio>
#include <exception>

namespace oneCaseFails {

namespace {

// The function and data tag that init() last entered; current is cleared before each run, so "?"
// is printed when no function was entered.
QString current, currentTag;

// The test functions in the order Qt Test runs them.
QStringList testFunctions(const QMetaObject* meta)
{
    static const QStringList fixtures{"initTestCase", "initTestCase_data", "cleanupTestCase", "init", "cleanup"};
    QStringList names;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        const QString name = QString::fromLatin1(m.name());
        // Private slots without parameters, except the fixtures and the _data functions, are Qt
        // Test's test functions, in declaration order.
        if (m.methodType() == QMetaMethod::Slot && m.access() == QMetaMethod::Private && m.parameterCount() == 0
            && !fixtures.contains(name) && !name.endsWith(QLatin1String("_data")))
            names << name;
    }
    return names;
}

} // namespace

void entered()
{
    current = QString::fromLatin1(QTest::currentTestFunction());
    currentTag = QString::fromUtf8(QTest::currentDataTag());
}

int exec(QObject* test, int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QStringList functions = testFunctions(test->metaObject());
    QStringList run = arguments;
    for (int failures = 0;;) {
        current.clear();
        QString thrown;
        try {
            // Failures from earlier exceptions are added to qExec's own count of failed functions.
            return failures + QTest::qExec(test, run);
        } catch (const std::exception& e) {
            thrown = QString::fromUtf8(e.what());
        } catch (...) {
            thrown = QStringLiteral("an exception of no standard type");
        }
        ++failures;
        std::printf("FAIL!  : %s::%s(%s) threw: %s\n", test->metaObject()->className(),
                    qPrintable(current.isEmpty() ? QStringLiteral("?") : current), qPrintable(currentTag), qPrintable(thrown));
        const qsizetype at = functions.indexOf(current);
        // Reruns only a plain run: with any argument, an unknown thrower, or the last function as
        // thrower, it returns the count so far.
        if (arguments.size() > 1 || at < 0 || at + 1 >= functions.size())
            return failures;
        std::printf("The functions after %s() run again:\n", qPrintable(current));
        std::fflush(stdout);
        // Example: with functions a, b and c, an exception in b runs again with only c, its output
        // in TAP.
        run = QStringList{arguments.first(), QStringLiteral("-o"), QStringLiteral("-,tap")} + functions.mid(at + 1);
    }
}

} // namespace oneCaseFails
