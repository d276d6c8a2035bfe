// The package engine beside the office route and plain copying, on copies of one small Writer
// document with a picture; then the engine's peak memory in child processes for 100 and for all
// documents, and for one document with a 200 MB picture; then the same for the other formats
// (.docx, .xlsx, .ods, .fodt, .rtf), beside cp of the same files.
// Usage: bench_package [documents, default 1000] [office slice, default 40]
//        bench_package --make FOLDER [documents, default 1000]: only makes the documents, in
//        FOLDER/odt, FOLDER/docx, FOLDER/xlsx, FOLDER/ods, FOLDER/fodt
//        and FOLDER/rtf, for timing the command line
//        (bench/bench_cli.sh).
#include "BenchSupport.h"
#include "Images.h"
#include "OfficeFixtures.h"
#include "office/UnoOffice.h"
#include "package/Package.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zip.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace office;
using bench::changes;
using bench::peakKb;
using bench::processorSeconds;
using bench::seconds;

namespace {

QStringList documentsIn(const QString& folder, const QString& pattern = QStringLiteral("*.odt"))
{
    QStringList paths;
    for (const QString& name : QDir(folder).entryList({pattern}, QDir::Files, QDir::Name))
        paths << folder + QLatin1Char('/') + name;
    return paths;
}

// The engine over sources into out, on the given number of threads.
double runEngine(const QStringList& sources, const QString& out, int threads)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (qsizetype i = t; i < sources.size(); i += threads) {
                package::Changes c = changes(int(i));
                // RTF's properties hold no line break.
                if (sources[i].endsWith(QLatin1String(".rtf")))
                    c.description->replace(QLatin1Char('\n'), QLatin1Char(' '));
                package::changeProperties(sources[i], out + QLatin1Char('/') + QFileInfo(sources[i]).fileName(), c);
            }
        });
    for (std::thread& w : workers)
        w.join();
    return seconds(timer);
}

// The office route as the run does it: load, read, set, store, close.
void officeDocument(Office& office, const QString& source, const QString& output, int i)
{
    office.obtainServiceManager();
    office.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
    const DocumentRef document = office.loadComponentFromURL(fileUrl(source), QStringLiteral("_blank"), 0, {});
    office.createInstance(QStringLiteral("com.sun.star.frame.DispatchHelper"));
    const FrameRef frame = office.frameOf(document);
    office.documentInfo(document);
    office.executeDispatch(frame, SetDocumentProperties, QString(), 0,
                           propertyValues(QStringLiteral("Title %1").arg(i), QStringLiteral("Subject"),
                                          QStringList{"one", "two"}, QStringLiteral("Line one\nLine two")));
    office.executeDispatch(frame, SaveAs, QString(), 0, {{"URL", fileUrl(output)}, {"FilterName", Writer8}});
    office.close(document, true);
}

// Bytes that do not compress.
QByteArray noise(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

// The document plus a stored member of the given size, written from a file (never whole in memory).
void addPicture(const QString& from, const QString& to, const QString& pictureFile)
{
    QFile::copy(from, to);
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(to).constData(), 0, &code);
    zip_source_t* s = zip_source_file(z, QFile::encodeName(pictureFile).constData(), 0, -1);
    const zip_int64_t i = zip_file_add(z, "Pictures/large.png", s, 0);
    zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    if (zip_close(z) != 0)
        qFatal("cannot make the large document");
}

// One document of about 30 KB (a paragraph and a 21 KB picture, made by the office from the flat
// document it writes at fodt) copied count times into folder; returns the first.
QString makeOdt(Office& office, const QString& fodt, const QString& folder, int count)
{
    const QString first = folder + QStringLiteral("/doc-0000.odt");
    {
        QFile f(fodt);
        f.open(QIODevice::WriteOnly);
        f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text><text:p>A document with a picture.<draw:frame draw:name="p" text:anchor-type="as-char" svg:width="3cm" svg:height="3cm"><draw:image><office:binary-data>)");
        f.write(noisePng(84, 84).toBase64());
        f.write("</office:binary-data></draw:image></draw:frame></text:p></office:text></office:body></office:document>\n");
    }
    office.obtainServiceManager();
    const DocumentRef document = office.loadComponentFromURL(fileUrl(fodt), QStringLiteral("_blank"), 0, {});
    office.executeDispatch(office.frameOf(document), SaveAs, QString(), 0, {{"URL", fileUrl(first)}, {"FilterName", Writer8}});
    office.close(document, true);
    for (int i = 1; i < count; ++i)
        QFile::copy(first, folder + QStringLiteral("/doc-%1.odt").arg(i, 4, 10, QLatin1Char('0')));
    return first;
}

