#pragma once
// halvorine-batch from its arguments to its exit status.
#include <QLockFile>
#include <QStringList>
#include <memory>
#include <vector>

namespace batch {

// A run ended by a signal exits with 128 and the signal's number.
enum ExitStatus { AllChanged = 0, SomeFailed = 1, UsageError = 2 };

// Office instance numbers for one batch: the first free ones from 1000 upward, each held by a
// lock file beside the office profiles, so that batches running at the same time (and the
// window, which uses 0) never share an office.
class InstanceSlots {
public:
    static constexpr int First = 1000;
    static constexpr int Count = 1000;

    // False when fewer than count slots are free.
    bool acquire(int count);
    const std::vector<int>& instances() const { return instances_; }
    static QString lockPath(int instance);

private:
    std::vector<std::unique_ptr<QLockFile>> locks_;
    std::vector<int> instances_;
};

// raw: the arguments as the system gave them, for paths whose bytes are not UTF-8 (arguments
// holds them decoded, which loses those bytes).
int runCommand(const QStringList& arguments, const QList<QByteArray>& raw = {});

} // namespace batch
