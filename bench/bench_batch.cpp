// halvorine-batch on many documents: one call with --jobs 1, one with --jobs 2, and a loop that
// calls it once per document (a fresh office each time, as simple scripts do).
// Usage: bench_batch [documents, default 200] [office's own ms per document, from bench_office]
#include "OfficeFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QProcessEnvironment environment;

// Seconds of one call of the program; it must change every document it is given.
double timedBatch(const QStringList& args)
{
    QElapsedTimer timer;
    timer.start();
    QProcess batch;
    batch.setProcessEnvironment(environment);
    batch.start(QStringLiteral(HV_BATCH_EXE),
                QStringList{"--title-from-filename", "--subject", "Subject", "--keywords", "one, two", "--comments",
                            "Line one\nLine two"} + args);
    if (!batch.waitForFinished(-1) || batch.exitCode() != 0) {
        std::fprintf(stderr, "halvorine-batch failed:\n%s\n", batch.readAllStandardError().constData());
        std::exit(1);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(2, atoi(argv[1])) : 200;
    const double officeMs = argc > 2 ? atof(argv[2]) : 0;
    QTemporaryDir dir;
    // The offices' profiles stay in the benchmark's folder, made once by the warm-up.
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath("data"));
    const QString in = dir.filePath("in");
    QDir().mkpath(in);
    {
        QStandardPaths::setTestModeEnabled(true);
        OfficeForTest office;
        makeDocument(*office, in + "/doc-000.odt", "writer8", {"Title", "Subject", "Comment", {"a", "b"}});
    }
    for (int i = 1; i < count; ++i)
        QFile::copy(in + "/doc-000.odt", in + QStringLiteral("/doc-%1.odt").arg(i, 3, 10, QLatin1Char('0')));
    const QStringList sources = QDir(in).entryList(QDir::Files, QDir::Name);

    auto output = [&](const QString& name) {
        QDir().mkpath(dir.filePath(name));
        return dir.filePath(name);
    };
    timedBatch({"-j", "2", "-o", output("warm"), in + "/doc-000.odt", in + "/doc-001.odt"});

    const double one = timedBatch({"-j", "1", "-o", output("jobs1"), in});
    const double two = timedBatch({"-j", "2", "-o", output("jobs2"), in});
    double loop = 0;
    for (const QString& name : sources)
        loop += timedBatch({"-j", "1", "-o", output("loop"), in + "/" + name});

    const auto rate = [&](double seconds) { return count / seconds; };
    std::printf("documents:                         %d\n", count);
    std::printf("--jobs 1:                          %.1f documents/s (%.0f ms per document, office start included)\n",
                rate(one), one * 1000 / count);
    std::printf("--jobs 2:                          %.1f documents/s\n", rate(two));
    std::printf("one call per document:             %.2f documents/s (%.0f ms per call)\n", rate(loop),
                loop * 1000 / count);
    std::printf("--jobs 2 / --jobs 1:               %.2f\n", one / two);
    std::printf("--jobs 1 / one call per document:  %.1f\n", loop / one);
    if (officeMs > 0)
        std::printf("--jobs 1 per document / office's:  %.2f (office's own: %.0f ms)\n", one * 1000 / count / officeMs,
                    officeMs);
    return 0;
}
