// The office layer against a real, headless LibreOffice that the tests start themselves.
#include "Images.h"
#include "OfficeFixtures.h"
#include "office/Instances.h"
#include "office/IsInstalled.h"
#include "office/Leftovers.h"
#include "office/OfficeProcess.h"
#include "office/PlainWords.h"
#include "office/UnoOffice.h"
#include "shell/FailureReport.h"
#include "shell/Product.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QElapsedTimer>
#include <QLockFile>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace office;

namespace {

// Instances of this test process alone: a running copy of the program, or this test run by
// someone else at the same time, has other pipes and profiles.
constexpr int Instances = 10;

// Each offset selects its own instance options, so offices started under different offsets never
// share a pipe or profile. cleanupTestCase checks offsets 0 to Instances-1, so every offset used
// in this file has to stay below Instances. The highest one used here is 9.
UnoOfficeOptions testOptions(int offset) { return testOfficeOptions(offset); }

// Returns an empty array when the file cannot be opened. A source that vanished therefore compares
// as empty rather than aborting the comparison.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A process counts as alive only while /proc still has its stat entry and its state is not zombie.
// A reaped process, or one that never existed, has no entry and yields false.
bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) S ...": a zombie has ended, only its parent has not reaped it.
    const QByteArray line = stat.readAll();
    // The command name may itself contain ')', so the last one is used. In "12 (a)b) S 1 ..." the
    // state letter sits two bytes after the final ')'.
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// One document through the office in the order of the run; returns what it read before setting.
DocumentInfo runDocument(Office& office, const QString& source, const QString& output, const PropertyValues& values)
{
    // Calls follow the order a real run uses: service manager, Desktop, load, DispatchHelper,
    // frame. The office layer may rely on that order, so tests reuse this helper instead of
    // calling piecemeal.
    office.obtainServiceManager();
    office.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
    const DocumentRef document = office.loadComponentFromURL(fileUrl(source), QStringLiteral("_blank"), 0, {});
    office.createInstance(QStringLiteral("com.sun.star.frame.DispatchHelper"));
    const FrameRef frame = office.frameOf(document);
    // Read before any dispatch, so the returned info is what the source held. roundTrip uses it to
    // check the "Do not change" values.
    const DocumentInfo before = office.documentInfo(document);
    office.executeDispatch(frame, SetDocumentProperties, QString(), 0, values);
    // Stores under the new URL with the Writer8 filter. The loaded source file is not written;
    // roundTrip and lockedDocument compare its bytes before and after.
    office.executeDispatch(frame, SaveAs, QString(), 0, {{"URL", fileUrl(output)}, {"FilterName", Writer8}});
    // Closes even after a successful store. A failure in any earlier step throws past this line,
    // and callers catch it with failureOf.
    office.close(document, true);
    return before;
}

// The documents of the tests start with these properties.
const Meta original{"Original title", "Original subject", "Original\ncomment", {"old one", "old, two"}};

// True once processesOfGroup finds no member of the group left. An ended office whose group number
// is reused by another group would not count as ended.
bool groupEnded(pid_t group) { return processesOfGroup(group).isEmpty(); }

// The process waits for something (a modal message, say): asleep, and no processor time spent
// over several looks in a row. False when it ended first.
bool settled(pid_t pid)
{
    // Each look yields "state utime stime". An unreadable stat file, a zombie or a short line
    // gives an empty result, which ends the wait with false.
    const QString statFile = QStringLiteral("/proc/%1/stat").arg(pid);
    auto look = [&]() -> QByteArray {
        QFile stat(statFile);
        if (!stat.open(QIODevice::ReadOnly))
            return {};
        const QByteArray line = stat.readAll();
        // After the command's closing parenthesis: state, then utime and stime as the 12th and 13th fields.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // fields[0] is the state letter. Counting from it, index 11 is utime and index 12 is
        // stime.
        if (fields.size() < 13 || fields[0] == "Z")
            return {};
        return fields[0] + ' ' + fields[11] + ' ' + fields[12];
    };
    // Five equal sleeping looks 100 ms apart are needed. With the first look having nothing to
    // compare against, that takes at least about 600 ms.
    const int QuietLooks = 5;
    QByteArray last;
    QElapsedTimer waited;
    waited.start();
    // The loop also stops at 60 s. In that case the process was still busy and the result below is
    // false, the same as for an ended process.
    for (int quiet = 0; quiet < QuietLooks && waited.elapsed() < 60000;) {
        const QByteArray now = look();
        if (now.isEmpty())
            return false;
        // The counter rises only while the state is 'S' and both CPU times are unchanged. Any
        // running state or any tick spent resets it to zero.
        quiet = now.startsWith('S') && now == last ? quiet + 1 : 0;
        last = now;
        QThread::msleep(100);
    }
    return waited.elapsed() < 60000;
}

