#pragma once
// Runs a test object so that an exception that leaves a test function fails that function, with
// the exception's message, and the functions after it still run. Qt Test 6.4 ends the whole
// program at such an exception, so one throwing case hid every case after it.
#include <QObject>

namespace oneCaseFails {

// Call from the test class's init(): it tells which function an exception left.
void entered();

// QTest::qExec, and after an exception in a plain run (no arguments) the functions after the one
// that threw, run again after initTestCase (their results in TAP). The number of failures.
int exec(QObject* test, int argc, char** argv);

} // namespace oneCaseFails
