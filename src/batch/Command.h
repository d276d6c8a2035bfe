#pragma once
// halvorine-batch from its arguments to its exit status.
#include <QByteArray>
#include <QList>
#include <QStringList>

namespace office {
struct UnoOfficeOptions;
}

namespace batch {

struct Options;

// The office of a worker: headless, with the command line's time limit and words, and the
// guard against dropped pictures.
office::UnoOfficeOptions officeOptions(const Options& options);

// A run ended by a signal exits with 128 and the signal's number.
enum ExitStatus { AllChanged = 0, SomeFailed = 1, UsageError = 2 };

// raw: the arguments as the system gave them, for paths whose bytes are not UTF-8 (arguments
// holds them decoded, which loses those bytes).
int runCommand(const QStringList& arguments, const QList<QByteArray>& raw = {});

} // namespace batch
