#pragma once
// A bound on one step of a test: a step that does not end within its time (a folder walk that
// follows a link loop, say) ends the test program with a failure that names the step and the
// test function, instead of hanging until ctest ends the whole program.
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

class TimeLimit {
public:
    TimeLimit(const QString& step, int seconds);
    ~TimeLimit();
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watch_;
};
