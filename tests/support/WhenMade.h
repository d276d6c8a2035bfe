#pragma once
// Another program that acts the moment a name is made in a folder: then() runs on a thread of its
// own as soon as inotify tells that a name that match() accepts was made there, whatever the
// machine's load. A name that never comes ends the wait in finish(), as a failure the test names,
// instead of a thread blocked for ever.
#include <QByteArray>
#include <QString>

#include <functional>
#include <thread>

class WhenMade {
public:
    using Match = std::function<bool(const QByteArray& name, bool folder)>;
    WhenMade(const QString& folder, Match match, std::function<void()> then);
    ~WhenMade();
    WhenMade(const WhenMade&) = delete;
    WhenMade& operator=(const WhenMade&) = delete;

    // The folder is watched; false when inotify could not watch it.
    bool watching() const { return watch_ >= 0; }
    // Stops watching and waits for the thread: true when a name came and then() ran.
    bool finish();

private:
    int watch_ = -1;
    int stop_[2] = {-1, -1};
    bool ran_ = false;
    std::thread thread_;
};
