#include "shell/Events.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

void yieldToEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WaitSeconds(double seconds)
{
    QElapsedTimer clock; // monotonic: no midnight wrap, no jumps of the wall clock
    clock.start();
    const qint64 limit = static_cast<qint64>(seconds * 1000.0);
    for (;;) {
        yieldToEvents();
        const qint64 left = limit - clock.elapsed();
        if (left <= 0)
            break;
        // Sleep in short slices so that the window stays live without burning the processor.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 10)));
    }
}