// The other formats and the office's filter for each; the flat one is the document as written.
std::vector<std::pair<const char*, const char*>> formatFilters()
{
    return {{"docx", "MS Word 2007 XML"}, {"xlsx", "Calc MS Excel 2007 XML"}, {"ods", "calc8"}, {"fodt", ""}, {"rtf", "Rich Text Format"}};
}

// One document of the format (from the .odt first, a new spreadsheet, or the flat fodt) copied
// count times into folder.
void makeCopies(Office& office, const QString& fodt, const QString& first, const QString& folder, const QString& extension,
                const QString& filter, int count)
{
    QDir().mkpath(folder);
    const QString one = folder + QStringLiteral("/doc-0000.") + extension;
    if (!filter.isEmpty()) {
        const bool sheet = extension == QLatin1String("ods") || extension == QLatin1String("xlsx");
        const DocumentRef document = office.loadComponentFromURL(
            sheet ? QStringLiteral("private:factory/scalc") : fileUrl(first), QStringLiteral("_blank"), 0, {});
        office.executeDispatch(office.frameOf(document), SaveAs, QString(), 0, {{"URL", fileUrl(one)}, {"FilterName", filter}});
        office.close(document, true);
    } else {
        QFile::copy(fodt, one);
    }
    for (int i = 1; i < count; ++i)
        QFile::copy(one, folder + QStringLiteral("/doc-%1.").arg(i, 4, 10, QLatin1Char('0')) + extension);
}

// Child: the engine over the given folder's documents; prints its peak resident memory.
int child(const QString& folder, const QString& out)
{
    const QStringList sources = documentsIn(folder);
    const double s = runEngine(sources, out, 1);
    std::printf("%lld %.3f %ld\n", qlonglong(sources.size()), s, peakKb());
    return 0;
}

struct ChildResult {
    qlonglong documents = 0;
    double seconds = 0;
    long peakKb = 0;
};

