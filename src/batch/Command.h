#pragma once
// halvorine-batch from its arguments to its exit status.
#include <QStringList>

namespace batch {

// A run ended by a signal exits with 128 and the signal's number.
enum ExitStatus { AllChanged = 0, SomeFailed = 1, UsageError = 2 };

int runCommand(const QStringList& arguments);

} // namespace batch
