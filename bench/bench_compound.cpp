// The package engine on small Word 97-2003 documents (.doc): copies of one made by hand
// (libgsf's container, a Word stream, a table stream, an embedded object, both property sets;
// about 10 KB), changed with one thread, beside copying the same files; halvorine-batch with
// --jobs 1 on them; and the engine's peak memory in child processes for 100 and all documents.
// Usage: bench_compound [documents, default 1000]
#include "BenchSupport.h"
#include "CompoundFiles.h"
#include "Packages.h"
#include "package/Package.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

using bench::changes;
using bench::peakKb;
using bench::seconds;

// Names are sorted, so with the five-digit padding used in main a limit of 100 picks doc00000 to
// doc00099; a negative limit keeps every match, and the loop still walks the whole listing once
// the limit is reached.
QStringList documentsIn(const QString& folder, int limit = -1)
{
    QStringList paths;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.doc")}, QDir::Files, QDir::Name))
        if (limit < 0 || paths.size() < limit)
            paths << folder + QLatin1Char('/') + name;
    return paths;
}

// The engine over sources into out on this thread; seconds.
double runEngine(const QStringList& sources, const QString& out)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < sources.size(); ++i)
        package::changeProperties(sources[i], out + QLatin1Char('/') + QFileInfo(sources[i]).fileName(), changes(i));
    return seconds(timer);
}

// Child: the engine over the first n documents of a folder; prints its peak resident memory.
int child(const QString& folder, const QString& out, int n)
{
    package::prepareProcessForManyDocuments();
    // Runs in its own process started by childPeak, so the peak resident memory it prints covers
    // only the engine over these n documents and none of the parent's setup.
    const QStringList sources = documentsIn(folder, n);
    runEngine(sources, out);
    std::printf("%ld\n", peakKb());
    return 0;
}

// Empties out first so each child writes into a fresh folder. It reads the child's single printed
// number; if the child prints nothing, toLong gives 0.
long childPeak(const QString& folder, const QString& out, int n)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), folder, out, QString::number(n)});
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toLong();
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before the application object exists, and only with exactly five arguments, which is
    // what childPeak passes.
    if (argc == 5 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]));
    QCoreApplication app(argc, argv);
    package::prepareProcessForManyDocuments();
    // A missing, zero or non-numeric argument still gives at least one document.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-compound-XXXXXX"));
    const QString in = dir.filePath(QStringLiteral("in")), out = dir.filePath(QStringLiteral("out")),
                  copies = dir.filePath(QStringLiteral("copies"));
    QDir().mkpath(in);
    QDir().mkpath(out);
    QDir().mkpath(copies);
    const QByteArray summary = summarySet(1252, {{2, textValue("Old title")}, {4, textValue("Ann Author")}});
    const QByteArray document = compoundFile(wordStreams(summary));
    // Five-digit zero-padded names keep name order equal to index order, which documentsIn relies
    // on when it takes the first n.
    for (int i = 0; i < count; ++i)
        writeBytes(in + QStringLiteral("/doc%1.doc").arg(i, 5, 10, QLatin1Char('0')), document);
    const QStringList sources = documentsIn(in);
    std::printf("%d documents of %lld bytes\n", count, qlonglong(document.size()));

    QElapsedTimer timer;
    timer.start();
    // The baseline: each file read whole and written again, which the engine's time is divided by
    // below.
    for (const QString& s : sources)
        writeBytes(copies + QLatin1Char('/') + QFileInfo(s).fileName(), fileBytes(s));
    const double copy = seconds(timer);
    std::printf("read and write each file:  %.3f s (%.0f documents/s)\n", copy, count / copy);

    const double engine = runEngine(sources, out);
    std::printf("package engine, 1 thread: %.3f s (%.0f documents/s, %.1f x copy)\n", engine, count / engine, engine / copy);

    // Cleared so halvorine-batch writes into an empty folder rather than over the engine's
    // outputs.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    timer.restart();
    QProcess batch;
    batch.start(QStringLiteral(HV_BATCH_EXE), {QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("-q"),
                                               QStringLiteral("--extension"), QStringLiteral("doc"), QStringLiteral("--title"),
                                               QStringLiteral("New"), QStringLiteral("--keywords"), QStringLiteral("one, two"),
                                               QStringLiteral("-o"), out, in});
    batch.waitForFinished(-1);
    const double command = seconds(timer);
    // The exit code is only reported, so the timings still print when the run fails.
    std::printf("halvorine-batch --jobs 1: %.3f s (%.0f documents/s), exit %d\n", command, count / command, batch.exitCode());
    timer.restart();
    batch.start(QStringLiteral(HV_BATCH_EXE), {QStringLiteral("--list"), QStringLiteral("--json"), QStringLiteral("--jobs"),
                                               QStringLiteral("1"), QStringLiteral("--extension"), QStringLiteral("doc"), in});
    batch.waitForFinished(-1);
    const double listing = seconds(timer);
    std::printf("--list --json --jobs 1:   %.3f s (%.0f documents/s)\n", listing, count / listing);

    const QString memoryOut = dir.filePath(QStringLiteral("memory"));
    // With fewer than 100 documents both children handle the same set; for example, count 40 gives
    // 40 and 40.
    const long small = childPeak(in, memoryOut, std::min(100, count));
    const long all = childPeak(in, memoryOut, count);
    std::printf("peak memory, engine child: %d documents %ld KB; %d documents %ld KB\n", std::min(100, count), small, count, all);
    return 0;
}
