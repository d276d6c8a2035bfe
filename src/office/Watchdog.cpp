/*
 * Runs one background thread, started by the first watch, that sleeps on a condition variable
 * until a watch arms it with a process group and a deadline. If the deadline passes while the
 * watch is still armed, the thread kills the group and records that it fired. With a memory bound
 * set, the thread also wakes every 100 ms to sample the leader's peak address space from /proc, so
 * nearMemoryBound can tell afterwards whether that peak grew during the call. All state sits under
 * one mutex. A Watch's destructor disarms, and the destructor stops and joins the thread.
 */
#include "office/Watchdog.h"
#include "office/OfficeProcess.h"

#include <QFile>

namespace office {

namespace {

// The peak address space of a process, in bytes; 0 when it is gone.
quint64 peakAddressSpace(pid_t pid)
{
    // VmPeak is given in kB, hence the shift by 10: a line "VmPeak:   420000 kB" gives 430080000
    // bytes.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmPeak:"))
            return line.mid(7).trimmed().split(' ').value(0).toULongLong() << 10;
    return 0;
}

constexpr auto MemoryLook = std::chrono::milliseconds(100);

} // namespace

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

Watchdog::Watch Watchdog::watch(pid_t group, std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        armed_ = true;
        fired_ = false;
        group_ = group;
        deadline_ = std::chrono::steady_clock::now() + limit;
        // Both values start at the peak the office has already reached, so a high peak left by an
        // earlier document does not count as nearing the bound in this call.
        peakBefore_ = peak_ = memoryBound_ > 0 ? peakAddressSpace(group) : 0;
    }
    changed_.notify_all();
    return Watch(*this);
}

bool Watchdog::fired() const
{
    std::lock_guard lock(mutex_);
    return fired_;
}

void Watchdog::watchMemory(quint64 bound)
{
    std::lock_guard lock(mutex_);
    memoryBound_ = bound;
}

bool Watchdog::nearMemoryBound() const
{
    std::lock_guard lock(mutex_);
    return memoryBound_ > 0 && peak_ > peakBefore_ && peak_ >= memoryBound_ / 4 * 3;
}

void Watchdog::disarm()
{
    std::lock_guard lock(mutex_);
    armed_ = false;
}

void Watchdog::run()
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!armed_) {
            changed_.wait(lock);
            continue;
        }
        const auto deadline = deadline_;
        // With a memory bound the office is looked at while it works: the last look before it
        // fails tells whether it was near its bound.
        const auto wake = memoryBound_ > 0 ? std::min(deadline, std::chrono::steady_clock::now() + MemoryLook) : deadline;
        changed_.wait_until(lock, wake);
        // Each watch sets a new deadline_, so a wait that began for an earlier call is dropped
        // here instead of killing the office during the next one.
        if (stop_ || !armed_ || deadline_ != deadline)
            continue; // ended or watching another call meanwhile
        // An early wake is a memory look; the peak only ever rises, so the last look before a
        // failure is what nearMemoryBound reads.
        if (std::chrono::steady_clock::now() < deadline) {
            if (memoryBound_ > 0)
                peak_ = std::max(peak_, peakAddressSpace(group_));
            continue;
        }
        OfficeProcess::killGroup(group_);
        armed_ = false;
        fired_ = true;
    }
}

} // namespace office
