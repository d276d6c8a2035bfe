/*
 * Watches one folder with inotify for IN_CREATE and runs then() once, on a worker thread, when
 * match() accepts a created name. finish() wakes the thread through a pipe, joins it, closes every
 * descriptor and reports whether then() ran.
 */
#include "WhenMade.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

WhenMade::WhenMade(const QString& folder, Match match, std::function<void()> then)
{
    watch_ = ::inotify_init1(IN_CLOEXEC);
    // On any failure the object stays inert: watch_ is -1, no thread starts, and finish() returns
    // false.
    if (watch_ < 0 || ::inotify_add_watch(watch_, QFile::encodeName(folder).constData(), IN_CREATE) < 0
        || ::pipe2(stop_, O_CLOEXEC) != 0) {
        if (watch_ >= 0)
            ::close(watch_);
        watch_ = -1;
        return;
    }
    thread_ = std::thread([this, match = std::move(match), then = std::move(then)] {
        alignas(inotify_event) char events[4096];
        for (;;) {
            pollfd fds[2] = {{watch_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            // poll waits without a timeout on both the watch and the stop pipe's read end. A byte
            // on the pipe, or a poll error, ends the thread.
            if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            const ssize_t n = ::read(watch_, events, sizeof events);
            for (ssize_t at = 0; n > 0 && at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len && match(QByteArray(e->name), e->mask & IN_ISDIR)) {
                    then();
                    ran_ = true;
                    return;
                }
                // Each record is the fixed header followed by len bytes of name, so the next
                // record starts that far on.
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    });
}

bool WhenMade::finish()
{
    if (thread_.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = ::write(stop_[1], &stop, 1);
        thread_.join();
    }
    for (int* fd : {&watch_, &stop_[0], &stop_[1]})
        if (*fd >= 0)
            ::close(*fd), *fd = -1;
    return ran_;
}

WhenMade::~WhenMade() { finish(); }
