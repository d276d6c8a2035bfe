// The window program from launch to its first window on the screen: the real program on an X
// server of the benchmark's own (Xvfb), watched for the first window it maps. Ten launches each
// with a new (cold) and a used (warm) office profile; medians. Each launch is ended again with
// SIGTERM, which also ends the office it started in the background.
// Usage: bench_start [launches, default 10]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Waits for the first window mapped on the server; false after ms.
bool waitForMap(xcb_connection_t* x, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            free(event);
            if (mapped)
                return true;
        }
        pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
        ::poll(&fd, 1, 5);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int launches = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString display = QStringLiteral(":%1").arg(90 + ::getpid() % 900);
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                        QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24")});
    xcb_connection_t* x = nullptr;
    for (int i = 0; i < 100 && !x; ++i) {
        QThread::msleep(50);
        x = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(x)) {
            xcb_disconnect(x);
            x = nullptr;
        }
    }
    if (!x) {
        std::fprintf(stderr, "Xvfb did not start on %s\n", qPrintable(display));
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    QTemporaryDir home;
    auto launch = [&](const QString& cache, bool measure) -> double {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        program.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        program.start(QStringLiteral(HV_PROGRAM), {});
        const bool shown = waitForMap(x, 30000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!measure) // the office gets time to make its profile
            QThread::sleep(20);
        ::kill(pid_t(program.processId()), SIGTERM);
        program.waitForFinished(30000);
        while (xcb_generic_event_t* event = xcb_poll_for_event(x))
            free(event);
        return shown ? ms : -1;
    };

    const QString warm = home.filePath(QStringLiteral("warm-cache"));
    launch(warm, false); // the samples are recorded and the warm profile made
    std::vector<double> cold, used;
    for (int i = 0; i < launches; ++i) {
        const QString fresh = home.filePath(QStringLiteral("cold-cache-%1").arg(i));
        cold.push_back(launch(fresh, true));
        used.push_back(launch(warm, true));
    }
    xcb_disconnect(x);
    xvfb.terminate();
    xvfb.waitForFinished();
    if (std::count(cold.begin(), cold.end(), -1.0) + std::count(used.begin(), used.end(), -1.0) > 0)
        std::fprintf(stderr, "some launches showed no window within 30 s\n");
    std::printf("launches:                              %d each\n", launches);
    std::printf("launch to first window, new profile:   %.0f ms (median; min %.0f, max %.0f)\n", median(cold),
                *std::min_element(cold.begin(), cold.end()), *std::max_element(cold.begin(), cold.end()));
    std::printf("launch to first window, used profile:  %.0f ms (median; min %.0f, max %.0f)\n", median(used),
                *std::min_element(used.begin(), used.end()), *std::max_element(used.begin(), used.end()));
    return 0;
}
