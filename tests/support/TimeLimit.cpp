/*
 * A watcher thread waits on ended_ for up to the given seconds. It ends the program with qFatal
 * unless the destructor sets done_ first.
 */
#include "TimeLimit.h"

#include <QtGlobal>

#include <chrono>

TimeLimit::TimeLimit(const QString& step, int seconds)
{
    watch_ = std::thread([this, step, seconds] {
        std::unique_lock lock(mutex_);
        if (!ended_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; }))
            qFatal("%s did not end within %d s (a loop without end?)", qPrintable(step), seconds);
    });
}

TimeLimit::~TimeLimit()
{
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    ended_.notify_all();
    watch_.join();
}
