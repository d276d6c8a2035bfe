// The office work per document (load, set the properties, store, close) over one connection,
// beside the office's own "soffice --headless --convert-to odt" of the same files.
// Usage: bench_office [documents, default 36]
#include "OfficeFixtures.h"
#include "office/OfficeProcess.h"
#include "office/UnoOffice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace office;

namespace {

// Works on its own sorted copy; with an even count it averages the two middle values, for example
// {3, 1, 4, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One document as the run does it; milliseconds for the whole and for its phases.
struct Times {
    // All in milliseconds; total also holds the work before the load phase, so it is at least the
    // sum of the four phases.
    double total = 0, load = 0, set = 0, store = 0, close = 0;
};

// timer covers the whole call, while phase starts only just before the load. Each lap stores the
// time since the previous lap and restarts, so set also holds the DispatchHelper, frame and
// documentInfo calls.
Times processDocument(Office& office, const QString& source, const QString& output, int i)
{
    Times t;
    QElapsedTimer timer, phase;
    timer.start();
    auto lap = [&phase](double& into) {
        into = double(phase.nsecsElapsed()) / 1e6;
        phase.restart();
    };
    office.obtainServiceManager();
    office.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
    phase.start();
    const DocumentRef document = office.loadComponentFromURL(fileUrl(source), QStringLiteral("_blank"), 0, {});
    lap(t.load);
    office.createInstance(QStringLiteral("com.sun.star.frame.DispatchHelper"));
    const FrameRef frame = office.frameOf(document);
    office.documentInfo(document);
    const PropertyValues values = propertyValues(QStringLiteral("Title %1").arg(i), QStringLiteral("Subject"),
                                                 QStringList{"one", "two"}, QStringLiteral("Line one\nLine two"));
    office.executeDispatch(frame, SetDocumentProperties, QString(), 0, values);
    lap(t.set);
    office.executeDispatch(frame, SaveAs, QString(), 0, {{"URL", fileUrl(output)}, {"FilterName", Writer8}});
    lap(t.store);
    office.close(document, true);
    lap(t.close);
    t.total = double(timer.nsecsElapsed()) / 1e6;
    return t;
}

// Each call starts a separate soffice on the given profile and waits up to 120 s. A failure is
// only reported, and the elapsed time is still returned and counted.
double convert(const QString& executable, const QString& profile, const QString& source, const QString& outDir)
{
    QElapsedTimer timer;
    timer.start();
    QProcess soffice;
    soffice.start(executable, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                               QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("odt"),
                               QStringLiteral("--outdir"), outDir, source});
    if (!soffice.waitForFinished(120000) || soffice.exitCode() != 0)
        std::fprintf(stderr, "convert-to failed on %s\n", qPrintable(source));
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The office profile of the benchmark stays out of the user's data.
    QStandardPaths::setTestModeEnabled(true);
    // A missing or non-positive argument still gives at least one document.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 36;
    QTemporaryDir dir;
    const QString in = dir.filePath("in"), out = dir.filePath("out"), converted = dir.filePath("converted");
    for (const QString& d : {in, out, converted})
        QDir().mkpath(d);

    UnoOfficeOptions options;
    options.instance = 7200;
    options.headless = true;
    auto office = makeUnoOffice(options);

    QElapsedTimer startTimer;
    startTimer.start();
    // The first call to obtainServiceManager starts the office and connects, so this time is
    // reported as the office's start.
    office->obtainServiceManager();
    const double startMs = double(startTimer.nsecsElapsed()) / 1e6;

    // The documents: a small one made by the office, copied under other names.
    const QString first = in + "/doc-00.odt";
    {
        const DocumentRef document =
            office->loadComponentFromURL(QStringLiteral("private:factory/swriter"), QStringLiteral("_blank"), 0, {});
        office->executeDispatch(office->frameOf(document), SaveAs, QString(), 0,
                                {{"URL", fileUrl(first)}, {"FilterName", Writer8}});
        office->close(document, true);
    }
    QStringList sources{first};
    for (int i = 1; i < count; ++i) {
        sources << in + QStringLiteral("/doc-%1.odt").arg(i, 2, 10, QLatin1Char('0'));
        QFile::copy(first, sources.last());
    }

    std::vector<double> ours, load, set, store, close;
    // A warm-up on the first source, reported alone and left out of the medians; the loop then
    // processes every source, the first included.
    const double firstDocument = processDocument(*office, sources[0], out + "/warm.odt", 0).total;
    for (int i = 0; i < count; ++i) {
        const Times t = processDocument(*office, sources[i], out + "/" + QFileInfo(sources[i]).fileName(), i);
        ours.push_back(t.total);
        load.push_back(t.load);
        set.push_back(t.set);
        store.push_back(t.store);
        close.push_back(t.close);
    }
    // The connection ends before the conversions, so its office does not run alongside them.
    office.reset();

    const QString executable = findOfficeExecutable(QString());
    const QString profile = dir.filePath("convert-profile");
    // This first conversion creates the profile in an unmeasured run, so the measured conversions
    // all start with an existing profile.
    convert(executable, profile, sources[0], dir.filePath("warm")); // makes the profile
    std::vector<double> theirs;
    for (const QString& source : sources)
        theirs.push_back(convert(executable, profile, source, converted));

    // The ratio below is the convert median over ours: above 1 when the per-document conversion is
    // slower than one connection's work.
    const double a = median(ours), b = median(theirs);
    std::printf("documents:                      %d\n", count);
    std::printf("office start to connection:     %.0f ms\n", startMs);
    std::printf("first document:                 %.1f ms\n", firstDocument);
    std::printf("median per document (ours):     %.1f ms (load, set, store, close; one connection)\n", a);
    std::printf("  of which load %.1f, set %.1f, store %.1f, close %.1f ms (medians)\n", median(load), median(set),
                median(store), median(close));
    std::printf("median per document (convert):  %.1f ms (soffice --headless --convert-to odt)\n", b);
    std::printf("ratio convert / ours:           %.1f\n", b / a);
    return 0;
}