// What our offices may leave in a folder: temporary outputs, their store files, lock files.
QStringList leftoversIn(const QString& folder)
{
    // Hidden is needed because temporary outputs and lock files start with a dot. Dirs is included
    // because the temporary output is a folder; closingAfterStoreAndCheck sees the stored copy
    // inside one.
    return QDir(folder).entryList({".~halvorine-*", "lu*.tmp", ".~lock.*"},
                                  QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A document of about megabytes MB: the office's own small one with a picture of noise added.
void makeBigDocument(const QString& small, const QString& big, int megabytes)
{
    // The side assumes about three bytes per pixel. For 50 MB: sqrt(50*1048576/3) is about 4180,
    // and 4180*4180*3 is about 52.4 million bytes, which passes bigDocument's check of more than
    // 50,000,000.
    QTemporaryDir work;
    const int side = int(std::sqrt(double(megabytes) * 1024 * 1024 / 3));
    QDir().mkpath(work.filePath("Pictures"));
    QFile noise(work.filePath("Pictures/noise.png"));
    // A failed QVERIFY here records the failure and returns from this helper only. The caller goes
    // on and fails later at its own size or content checks.
    QVERIFY(noise.open(QIODevice::WriteOnly) && noise.write(noisePng(side, side)) > 0);
    noise.close();
    QProcess unzip;
    unzip.setWorkingDirectory(work.path());
    // Only the two entries that get edited are unpacked. Every other entry of the small document
    // stays inside the copy made below.
    unzip.start("unzip", {"-q", small, "content.xml", "META-INF/manifest.xml"});
    QVERIFY(unzip.waitForFinished(60000) && unzip.exitCode() == 0);
    // QVERIFY inside the lambda returns from the lambda alone. A failed edit is recorded but does
    // not stop the following steps.
    auto edit = [&](const QString& name, const QByteArray& before, const QByteArray& after) {
        QFile f(work.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        // Inserts just before the last occurrence of the closing tag. The new entry or paragraph
        // then lands inside the root element, as the last child.
        const int at = text.lastIndexOf(before);
        QVERIFY(at >= 0);
        text.insert(at, after);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    edit("META-INF/manifest.xml", "</manifest:manifest>",
         "<manifest:file-entry manifest:full-path=\"Pictures/noise.png\" manifest:media-type=\"image/png\"/>");
    edit("content.xml", "</office:text>",
         "<text:p><draw:frame draw:name=\"noise\" text:anchor-type=\"as-char\" svg:width=\"10cm\" svg:height=\"10cm\">"
         "<draw:image xlink:href=\"Pictures/noise.png\" xlink:type=\"simple\" xlink:show=\"embed\" "
         "xlink:actuate=\"onLoad\"/></draw:frame></text:p>");
    // The copy keeps all original entries. zip then replaces or adds only the three named files in
    // it.
    QVERIFY(QFile::copy(small, big));
    QProcess zip;
    zip.setWorkingDirectory(work.path());
    // -0 stores without compression, so the noise picture keeps the archive above the size the
    // test asserts.
    zip.start("zip", {"-q", "-0", big, "content.xml", "META-INF/manifest.xml", "Pictures/noise.png"});
    QVERIFY(zip.waitForFinished(120000) && zip.exitCode() == 0);
}

// Runs a command as the unprivileged account "nobody" (tests run as root in CI).
bool canSwitchUser() { return ::geteuid() == 0; }
QStringList asNobody(const QStringList& command)
{
    // 65534 is used for both uid and gid, and supplementary groups are dropped. "--" ends
    // setpriv's own options, so the command's flags reach the command unchanged.
    return QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"} + command;
}

} // namespace

class TestOffice : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The shared office of offset 0 used by most tests. It stays null in the child run where
    // HALVORINE_HIDDEN_OFFICE is set.
    std::unique_ptr<Office> office_;
    // Source documents made once in initTestCase with the `original` metadata. Tests copy them, or
    // only read them, and check their bytes stay unchanged.
    QString odt_, ott_;

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString good() const { return odt_; }
    // Proves an office is still usable after a failure. The earlier output is removed first, so a
    // file left by a previous call cannot satisfy the title check.
    void expectWorking(Office& office)
    {
        const QString out = path(QStringLiteral("works.odt"));
        QFile::remove(out);
        runDocument(office, good(), out, propertyValues("Works", "", QStringList(), ""));
        QCOMPARE(readMeta(out).title, QStringLiteral("Works"));
    }

private slots:
    void initTestCase()
    {
        // The office profile goes under the test folders of Qt, not the user's data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
        // Run again inside a mount namespace without LibreOffice: no office to make documents with.
        if (qEnvironmentVariableIsSet("HALVORINE_HIDDEN_OFFICE"))
            return;
        office_ = makeUnoOffice(testOptions(0));
        QDir().mkpath(path(QStringLiteral("src")));
        odt_ = path(QStringLiteral("src/plain.odt"));
        ott_ = path(QStringLiteral("src/template.ott"));
        // failureOf turns a thrown failure into its text. An empty string means both documents
        // were made.
        const QString failure = failureOf([&] {
            makeDocument(*office_, odt_, Writer8, original);
            makeDocument(*office_, ott_, QStringLiteral("writer8_template"), original);
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // readMeta reads the stored file directly, independent of the office. This checks that the
        // sources really carry the original properties.
        QCOMPARE(readMeta(odt_).title, QStringLiteral("Original title"));
        QCOMPARE(readMeta(ott_).keywords, QStringList({"old one", "old, two"}));
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("useTemplate");
        QTest::addColumn<QVariant>("keywords");
        QTest::addColumn<QStringList>("expectedKeywords");
        // A keyword list is passed through unchanged. This includes commas inside an entry,
        // surrounding spaces and non-ASCII.
        QTest::newRow("odt, keyword list kept exactly")
            << false << QVariant(QStringList{"alpha", "beta, gamma", " spaced ", "Ωmega"})
            << QStringList{"alpha", "beta, gamma", " spaced ", "Ωmega"};
        // Keyword text is split at commas; each part is trimmed and empty parts are dropped. "
        // one, two ,,three," becomes one, two, three.
        QTest::newRow("ott, keyword text split at commas")
            << true << QVariant(QStringLiteral(" one, two ,,three,")) << QStringList{"one", "two", "three"};
    }
    void roundTrip()
    {
        QFETCH(bool, useTemplate);
        QFETCH(QVariant, keywords);
        QFETCH(QStringList, expectedKeywords);
        const QString source = useTemplate ? ott_ : odt_;
        // The source bytes are kept before the run. The comparison at the end proves the office
        // never wrote back to the source.
        const QByteArray sourceBefore = contents(source);
        QDir().mkpath(path(QStringLiteral("out")));
        const QString output = path(QStringLiteral("out/result.odt"));
        // The title mixes characters that need XML escaping (&, <, ") with non-ASCII text. The
        // subject and description contain newlines that must survive.
        const QString title = QStringLiteral("Grüße, 日本語 & <tags> \"quoted\"");
        const QString subject = QStringLiteral("Zeile eins\nZeile zwei");
        const QString description = QStringLiteral("First line\nSecond line – ünïcödé\n\nFourth");

        const DocumentInfo before =
            runDocument(*office_, source, output, propertyValues(title, subject, keywords, description));
        QCOMPARE(before.title, QStringLiteral("Original title"));
        QCOMPARE(before.keywords, QStringList({"old one", "old, two"}));
        QCOMPARE(before.description, QStringLiteral("Original\ncomment"));

        const Meta meta = readMeta(output);
        QCOMPARE(meta.title, title);
        QCOMPARE(meta.subject, subject);
        QCOMPARE(meta.keywords, expectedKeywords);
        QCOMPARE(meta.description, description);
        QCOMPARE(contents(source), sourceBefore);

        // And back through the office: what the run would read for "Do not change".
        const DocumentRef stored = office_->loadComponentFromURL(fileUrl(output), "_blank", 0, {});
        const DocumentInfo after = office_->documentInfo(stored);
        office_->close(stored, true);
        QCOMPARE(after.keywords, expectedKeywords);
        QCOMPARE(after.description, description);
    }

    void awkwardNames_data()
    {
        QTest::addColumn<QString>("name");
        // Each name holds a character that is special in file URLs or outside ASCII. Space, '#',
        // '%20' and '?' go wrong when a path is turned into a URL without escaping.
        for (const char* name : {"with space.odt", "hash#1.odt", "per%20cent.odt", "what?.odt", "Grüße 日本.odt"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void awkwardNames()
    {
        QFETCH(QString, name);
        // The counter gives each row its own folders. The folder names themselves contain '#', '%'
        // and '?' as well.
        static int row = 0;
        ++row;
        const QString in = path(QStringLiteral("in %1").arg(row));
        const QString out = path(QStringLiteral("out #%? %1").arg(row));
        QDir().mkpath(in);
        QDir().mkpath(out);
        QVERIFY(QFile::copy(odt_, in + "/" + name));
        runDocument(*office_, in + "/" + name, out + "/" + name, propertyValues(name, "", QStringList(), ""));
        // Exactly one file is in the output folder. No temporary is left, and the name is kept
        // literally; for example "per%20cent" is not decoded to a space.
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{name});
        QCOMPARE(readMeta(out + "/" + name).title, name);
    }

    // Open in someone's office (a lock file beside it): read read-only, as the office does.
    void lockedDocument_data()
    {
        QTest::addColumn<QString>("lockOwner");
        QTest::newRow("another user") << QStringLiteral("Other User,other,elsewhere,01.01.2026 10:00,file:///home/other/.config/libreoffice/4;");
        // A lock that names this user and host but points to a profile that does not exist.
        QTest::newRow("this user") << QStringLiteral("Me,%1,%2,01.01.2026 10:00,file:///nowhere/profile;")
                                          .arg(qEnvironmentVariable("USER", "root"), QSysInfo::machineHostName());
    }
    void lockedDocument()
    {
        QFETCH(QString, lockOwner);
        const QString source = path(QStringLiteral("locked.odt"));
        QFile::remove(source);
        QVERIFY(QFile::copy(odt_, source));
        // The lock file sits beside the document under the name ".~lock.<name>#".
        QFile lock(path(QStringLiteral(".~lock.locked.odt#")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(lockOwner.toUtf8());
        lock.close();
        const QByteArray before = contents(source);
        const QString output = path(QStringLiteral("locked-out.odt"));
        runDocument(*office_, source, output, propertyValues("Read while locked", "", QStringList(), ""));
        QCOMPARE(readMeta(output).title, QStringLiteral("Read while locked"));
        // The source is unchanged, and remove() succeeding shows the lock file was still there.
        // The run neither wrote the document nor deleted someone else's lock.
        QCOMPARE(contents(source), before);
        QVERIFY(lock.remove());
    }

    void badDocuments_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        // Each row's expected text only has to be contained in the failure message; the message
        // must also name the path.
        QTest::newRow("missing file") << QStringLiteral("missing") << QStringLiteral("file not found");
        QTest::newRow("truncated zip") << QStringLiteral("truncated") << QStringLiteral("damaged");
        QTest::newRow("password") << QStringLiteral("password") << QStringLiteral("protected by a password");
        QTest::newRow("broken content") << QStringLiteral("badxml") << QStringLiteral("the file is damaged");
    }
    void badDocuments()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        const QString bad = path("bad-" + kind + ".odt");
        if (kind == "truncated") {
            QVERIFY(QFile::copy(odt_, bad));
            // Cutting the file to half its size leaves a zip without its central directory.
            QVERIFY(QFile::resize(bad, QFileInfo(bad).size() / 2));
        } else if (kind == "password") {
            // The password is given as a store argument, so the document is encrypted and loading
            // it without one fails.
            makeDocument(*office_, bad, Writer8, original, {{"Password", QStringLiteral("secret")}});
        } else if (kind == "badxml") {
            QVERIFY(QFile::copy(odt_, bad));
            QTemporaryDir work;
            QFile content(work.filePath("content.xml"));
            QVERIFY(content.open(QIODevice::WriteOnly));
            // Well-formed start, unfinished element. zip below replaces content.xml in the copied
            // document, leaving the other entries intact.
            content.write("<?xml version=\"1.0\"?><office:document-content><broken");
            content.close();
            QProcess zip;
            zip.setWorkingDirectory(work.path());
            zip.start("zip", {"-q", bad, "content.xml"});
            QVERIFY(zip.waitForFinished(30000) && zip.exitCode() == 0);
        }
        const QString failure = failureOf([&] {
            runDocument(*office_, bad, path("bad-out.odt"), propertyValues("x", "", QStringList(), ""));
        });
        QVERIFY2(failure.contains(expected), qPrintable(failure));
        QVERIFY2(failure.contains(bad), qPrintable(failure));
        // A failed load must not create an output file.
        QVERIFY(!QFile::exists(path("bad-out.odt")));
        // A bad document must not leave the shared office unusable for the next one.
        expectWorking(*office_);
    }

    void misuse_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        // The integer selects the matching case of the switch in misuse.
        QTest::newRow("null document") << 0 << QStringLiteral("No document is loaded");
        QTest::newRow("null frame") << 1 << QStringLiteral("No document is loaded");
        QTest::newRow("closed document") << 2 << QStringLiteral("already closed");
        QTest::newRow("unknown command") << 3 << QStringLiteral("not supported");
        QTest::newRow("store below a file") << 4 << QStringLiteral("Cannot store");
        QTest::newRow("value of a wrong type") << 5 << QStringLiteral("must be a text");
    }
    void misuse()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        office_->obtainServiceManager();
        const DocumentRef document = office_->loadComponentFromURL(fileUrl(odt_), "_blank", 0, {});
        const FrameRef frame = office_->frameOf(document);
        const QString failure = failureOf([&] {
            switch (kind) {
            case 0: office_->documentInfo(nullptr); break;
            case 1: office_->executeDispatch(nullptr, SaveAs, "", 0, {}); break;
            // Closes first, then uses the closed reference. The close at the end is skipped for
            // this row.
            case 2: office_->close(document, true); office_->documentInfo(document); break;
            // A real command name that the office layer does not accept.
            case 3: office_->executeDispatch(frame, ".uno:Print", "", 0, {}); break;
            case 4:
                office_->executeDispatch(frame, SaveAs, "", 0,
                                         {{"URL", fileUrl(odt_ + "/x.odt")}, {"FilterName", Writer8}});
                break;
            // An integer where the title needs text.
            case 5: office_->executeDispatch(frame, SetDocumentProperties, "", 0, {{"Properties.Title", 7}}); break;
            }
        });
        QVERIFY2(failure.contains(expected), qPrintable(failure));
        if (kind != 2)
            office_->close(document, true);
    }

    void killedOffice()
    {
        office_->obtainServiceManager();
        const DocumentRef document = office_->loadComponentFromURL(fileUrl(odt_), "_blank", 0, {});
        // Processes are collected before the kill, so the later check can prove that every one of
        // them was replaced.
        const QList<pid_t> before = processesOfGroup(officeGroupOf(testOptions(0).instance));
        QVERIFY(!before.isEmpty());
        const OfficeRecord killed = readRecord(testOptions(0).instance);
        // Socket paths are taken from the record now. After the restart the record holds the new
        // office's names.
        const QStringList killedSockets{pipeSocketPath(killed.pipe), singleInstanceSocketPath(killed.profile)};
        for (const QString& socket : killedSockets)
            QVERIFY2(QFileInfo::exists(socket), qPrintable(socket));
        // SIGKILL on each process means none of them can remove its sockets or lock files.
        for (pid_t pid : before)
            ::kill(pid, SIGKILL);
        // QTRY_VERIFY polls until every old process is gone, using its default timeout.
        QTRY_VERIFY(std::none_of(before.begin(), before.end(), alive));

        // A document of the killed office reports that the office ended, instead of waiting on a
        // dead pipe.
        const QString failure = failureOf([&] { office_->documentInfo(document); });
        QVERIFY2(failure.contains("office ended"), qPrintable(failure));
        // Closing that document also fails. It must fail with a message, not hang.
        QVERIFY(!failureOf([&] { office_->close(document, true); }).isEmpty());

        // This starts a new office for the same instance.
        expectWorking(*office_);
        // The office had the document open: its lock file went with it.
        QVERIFY2(leftoversIn(QFileInfo(odt_).path()).isEmpty(), qPrintable(leftoversIn(QFileInfo(odt_).path()).join(' ')));
        const QList<pid_t> after = processesOfGroup(officeGroupOf(testOptions(0).instance));
        QVERIFY(!after.isEmpty());
        for (pid_t pid : after)
            QVERIFY(!before.contains(pid));
        // A killed office cannot remove its sockets; the next start must not leave them behind.
        for (const QString& socket : killedSockets)
            QVERIFY2(!QFileInfo::exists(socket), qPrintable(socket));
    }

    void timeLimit()
    {
        UnoOfficeOptions options = testOptions(1);
        // A 1 ms limit, with nothing added per megabyte, cannot be met by any load. The load fails
        // with the timeout message.
        options.documentTimeout = std::chrono::milliseconds(1);
        options.timePerMegabyte = std::chrono::milliseconds(0);
        auto office = makeUnoOffice(options);
        office->obtainServiceManager();
        // The group of the office started above. After the timeout this group has to end.
        const pid_t started = officeGroupOf(options.instance);
        QVERIFY(!processesOfGroup(started).isEmpty());
        const QString failure = failureOf([&] { office->loadComponentFromURL(fileUrl(odt_), "_blank", 0, {}); });
        QVERIFY2(failure.contains("the office is not answering") && failure.contains("did not answer within"),
                 qPrintable(failure));
        QTRY_VERIFY(groupEnded(started));
        // The next use starts a fresh office under the same instance.
        office->obtainServiceManager();
        QVERIFY(!processesOfGroup(officeGroupOf(options.instance)).isEmpty());
    }

    // Offices of different instances side by side, each used from its own thread.
    void parallelInstances()
    {
        // QVERIFY cannot be used from worker threads, so each thread stores its failure text for
        // the checks after join.
        QString failures[2];
        std::thread workers[2];
        for (int w = 0; w < 2; ++w)
            workers[w] = std::thread([&, w] {
                failures[w] = failureOf([&] {
                    // Offsets 4 and 5 give the two workers separate instances.
                    auto office = makeUnoOffice(testOptions(4 + w));
                    const QString source = path(QStringLiteral("parallel-source-%1.odt").arg(w));
                    // Each worker reads its own copy of the source, so the two offices never open
                    // the same file.
                    QFile::copy(odt_, source);
                    for (int i = 0; i < 3; ++i)
                        runDocument(*office, source, path(QStringLiteral("parallel-%1-%2.odt").arg(w).arg(i)),
                                    propertyValues(QStringLiteral("Worker %1").arg(w), "", QStringList(), ""));
                });
            });
        for (std::thread& t : workers)
            t.join();
        for (int w = 0; w < 2; ++w) {
            QVERIFY2(failures[w].isEmpty(), qPrintable(failures[w]));
            for (int i = 0; i < 3; ++i)
                QCOMPARE(readMeta(path(QStringLiteral("parallel-%1-%2.odt").arg(w).arg(i))).title,
                         QStringLiteral("Worker %1").arg(w));
        }
    }

    void presenceCheck()
    {
        UnoOfficeOptions options = testOptions(2);
        // A path where no executable exists, so this office counts as not installed.
        options.executable = path("nowhere/soffice");
        std::unique_ptr<Office> missing = makeUnoOffice(options);
        // The shared office is already running and counts as installed.
        QVERIFY(IsOfficeInstalled(*office_));
        QVERIFY(!IsOfficeInstalled(*missing));
        // The text is compared exactly, including its line breaks and spelling.
        QCOMPARE(officeMissingText(),
                 QStringLiteral("Error 214878392\r\n\r\nOpenOffice is required to run this software. It is not installed on this "
                 "computer.\r\rWoud you like to open this site now?\r\n\r\n(If you think this error is a mistake and "
                 "you have OpenOffice installed, please email a screenshot of this error message and a screenshot of "
                 "the OpenOffice 'About' window to support@vantorel.example.com)"));
    }

    void endsItsOffice()
    {
        const UnoOfficeOptions options = testOptions(3);
        auto office = makeUnoOffice(options);
        office->obtainServiceManager();
        const QList<pid_t> started = processesOfGroup(officeGroupOf(options.instance));
        QVERIFY(started.size() >= 1);
        // Its own process group, apart from ours.
        for (pid_t pid : started)
            QVERIFY(::getpgid(pid) != ::getpgrp());
        // A document left open does not keep the office alive.
        office->loadComponentFromURL(fileUrl(odt_), "_blank", 0, {});
        // Destroying the office ends its processes before reset returns. That is why the check
        // below does not poll.
        office.reset();
        QVERIFY(std::none_of(started.begin(), started.end(), alive));
    }

    // Profiles of slots not in use for more than a day are removed when a program claims a slot.
    void staleProfilesRemoved()
    {
        // Slots 990 to 992 are far above those the other tests use.
        const QString folder = officeFolder();
        const QString stale = folder + "/office-profile-990", fresh = folder + "/office-profile-991",
                      held = folder + "/office-profile-992";
        for (const QString& p : {stale, fresh, held}) {
            QDir().mkpath(p + "/user");
            if (p != fresh)
                QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(p), nullptr, 0) == 0
                        && QProcess::execute("touch", {"-d", "3 days ago", p}) == 0);
        }
        // Holding slot 992's lock stands for another program using that slot. Its old profile must
        // be kept.
        QLockFile holder(InstanceSlots::lockPath(992));
        QVERIFY(holder.tryLock(0));
        InstanceSlots claimed;
        // Claiming a slot runs the sweep. Only the stale folder, whose slot is free, is removed.
        QVERIFY(claimed.acquire(1));
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(fresh));
        QVERIFY(QFileInfo::exists(held));
        for (const QString& p : {fresh, held})
            QDir(p).removeRecursively();
    }

    // An office whose owner died is ended when its slot is taken again; a process that only
    // has the recorded number now is not.
    void deadOwnersOfficeIsEnded()
    {
        const int slot = office::InstanceSlots::Count - 1;
        // A real office started outside any slot claim. The record written below makes it look
        // like the office of an owner that died.
        OfficeProcess leftover(findOfficeExecutable(QString()), slot, true);
        leftover.start(randomPipeName());
        const pid_t group = leftover.group();
        writeRecord(slot, {group, processStartTime(group), leftover.pipeName(), QString(), leftover.profileFolder()});
        QProcess unrelated;
        unrelated.start("sleep", {"60"});
        QVERIFY(unrelated.waitForStarted());
        const int other = slot - 1;
        // Same pid, start time off by one. The record matches the number but not the process, as
        // happens when a pid is reused.
        writeRecord(other, {pid_t(unrelated.processId()), processStartTime(pid_t(unrelated.processId())) + 1, {}, {}, {}});
        for (int s : {other, slot}) {
            QLockFile lock(InstanceSlots::lockPath(s));
            // The lock can be taken, so no owner holds the slot. The lock is released again before
            // the recorded office is ended.
            QVERIFY(lock.tryLock(0));
            lock.unlock();
            endRecordedOffice(s);
        }
        // The recorded office ends. The sleep process, which only shares a recorded number, keeps
        // running.
        QTRY_VERIFY(!leftover.running());
        QCOMPARE(unrelated.state(), QProcess::Running);
        unrelated.kill();
        unrelated.waitForFinished();
        // The record of the ended office is cleared, with group 0.
        QCOMPARE(readRecord(slot).group, pid_t(0));
        removeProfile(slot);
    }

    // Under umask 000 nobody else may connect to the office's socket or enter its profile; outputs
    // get the user's mode. What the office makes elsewhere stays readable to others: an office run
    // by root that made LibreOffice's shared extension cache private aborted every other user's.
    void privateUnderOpenUmask()
    {
        // Under umask 0, anything not restricted explicitly would come out open to everyone.
        const mode_t old = ::umask(0);
        // A cache folder that does not exist yet: every folder made on the way is ours alone.
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(path(QStringLiteral("new-cache/deeper"))));
        // Test mode would send paths to Qt's test folders; turned off, XDG_CACHE_HOME is used.
        QStandardPaths::setTestModeEnabled(false);
        UnoOfficeOptions options = testOptions(7);
        auto office = makeUnoOffice(options);
        // The failure is captured, not verified, so the umask, environment and test mode are
        // always restored before any check can return early.
        const QString failure = failureOf([&] { expectWorking(*office); });
        const OfficeRecord record = readRecord(options.instance);
        // /proc status of the group leader, read while the office is still running.
        QFile status(QStringLiteral("/proc/%1/status").arg(record.group));
        const QByteArray officeStatus = status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
        struct stat socket {}, profile {}, output {};
        // lstat looks at the socket itself. The socket must exist while the office runs.
        const bool haveSocket = ::lstat(QFile::encodeName(pipeSocketPath(record.pipe)), &socket) == 0;
        ::stat(QFile::encodeName(record.profile), &profile);
        ::stat(QFile::encodeName(path("works.odt")), &output);
        office.reset();
        ::umask(old);
        removeProfile(options.instance);
        qputenv("XDG_CACHE_HOME", cache);
        QStandardPaths::setTestModeEnabled(true);
        // Each folder created on the way to the profile, including the vendor folder, has no group
        // or other bits.
        for (const QString& made : {QStringLiteral("new-cache"), QStringLiteral("new-cache/deeper"),
                                    QStringLiteral("new-cache/deeper/") + product::Vendor}) {
            struct stat folder {};
            QCOMPARE(::stat(QFile::encodeName(path(made)).constData(), &folder), 0);
            QVERIFY2((folder.st_mode & 077) == 0, qPrintable(made));
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The pipe name is generated and long, so it cannot be guessed from the slot.
        QVERIFY(record.pipe.startsWith("halvorine_") && record.pipe.size() > 30);
        QVERIFY(haveSocket);
        QVERIFY(S_ISSOCK(socket.st_mode));
        QCOMPARE(socket.st_mode & 022, mode_t(0));
        QCOMPARE(profile.st_mode & 077, mode_t(0));
        // The office runs under umask 022, whatever the caller's umask. What it creates elsewhere
        // stays readable to others.
        QVERIFY2(officeStatus.contains("\nUmask:\t0022\n"), officeStatus.constData());
        // The output gets 0666 masked by the caller's umask, here 0, so 0666.
        QCOMPARE(output.st_mode & 0777, mode_t(0666));
        // Every start gets a new pipe, and an ended office leaves no socket.
        QVERIFY(!QFile::exists(pipeSocketPath(record.pipe)));
    }

    // An office that ends by itself (it crashed at start, say) cannot remove its sockets: once
    // it is found ended they go, since the next start takes new names.
    void endedOfficeLeavesNoSocket()
    {
        const QString fake = path(QStringLiteral("crashing-office"));
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 1\nexit 134\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        const int slot = testOptions(4).instance;
        OfficeProcess process(fake, slot, true);
        process.start(randomPipeName());
        const QStringList sockets{pipeSocketPath(process.pipeName()), singleInstanceSocketPath(process.profileFolder())};
        // Sockets are bound at the paths the office would use, and then left. They look like
        // sockets a crashed office could not remove.
        for (const QString& socket : sockets) {
            const QByteArray name = QFile::encodeName(socket);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // The zeroed address and the size minus one keep the path null-terminated.
            std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
            QVERIFY(QFileInfo::exists(socket));
        }
        // running() notices the end. The sockets must be gone by the time it reports false.
        QTRY_VERIFY_WITH_TIMEOUT(!process.running(), 10000);
        for (const QString& socket : sockets)
            QVERIFY2(!QFileInfo::exists(socket), qPrintable(socket));
        removeProfile(slot);
    }

    // Another user listening at the office's pipe first: refused at once, the office ended.
    void squattedPipeIsRefused()
    {
        if (!canSwitchUser())
            QSKIP("needs root to act as another user");
        UnoOfficeOptions options = testOptions(8);
        options.pipeName = randomPipeName();
        const QByteArray socketPath = QFile::encodeName(pipeSocketPath(options.pipeName));
        // A listener already sits at the pipe's socket path before the office starts.
        auto squatter = std::make_unique<Squatter>(QFile::decodeName(socketPath), Squatter::Silent);
        QVERIFY(squatter->started());
        auto office = makeUnoOffice(options);
        QElapsedTimer clock;
        clock.start();
        const QString failure = failureOf([&] { office->obtainServiceManager(); });
        const qint64 took = clock.elapsed();
        const pid_t group = officeGroupOf(options.instance);
        office.reset();
        // Nothing was sent to the listener. The refusal came before any data was written to it.
        QCOMPARE(squatter->received(), QByteArray());
        squatter.reset();
        QVERIFY2(failure.contains("another user's program holds " + QFile::decodeName(socketPath)), qPrintable(failure));
        // Refused promptly, well under the 15 s bound, rather than after a connection timeout.
        QVERIFY2(took < 15000, qPrintable(QString::number(took)));
        QVERIFY(groupEnded(group));
    }

    // A non-UTF-8 locale: the office still gets every name right.
    void anyLocale()
    {
        const QByteArray lcAll = qgetenv("LC_ALL"), lang = qgetenv("LANG");
        // A C locale is not UTF-8. The non-ASCII names below must still reach the office intact.
        qputenv("LC_ALL", "C");
        qputenv("LANG", "C");
        auto office = makeUnoOffice(testOptions(9));
        const QString in = path("Grüße aus Köln – 日本.odt"), out = path("Ausgabe ß/Ergebnis ü.odt");
        QDir().mkpath(QFileInfo(out).path());
        QVERIFY(QFile::copy(odt_, in));
        const QString failure = failureOf([&] {
            runDocument(*office, in, out, propertyValues("ünïcode", "", QStringList(), ""));
        });
        // The office is ended and the environment restored before any check can return early.
        office.reset();
        qputenv("LC_ALL", lcAll);
        qputenv("LANG", lang);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(readMeta(out).title, QStringLiteral("ünïcode"));
    }

    // Names of up to 255 bytes, for the source and the output.
    void longestNames()
    {
        // 251 bytes plus ".odt" makes 255 bytes, the usual limit for one name on Linux file
        // systems.
        const QString name = QString(251, QLatin1Char('n')) + ".odt";
        QCOMPARE(QFile::encodeName(name).size(), 255);
        const QString in = path("long-in/" + name), out = path("long-out/" + name);
        QDir().mkpath(QFileInfo(in).path());
        QDir().mkpath(QFileInfo(out).path());
        QVERIFY(QFile::copy(odt_, in));
        const QString failure = failureOf([&] { runDocument(*office_, in, out, propertyValues("Long", "", QStringList(), "")); });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(readMeta(out).title, QStringLiteral("Long"));
        QVERIFY(leftoversIn(QFileInfo(in).path()).isEmpty());
        // Hidden is listed so that a leftover temporary or lock file would show up here.
        QCOMPARE(QDir(QFileInfo(out).path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // An office stopped or killed while it stores: the call fails in plain words, nothing of
    // ours stays in the source and output folders, and the next document works.
    void officeStoppedOrKilledWhileStoring_data()
    {
        QTest::addColumn<bool>("kill");
        QTest::newRow("stopped (hangs)") << false;
        QTest::newRow("killed") << true;
    }
    void officeStoppedOrKilledWhileStoring()
    {
        QFETCH(bool, kill);
        UnoOfficeOptions options = testOptions(1);
        // A 4 s limit lets the stopped office hit the timeout quickly.
        options.documentTimeout = std::chrono::seconds(4);
        options.timePerMegabyte = std::chrono::milliseconds(0);
        auto office = makeUnoOffice(options);
        const QString in = path(kill ? "killed-in" : "stopped-in"), out = path(kill ? "killed-out" : "stopped-out");
        QDir().mkpath(in);
        QDir().mkpath(out);
        QVERIFY(QFile::copy(odt_, in + "/doc.odt"));
        office->obtainServiceManager();
        const DocumentRef document = office->loadComponentFromURL(fileUrl(in + "/doc.odt"), "_blank", 0, {});
        const FrameRef frame = office->frameOf(document);
        // Our offices make no lock file beside it: it would name their profile.
        QVERIFY(!QFile::exists(lockFileOf(in + "/doc.odt")));
        const pid_t group = officeGroupOf(options.instance);
        ::killpg(group, SIGSTOP);
        std::thread killer;
        if (kill)
            killer = std::thread([group] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                ::killpg(group, SIGKILL);
            });
        const QString failure = failureOf([&] {
            office->executeDispatch(frame, SaveAs, "", 0, {{"URL", fileUrl(out + "/doc.odt")}, {"FilterName", Writer8}});
        });
        if (killer.joinable())
            killer.join();
        // Both rows report the same prefix, naming the output.
        QVERIFY2(failure.startsWith("Cannot store " + out + "/doc.odt: the office"), qPrintable(failure));
        // In the stopped row the office layer itself ended the group after the timeout.
        QVERIFY(groupEnded(group));
        QVERIFY2(leftoversIn(in).isEmpty(), qPrintable(leftoversIn(in).join(' ')));
        // Nothing at all is left in the output folder: no partial file and no temporary.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        // The same office object starts a new office for the next document.
        runDocument(*office, in + "/doc.odt", out + "/doc.odt", propertyValues("Next", "", QStringList(), ""));
        QCOMPARE(readMeta(out + "/doc.odt").title, QStringLiteral("Next"));
        QVERIFY(leftoversIn(in).isEmpty());
    }

    // A full output file system: every document either whole under its name or not there at all.
    void fullDisk()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system");
        const QString out = path("full");
        QDir().mkpath(out);
        // 96 KiB of tmpfs fills after a few documents.
        QVERIFY(::mount("tmpfs", QFile::encodeName(out), "tmpfs", 0, "size=96k") == 0);
        QStringList failures;
        for (int i = 0; i < 20; ++i) {
            const QString failure = failureOf([&] {
                runDocument(*office_, odt_, out + QStringLiteral("/doc-%1.odt").arg(i),
                            propertyValues(QStringLiteral("Number %1").arg(i), "", QStringList(), ""));
            });
            if (!failure.isEmpty())
                failures << failure;
        }
        const QStringList left = QDir(out).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        QStringList whole;
        // A document counts as whole only if readMeta gets a title from it.
        for (const QString& name : left)
            if (name.startsWith("doc-") && !readMeta(out + "/" + name).title.isEmpty())
                whole << name;
        ::umount2(QFile::encodeName(out), MNT_DETACH);
        QVERIFY(!failures.isEmpty());
        QVERIFY2(failures.first().contains("disk full"), qPrintable(failures.first()));
        QCOMPARE(left, whole);
        // Each of the 20 documents is either stored whole or reported as failed, never both or
        // neither.
        QCOMPARE(left.size() + failures.size(), 20);
    }

    // A document of 50 MB passes in the time limit its size gives it.
    void bigDocument()
    {
        const QString big = path("big.odt");
        makeBigDocument(odt_, big, 50);
        // 50,000,000 is the lower bound. makeBigDocument aims at about 52 million bytes.
        QVERIFY(QFileInfo(big).size() > 50 * 1000 * 1000);
        const QString failure = failureOf([&] {
            runDocument(*office_, big, path("big-out.odt"), propertyValues("Big", "", QStringList(), ""));
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(readMeta(path("big-out.odt")).title, QStringLiteral("Big"));
        QVERIFY(QFileInfo(path("big-out.odt")).size() > 50 * 1000 * 1000);
        QFile::remove(big);
        QFile::remove(path("big-out.odt"));
    }

    // A document that was stored and checked is not failed because closing it failed; the
    // check of the stored copy runs before the copy gets its name.
    void closingAfterStoreAndCheck()
    {
        UnoOfficeOptions options = testOptions(2);
        QStringList warnings, checked;
        options.warning = [&](const QString& w) { warnings << w; };
        // The check gets the stored copy while it is still in the temporary folder and the source
        // path. Throwing fails the document.
        options.verifyStored = [&](const QString& stored, const QString& source) {
            checked << source;
            QVERIFY(QFileInfo(QFileInfo(stored).path()).fileName().startsWith(".~halvorine-"));
            if (source.endsWith("refused.odt"))
                throw Failure("media were dropped");
        };
        auto office = makeUnoOffice(options);
        const QString out = path("checked");
        QDir().mkpath(out);
        QVERIFY(QFile::copy(odt_, path("refused.odt")));
        const QString refused = failureOf([&] {
            runDocument(*office, path("refused.odt"), out + "/refused.odt", propertyValues("R", "", QStringList(), ""));
        });
        QVERIFY2(refused.contains("media were dropped"), qPrintable(refused));
        // A refused copy never gets its name in the output folder.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

        office->obtainServiceManager();
        const DocumentRef document = office->loadComponentFromURL(fileUrl(odt_), "_blank", 0, {});
        const FrameRef frame = office->frameOf(document);
        office->executeDispatch(frame, SaveAs, "", 0, {{"URL", fileUrl(out + "/kept.odt")}, {"FilterName", Writer8}});
        ::killpg(officeGroupOf(options.instance), SIGKILL);
        // The close failure becomes a warning, not a failure, because the document was stored and
        // checked.
        QVERIFY(failureOf([&] { office->close(document, true); }).isEmpty());
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains("was stored, but closing it failed"), qPrintable(warnings[0]));
        // The check ran for both documents in order, first the refused one, then odt_.
        QCOMPARE(checked, (QStringList{path("refused.odt"), odt_}));
        // No properties were set, so the kept copy carries the source's title.
        QCOMPARE(readMeta(out + "/kept.odt").title, original.title);
    }

    // Two offices of the window's kind side by side, each taking a free slot of its own and
    // calling from a thread of its own while the caller goes on.
    void twoWindowsSideBySide()
    {
        QString failures[2];
        int waits[2] = {0, 0};
        std::thread windows[2];
        for (int w = 0; w < 2; ++w)
            windows[w] = std::thread([&, w] {
                failures[w] = failureOf([&] {
                    // Default options, with no test offset, so each office has to find a free slot
                    // itself.
                    UnoOfficeOptions options;
                    options.headless = true;
                    // The callback counts calls, so the test can show the caller was called back
                    // while it waited.
                    options.whileWaiting = [&waits, w] {
                        ++waits[w];
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    };
                    auto office = makeUnoOffice(options);
                    // Starts the office without blocking this thread; the first runDocument waits
                    // for it.
                    office->startInBackground();
                    const QString source = path(QStringLiteral("window-source-%1.odt").arg(w));
                    QFile::copy(odt_, source);
                    for (int i = 0; i < 3; ++i)
                        runDocument(*office, source, path(QStringLiteral("window-%1-%2.odt").arg(w).arg(i)),
                                    propertyValues(QStringLiteral("Window %1").arg(w), "", QStringList(), ""));
                });
            });
        for (std::thread& t : windows)
            t.join();
        for (int w = 0; w < 2; ++w) {
            QVERIFY2(failures[w].isEmpty(), qPrintable(failures[w]));
            // At least one call back happened during the waits.
            QVERIFY(waits[w] > 0);
            for (int i = 0; i < 3; ++i)
                QCOMPARE(readMeta(path(QStringLiteral("window-%1-%2.odt").arg(w).arg(i))).title,
                         QStringLiteral("Window %1").arg(w));
        }
    }

    // An office run by another account that made LibreOffice's shared extension folder private
    // ends every office of this user at start: the failure names the folder and the mend.
    void unreadableSharedExtensionsExplained()
    {
        // As root the program runs as nobody beside root's private folder; another account
        // cannot read a folder of its own that has no permissions at all.
        const bool asRoot = canSwitchUser();
        QTemporaryDir top(QDir::tempPath() + "/halvorine-shared-XXXXXX");
        ::chmod(QFile::encodeName(top.path()), 0755);
        const QString install = top.filePath("install");
        const QString shared = install + "/share/uno_packages/cache/uno_packages";
        QVERIFY(QDir().mkpath(install + "/program") && QDir().mkpath(shared));
        QFile office(install + "/program/soffice");
        QVERIFY(office.open(QIODevice::WriteOnly));
        office.write("#!/bin/sh\nexit 1\n"); // the office as it ends there
        office.close();
        QCOMPARE(::chmod(QFile::encodeName(office.fileName()), 0755), 0);
        // As root the folder is root's and private. Otherwise mode 0 makes even its owner unable
        // to read it.
        QCOMPARE(::chmod(QFile::encodeName(shared), asRoot ? 0700 : 0), 0);
        const QString home = top.filePath("home");
        QVERIFY(QDir().mkpath(home + "/out"));
        QVERIFY(QFile::copy(odt_, home + "/a.odt"));
        if (asRoot)
            QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", home}), 0);

        QProcess batch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        // HOME alone then decides the program's folders, and no display is used.
        for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "DISPLAY"})
            env.remove(name);
        env.insert("PATH", install + "/program:" + env.value("PATH"));
        batch.setProcessEnvironment(env);
        const QStringList run{HV_BATCH_EXE, "--engine", "office", "--title", "X", "-o", home + "/out", home + "/a.odt"};
        QStringList command = asRoot ? asNobody(run) : run;
        batch.start(command.takeFirst(), command);
        QVERIFY(batch.waitForFinished(120000));
        const QString err = QString::fromUtf8(batch.readAllStandardError());
        QCOMPARE(batch.exitCode(), 1);
        // The message names the canonical path of the folder, with the command that makes it
        // readable.
        QVERIFY2(err.contains("chmod 755 " + QFileInfo(shared).canonicalFilePath()), qPrintable(err));
        // Readable, it is not named.
        QCOMPARE(::chmod(QFile::encodeName(shared), 0700), 0);
        // Once the folder is readable again, unreadableSharedExtensions finds nothing to name.
        QCOMPARE(unreadableSharedExtensions(office.fileName()), QString());
    }

    // The batch program: two at once with different homes, as root and as another user, under
    // an open umask and no locale, and a second Ctrl-C: every document done, no office left.
    void batchesSideBySide()
    {
        QTemporaryDir shared(QDir::tempPath() + "/halvorine-batches-XXXXXX");
        ::chmod(QFile::encodeName(shared.path()), 0755);
        const QString name = QStringLiteral("Bericht ü.odt");
        struct Run {
            QString home;
            bool nobody;
            QProcess process;
        };
        Run runs[3];
        for (int r = 0; r < 3; ++r) {
            runs[r].home = shared.filePath(QStringLiteral("home %1").arg(r));
            runs[r].nobody = r == 2;
            // The nobody run needs root; without root only the first two runs start.
            if (runs[r].nobody && !canSwitchUser())
                continue;
            QDir().mkpath(runs[r].home + "/in");
            QDir().mkpath(runs[r].home + "/out");
            for (int i = 0; i < 2; ++i)
                QVERIFY(QFile::copy(odt_, runs[r].home + QStringLiteral("/in/%1 %2").arg(i).arg(name)));
            if (runs[r].nobody)
                QVERIFY(QProcess::execute("chown", {"-R", "65534:65534", runs[r].home}) == 0);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("HOME", runs[r].home);
            env.remove("XDG_CACHE_HOME");
            env.remove("XDG_DATA_HOME");
            env.remove("XDG_CONFIG_HOME");
            env.insert("LANG", "C");
            env.insert("LC_ALL", "C");
            runs[r].process.setProcessEnvironment(env);
            // The shell sets umask 000 and then execs the batch program. "$0" is the executable
            // and "$@" its arguments.
            QStringList command{"sh", "-c", "umask 000; exec \"$0\" \"$@\"", HV_BATCH_EXE, "-j", "1", "--title", "Batch",
                                "-o", runs[r].home + "/out", runs[r].home + "/in"};
            if (runs[r].nobody)
                command = asNobody(command);
            runs[r].process.start(command.takeFirst(), command);
        }
        for (Run& run : runs) {
            if (run.nobody && !canSwitchUser())
                continue;
            // The process is waited on only if it is still running.
            if (run.process.state() != QProcess::NotRunning)
                QVERIFY(run.process.waitForFinished(600000));
            QVERIFY2(run.process.exitCode() == 0, run.process.readAllStandardError().constData());
            const QStringList outputs = QDir(run.home + "/out").entryList(QDir::Files | QDir::Hidden);
            // Both inputs are stored in out.
            QCOMPARE(outputs.size(), 2);
            for (const QString& output : outputs)
                QCOMPARE(readMeta(run.home + "/out/" + output).title, QStringLiteral("Batch"));
            const QString cache = run.home + "/.cache";
            // No office of the run is left under its cache.
            QVERIFY(officesUnder(cache).isEmpty());
            // Each profile folder under the vendor and product folder is private.
            for (const QString& profile : QDir(cache + "/Vantorel/" + product::Name).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                struct stat info {};
                ::stat(QFile::encodeName(cache + "/Vantorel/" + product::Name + "/" + profile), &info);
                QCOMPARE(info.st_mode & 077, mode_t(0));
            }
        }

        // A second Ctrl-C ends the batch at once: its offices end with it.
        const QString many = shared.filePath("many");
        QDir().mkpath(many + "/out");
        for (int i = 0; i < 8; ++i)
            QFile::copy(odt_, many + QStringLiteral("/d%1.odt").arg(i));
        QProcess batch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", many + "/cache");
        batch.setProcessEnvironment(env);
        batch.setReadChannel(QProcess::StandardError);
        batch.start(HV_BATCH_EXE, {"-j", "2", "--subject", "S", "-o", many + "/out", many});
        QByteArray err;
        // Reads standard error until the first progress line shows that documents are under way.
        while (!err.contains("[1/8]") && batch.waitForReadyRead(120000))
            err += batch.readAllStandardError();
        QVERIFY2(err.contains("[1/8]"), err.constData());
        ::kill(pid_t(batch.processId()), SIGINT);
        ::kill(pid_t(batch.processId()), SIGINT);
        QVERIFY(batch.waitForFinished(60000));
        // Polls until every office of the interrupted batch is gone.
        QTRY_VERIFY(officesUnder(many + "/cache").isEmpty());
        // What the ended offices were writing goes when the next run takes their slots.
        // (The first run may have stored these two already.)
        batch.start(HV_BATCH_EXE, {"-j", "2", "--overwrite", "--subject", "S", "-o", many + "/out", many + "/d0.odt", many + "/d1.odt"});
        QVERIFY(batch.waitForFinished(300000));
        QCOMPARE(batch.exitCode(), 0);
        // No temporaries or lock files from the ended offices stay in the output folder.
        QVERIFY2(leftoversIn(many + "/out").isEmpty(), qPrintable(leftoversIn(many + "/out").join(' ')));
        QVERIFY(officesUnder(many + "/cache").isEmpty());
    }

    // Without LibreOffice's libraries (hidden in a mount namespace) both programs start and
    // say so; the window's check tells the user and ends.
    void withoutLibreOffice()
    {
        // Needs root and a mount namespace to hide the office libraries.
        if (::geteuid() != 0 || QProcess::execute("unshare", {"-m", "true"}) != 0)
            QSKIP("needs a mount namespace");
        // The child run inside the namespace, where the office libraries are hidden.
        if (qEnvironmentVariableIsSet("HALVORINE_HIDDEN_OFFICE")) {
            QVERIFY(!officeInstalled());
            auto office = makeUnoOffice();
            QVERIFY(!office->installed());
            QVERIFY(!IsOfficeInstalled(*office));
            // Using the office fails with a plain message instead of trying to start.
            QVERIFY(failureOf([&] { office->obtainServiceManager(); }).contains("LibreOffice is not installed"));
            return;
        }
        // An empty folder is mounted over the office libraries, inside the namespace only.
        QTemporaryDir empty;
        auto hidden = [&](const QStringList& command) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("HALVORINE_HIDDEN_OFFICE", "1");
            env.insert("QT_QPA_PLATFORM", "offscreen");
            p.setProcessEnvironment(env);
            // "$0" is the empty folder and "$@" the command to exec after the mount.
            p.start("unshare", QStringList{"-m", "sh", "-c", "mount --bind \"$0\" /usr/lib/libreoffice && exec \"$@\"",
                                           empty.path()} + command);
            // Waits for the end and returns code, output and errors; if the process never started,
            // it returns -1 and empty output.
            return p.waitForStarted() ? p.waitForFinished(60000), std::make_tuple(p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError())
                                      : std::make_tuple(-1, QByteArray(), QByteArray());
        };
        const auto [selfCode, selfOut, selfErr] =
            hidden({QCoreApplication::applicationFilePath(), "withoutLibreOffice"});
        QVERIFY2(selfCode == 0, (selfOut + selfErr).constData());
        // The package engine needs no office; a document that goes to the office does.
        const auto [packageCode, packageOut, packageErr] =
            hidden({HV_BATCH_EXE, "--dry-run", "--engine", "package", "--title", "x", "-o", QDir::tempPath(), odt_});
        // The package engine needs no office, so the dry run reports it and succeeds.
        QVERIFY2(packageCode == 0 && packageOut.contains("Engine:   package"), (packageOut + packageErr).constData());
        const auto [code, stdOut, stdErr] = hidden({HV_BATCH_EXE, "--engine", "office", "--title", "x", "-o", QDir::tempPath(), odt_});
        // Exit code 2 stands apart from code 1, used for a document that failed.
        QCOMPARE(code, 2);
        QVERIFY2(stdErr.contains("LibreOffice is missing") && stdErr.contains("apt-get install"), stdErr.constData());
        // The program itself starts; the missing office is found by the program, not by the
        // dynamic loader.
        QVERIFY2(!stdErr.contains("error while loading shared libraries"), stdErr.constData());

        // The window program starts too, and waits in its message (offscreen nobody answers it).
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        window.setProcessEnvironment(env);
        // "$0" is the empty folder and "$1" the window program beside the batch executable.
        window.start("unshare", {"-m", "sh", "-c", "mount --bind \"$0\" /usr/lib/libreoffice && exec \"$1\"", empty.path(),
                                 QFileInfo(HV_BATCH_EXE).path() + "/halvorine"});
        QVERIFY(window.waitForStarted());
        // The window program waits in its message rather than ending or crashing.
        QVERIFY2(settled(pid_t(window.processId())), "the window program ended instead of waiting in its message");
        ::kill(pid_t(window.processId()), SIGTERM);
        QVERIFY(window.waitForFinished(10000));
        QVERIFY2(!window.readAllStandardError().contains("error while loading"), "the window program did not start");
    }

    void cleanupTestCase()
    {
        // The shared office ends first, so every group below can be checked as ended.
        office_.reset();
        for (int offset = 0; offset < Instances; ++offset) {
            // No office group of any test offset is left running.
            QVERIFY(groupEnded(officeGroupOf(testOptions(offset).instance)));
            QVERIFY(officesUnder(officeProfileFolder(testOptions(offset).instance)).isEmpty());
            // Each offset's profile is removed, so the next run starts from empty folders.
            removeProfile(testOptions(offset).instance);
        }
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication without any GUI.
QTEST_GUILESS_MAIN(TestOffice)
#include "test_office.moc"
