#pragma once
// A thread that ends the office process group when a call to the office overruns its time
// limit: the blocked call then fails because the connection breaks.
#include <QtGlobal>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace office {

class Watchdog {
public:
    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Watches one call for as long as it lives.
    class Watch {
    public:
        ~Watch() { dog_.disarm(); }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        friend class Watchdog;
        explicit Watch(Watchdog& dog) : dog_(dog) {}
        Watchdog& dog_;
    };

    // From now on, group is killed unless the returned watch ends within limit.
    [[nodiscard]] Watch watch(pid_t group, std::chrono::milliseconds limit);
    // The last watch ran out and the group was killed.
    bool fired() const;
    // While a watch lasts, how much address space its group's leader (the office) takes is
    // looked at ten times a second; 0 bytes: not at all.
    void watchMemory(quint64 bound);
    // During the last watch the office's address space came near its bound (three quarters of
    // it or more, where the office's allocations begin to fail).
    bool nearMemoryBound() const;

private:
    void disarm();
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool stop_ = false;
    bool armed_ = false;
    bool fired_ = false;
    pid_t group_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    quint64 memoryBound_ = 0;
    quint64 peakBefore_ = 0; // the office's peak address space when the watch began
    quint64 peak_ = 0;       // and as last seen during it
};

} // namespace office
