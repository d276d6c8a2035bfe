#pragma once
// A thread of its own that runs jobs one after another, in the order they are posted.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <queue>
#include <thread>

namespace office {

class JobThread {
public:
    JobThread() : thread_([this] { loop(); }) {}
    // Lets the jobs posted before it finish, then ends the thread.
    ~JobThread()
    {
        post({});
        thread_.join();
    }
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // An empty job ends the thread.
    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push(std::move(job));
        }
        changed_.notify_one();
    }

    // Runs body in the thread and returns its result (or throws its failure); the caller runs
    // whileWaiting, when given, every few milliseconds until then.
    template <class F>
    auto run(F&& body, const std::function<void()>& whileWaiting = {}) -> decltype(body())
    {
        std::packaged_task<decltype(body())()> task(std::forward<F>(body));
        auto result = task.get_future();
        post([&task] { task(); });
        if (whileWaiting)
            while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                whileWaiting();
        return result.get();
    }

    bool current() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop();
            }
            if (!job)
                return;
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::queue<std::function<void()>> jobs_;
    std::thread thread_;
};

} // namespace office