ChildResult runChild(const QString& folder, const QString& out)
{
    QDir().mkpath(out);
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), folder, out});
    p.waitForFinished(-1);
    ChildResult r;
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() == 3) {
        r.documents = parts[0].toLongLong();
        r.seconds = parts[1].toDouble();
        r.peakKb = parts[2].toLong();
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // The engine runs as halvorine-batch runs it.
    package::prepareProcessForManyDocuments();
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    if (argc >= 3 && QByteArray(argv[1]) == "--make") {
        const QString folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
        const int n = argc > 3 ? std::max(1, atoi(argv[3])) : 1000;
        UnoOfficeOptions options;
        options.instance = 7300;
        options.headless = true;
        auto office = makeUnoOffice(options);
        const QString odt = folder + QStringLiteral("/odt");
        QDir().mkpath(odt);
        const QString fodt = folder + QStringLiteral("/doc.fodt");
        const QString first = makeOdt(*office, fodt, odt, n);
        for (const auto& [extension, filter] : formatFilters())
            makeCopies(*office, fodt, first, folder + QLatin1Char('/') + QString::fromLatin1(extension),
                       QString::fromLatin1(extension), QString::fromLatin1(filter), n);
        QFile::remove(fodt);
        office.reset();
        std::printf("%d documents each in %s/{odt,docx,xlsx,ods,fodt,rtf}\n", n, qPrintable(folder));
        return 0;
    }
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int slice = std::min(count, argc > 2 ? std::max(1, atoi(argv[2])) : 40);
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-package-XXXXXX"));
    auto path = [&](const char* name) {
        const QString p = dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(p);
        return p;
    };
    const QString in = path("in"), hundred = path("in-100"), large = path("in-large");

    UnoOfficeOptions options;
    options.instance = 7300;
    options.headless = true;
    auto office = makeUnoOffice(options);

    const QString fodt = dir.filePath(QStringLiteral("doc.fodt"));
    const QString first = makeOdt(*office, fodt, in, count);
    const QStringList sources = documentsIn(in);
    for (int i = 0; i < std::min(100, count); ++i)
        QFile::copy(sources[i], hundred + QLatin1Char('/') + QFileInfo(sources[i]).fileName());

    // The I/O floor: cp of the same files.
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), in, path("copied")});
    const double copySeconds = seconds(timer);

    // A safe copy's floor: each file read, written and synced.
    timer.restart();
    {
        const QString synced = path("copied-synced");
        for (const QString& source : sources) {
            QFile from(source), to(synced + QLatin1Char('/') + QFileInfo(source).fileName());
            from.open(QIODevice::ReadOnly);
            to.open(QIODevice::WriteOnly);
            to.write(from.readAll());
            to.flush();
            ::fsync(to.handle());
        }
    }
    const double syncedCopySeconds = seconds(timer);

    const double processorBefore = processorSeconds();
    const double engine1 = runEngine(sources, path("out-1"), 1);
    const double engineProcessor = processorSeconds() - processorBefore;
    const double engine2 = runEngine(sources, path("out-2"), 2);

    // The other formats: one document each, by the office (the flat one as written), copied.
    struct FormatRun {
        QString extension;
        double copy = 0, engine1 = 0, engine2 = 0;
    };
    std::vector<FormatRun> formats;
    for (const auto& [extension, filter] : formatFilters()) {
        FormatRun f{QString::fromLatin1(extension)};
        const QString folder = path(extension);
        makeCopies(*office, fodt, first, folder, f.extension, QString::fromLatin1(filter), count);
        const QStringList files = documentsIn(folder, QStringLiteral("*.") + f.extension);
        timer.restart();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), folder, folder + QStringLiteral("-copied")});
        f.copy = seconds(timer);
        f.engine1 = runEngine(files, path((std::string(extension) + "-out-1").c_str()), 1);
        f.engine2 = runEngine(files, path((std::string(extension) + "-out-2").c_str()), 2);
        formats.push_back(f);
    }

    // The office route on a slice, after one document to warm it.
    const QString officeOut = path("out-office");
    officeDocument(*office, sources[0], officeOut + QStringLiteral("/warm.odt"), 0);
    timer.restart();
    for (int i = 0; i < slice; ++i)
        officeDocument(*office, sources[i], officeOut + QLatin1Char('/') + QFileInfo(sources[i]).fileName(), i);
    const double officeSeconds = seconds(timer);
    office.reset();

    // Peak memory in fresh processes.
    const ChildResult m100 = runChild(hundred, path("mem-100"));
    const ChildResult mAll = runChild(in, path("mem-all"));
    {
        const QString picture = dir.filePath(QStringLiteral("picture.bin"));
        QFile f(picture);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < 200; ++i)
            f.write(noise(1 << 20));
        f.close();
        addPicture(first, large + QStringLiteral("/large.odt"), picture);
        QFile::remove(picture);
    }
    const ChildResult mLarge = runChild(large, path("mem-large"));

    const double docSize = double(QFileInfo(first).size()) / 1024;
    auto rate = [&](double s, int n) { return double(n) / s; };
    std::printf("document:                   %.1f KB, %d copies\n", docSize, count);
    std::printf("cp (I/O floor):             %8.0f documents/s  (%.3f s)\n", rate(copySeconds, count), copySeconds);
    std::printf("copy + fsync each file:     %8.0f documents/s  (%.3f s)\n", rate(syncedCopySeconds, count),
                syncedCopySeconds);
    std::printf("package engine, 1 thread:   %8.0f documents/s  (%.3f s)\n", rate(engine1, count), engine1);
    std::printf("  processor time:           %8.2f ms per document\n", engineProcessor * 1000 / count);
    std::printf("package engine, 2 threads:  %8.0f documents/s  (%.3f s)\n", rate(engine2, count), engine2);
    std::printf("office route, 1 job:        %8.1f documents/s  (%.1f ms per document, %d documents)\n",
                rate(officeSeconds, slice), officeSeconds * 1000 / slice, slice);
    std::printf("engine / office per document: %.0f times\n", (officeSeconds / slice) / (engine1 / count));
    std::printf("engine (1 thread) / cp time:  %.1f; / synced copy: %.1f\n", engine1 / copySeconds,
                engine1 / syncedCopySeconds);
    for (const FormatRun& f : formats)
        std::printf(".%-5s cp %.3f s, engine 1 thread %.3f s (%.1f x cp), 2 threads %.3f s\n", qPrintable(f.extension),
                    f.copy, f.engine1, f.engine1 / f.copy, f.engine2);
    std::printf("peak memory, engine child:  %lld documents %ld KB; %lld documents %ld KB; one %.0f MB document %ld KB\n",
                m100.documents, m100.peakKb, mAll.documents, mAll.peakKb,
                double(QFileInfo(large + QStringLiteral("/large.odt")).size()) / (1 << 20), mLarge.peakKb);
    return 0;
}
