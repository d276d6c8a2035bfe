#include "office/Watchdog.h"
#include "office/OfficeProcess.h"

namespace office {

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
    }
    changed_.notify_all();
    return Watch(*this);
}

bool Watchdog::fired() const
{
    std::lock_guard lock(mutex_);
    return fired_;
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
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && armed_ && deadline_ == deadline) {
            OfficeProcess::killGroup(group_);
            armed_ = false;
            fired_ = true;
        }
    }
}

} // namespace office
