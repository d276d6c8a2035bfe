// The office layer against a real, headless LibreOffice that the tests start themselves.
#include "OfficeFixtures.h"
#include "office/IsInstalled.h"
#include "office/OfficeProcess.h"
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

#include <csignal>
#include <thread>
#include <unistd.h>

using namespace office;

namespace {

// Instances of this test process alone: a running copy of the program, or this test run by
// someone else at the same time, has other pipes and profiles.
constexpr int Instances = 7;

UnoOfficeOptions testOptions(int offset) { return testOfficeOptions(offset); }

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) S ...": a zombie has ended, only its parent has not reaped it.
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// One document through the office in the order of the run; returns what it read before setting.
DocumentInfo runDocument(Office& office, const QString& source, const QString& output, const PropertyValues& values)
{
    office.obtainServiceManager();
    office.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
    const DocumentRef document = office.loadComponentFromURL(fileUrl(source), QStringLiteral("_blank"), 0, {});
    office.createInstance(QStringLiteral("com.sun.star.frame.DispatchHelper"));
    const FrameRef frame = office.frameOf(document);
    const DocumentInfo before = office.documentInfo(document);
    office.executeDispatch(frame, SetDocumentProperties, QString(), 0, values);
    office.executeDispatch(frame, SaveAs, QString(), 0, {{"URL", fileUrl(output)}, {"FilterName", Writer8}});
    office.close(document, true);
    return before;
}

// The documents of the tests start with these properties.
const Meta original{"Original title", "Original subject", "Original\ncomment", {"old one", "old, two"}};

QString failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Failure& f) {
        return QString::fromUtf8(f.what());
    }
    return {};
}

} // namespace

class TestOffice : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Office> office_;
    QString odt_, ott_;

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString good() const { return odt_; }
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
        office_ = makeUnoOffice(testOptions(0));
        QDir().mkpath(path(QStringLiteral("src")));
        odt_ = path(QStringLiteral("src/plain.odt"));
        ott_ = path(QStringLiteral("src/template.ott"));
        const QString failure = failureOf([&] {
            makeDocument(*office_, odt_, Writer8, original);
            makeDocument(*office_, ott_, QStringLiteral("writer8_template"), original);
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(readMeta(odt_).title, QStringLiteral("Original title"));
        QCOMPARE(readMeta(ott_).keywords, QStringList({"old one", "old, two"}));
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("useTemplate");
        QTest::addColumn<QVariant>("keywords");
        QTest::addColumn<QStringList>("expectedKeywords");
        QTest::newRow("odt, keyword list kept exactly")
            << false << QVariant(QStringList{"alpha", "beta, gamma", " spaced ", "Ωmega"})
            << QStringList{"alpha", "beta, gamma", " spaced ", "Ωmega"};
        QTest::newRow("ott, keyword text split at commas")
            << true << QVariant(QStringLiteral(" one, two ,,three,")) << QStringList{"one", "two", "three"};
    }
    void roundTrip()
    {
        QFETCH(bool, useTemplate);
        QFETCH(QVariant, keywords);
        QFETCH(QStringList, expectedKeywords);
        const QString source = useTemplate ? ott_ : odt_;
        const QByteArray sourceBefore = contents(source);
        QDir().mkpath(path(QStringLiteral("out")));
        const QString output = path(QStringLiteral("out/result.odt"));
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
        for (const char* name : {"with space.odt", "hash#1.odt", "per%20cent.odt", "what?.odt", "Grüße 日本.odt"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void awkwardNames()
    {
        QFETCH(QString, name);
        static int row = 0;
        ++row;
        const QString in = path(QStringLiteral("in %1").arg(row));
        const QString out = path(QStringLiteral("out #%? %1").arg(row));
        QDir().mkpath(in);
        QDir().mkpath(out);
        QVERIFY(QFile::copy(odt_, in + "/" + name));
        runDocument(*office_, in + "/" + name, out + "/" + name, propertyValues(name, "", QStringList(), ""));
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{name});
        QCOMPARE(readMeta(out + "/" + name).title, name);
    }

    // Open in someone's office (a lock file beside it): read read-only, as the office does.
    void lockedDocument_data()
    {
        QTest::addColumn<QString>("lockOwner");
        QTest::newRow("another user") << QStringLiteral("Other User,other,elsewhere,01.01.2026 10:00,file:///home/other/.config/libreoffice/4;");
        QTest::newRow("this user") << QStringLiteral("Me,%1,%2,01.01.2026 10:00,file:///nowhere/profile;")
                                          .arg(qEnvironmentVariable("USER", "root"), QSysInfo::machineHostName());
    }
    void lockedDocument()
    {
        QFETCH(QString, lockOwner);
        const QString source = path(QStringLiteral("locked.odt"));
        QFile::remove(source);
        QVERIFY(QFile::copy(odt_, source));
        QFile lock(path(QStringLiteral(".~lock.locked.odt#")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(lockOwner.toUtf8());
        lock.close();
        const QByteArray before = contents(source);
        const QString output = path(QStringLiteral("locked-out.odt"));
        runDocument(*office_, source, output, propertyValues("Read while locked", "", QStringList(), ""));
        QCOMPARE(readMeta(output).title, QStringLiteral("Read while locked"));
        QCOMPARE(contents(source), before);
        QVERIFY(lock.remove());
    }

    void badDocuments_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing file") << QStringLiteral("missing") << QStringLiteral("the file does not exist");
        QTest::newRow("truncated zip") << QStringLiteral("truncated") << QStringLiteral("damaged");
        QTest::newRow("password") << QStringLiteral("password") << QStringLiteral("protected by a password");
        QTest::newRow("broken content") << QStringLiteral("badxml") << QStringLiteral("content could not be read");
    }
    void badDocuments()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        const QString bad = path("bad-" + kind + ".odt");
        if (kind == "truncated") {
            QVERIFY(QFile::copy(odt_, bad));
            QVERIFY(QFile::resize(bad, QFileInfo(bad).size() / 2));
        } else if (kind == "password") {
            makeDocument(*office_, bad, Writer8, original, {{"Password", QStringLiteral("secret")}});
        } else if (kind == "badxml") {
            QVERIFY(QFile::copy(odt_, bad));
            QTemporaryDir work;
            QFile content(work.filePath("content.xml"));
            QVERIFY(content.open(QIODevice::WriteOnly));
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
        QVERIFY(!QFile::exists(path("bad-out.odt")));
        expectWorking(*office_);
    }

    void misuse_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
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
            case 2: office_->close(document, true); office_->documentInfo(document); break;
            case 3: office_->executeDispatch(frame, ".uno:Print", "", 0, {}); break;
            case 4:
                office_->executeDispatch(frame, SaveAs, "", 0,
                                         {{"URL", fileUrl(odt_ + "/x.odt")}, {"FilterName", Writer8}});
                break;
            case 5: office_->executeDispatch(frame, SetDocumentProperties, "", 0, {{"Properties.Title", 7}}); break;
            }
        });
        QVERIFY2(failure.contains(expected), qPrintable(failure));
        if (kind != 2)
            office_->close(document, true);
    }

    void killedOffice()
    {
        const QString pipe = officePipeName(testOptions(0));
        office_->obtainServiceManager();
        const DocumentRef document = office_->loadComponentFromURL(fileUrl(odt_), "_blank", 0, {});
        const QList<pid_t> before = officeProcesses(pipe);
        QVERIFY(!before.isEmpty());
        for (pid_t pid : before)
            ::kill(pid, SIGKILL);
        QTRY_VERIFY(std::none_of(before.begin(), before.end(), alive));

        const QString failure = failureOf([&] { office_->documentInfo(document); });
        QVERIFY2(failure.contains("office ended"), qPrintable(failure));
        QVERIFY(!failureOf([&] { office_->close(document, true); }).isEmpty());

        expectWorking(*office_);
        const QList<pid_t> after = officeProcesses(pipe);
        QVERIFY(!after.isEmpty());
        for (pid_t pid : after)
            QVERIFY(!before.contains(pid));
    }

    void timeLimit()
    {
        UnoOfficeOptions options = testOptions(1);
        options.documentTimeout = std::chrono::milliseconds(1);
        auto office = makeUnoOffice(options);
        office->obtainServiceManager();
        const QList<pid_t> started = officeProcesses(officePipeName(options));
        QVERIFY(!started.isEmpty());
        const QString failure = failureOf([&] { office->loadComponentFromURL(fileUrl(odt_), "_blank", 0, {}); });
        QVERIFY2(failure.contains("did not answer within"), qPrintable(failure));
        QTRY_VERIFY(std::none_of(started.begin(), started.end(), alive));
        office->obtainServiceManager();
        QVERIFY(!officeProcesses(officePipeName(options)).isEmpty());
    }

    // Offices of different instances side by side, each used from its own thread.
    void parallelInstances()
    {
        QString failures[2];
        std::thread workers[2];
        for (int w = 0; w < 2; ++w)
            workers[w] = std::thread([&, w] {
                failures[w] = failureOf([&] {
                    auto office = makeUnoOffice(testOptions(4 + w));
                    const QString source = path(QStringLiteral("parallel-source-%1.odt").arg(w));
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
        options.executable = path("nowhere/soffice");
        std::unique_ptr<Office> missing = makeUnoOffice(options);
        QVERIFY(IsOfficeInstalled(*office_));
        QVERIFY(!IsOfficeInstalled(*missing));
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
        const QList<pid_t> started = officeProcesses(officePipeName(options));
        QVERIFY(started.size() >= 1);
        // Its own process group, apart from ours.
        for (pid_t pid : started)
            QVERIFY(::getpgid(pid) != ::getpgrp());
        // A document left open does not keep the office alive.
        office->loadComponentFromURL(fileUrl(odt_), "_blank", 0, {});
        office.reset();
        QVERIFY(std::none_of(started.begin(), started.end(), alive));
    }

    // An office left running by a program that was killed holds the pipe and the profile.
    void leftoverOfficeIsReplaced()
    {
        const UnoOfficeOptions options = testOptions(6);
        const QString pipe = officePipeName(options);
        auto leftover = std::make_unique<OfficeProcess>(findOfficeExecutable(QString()), officeProfileFolder(options),
                                                        pipe, true);
        leftover->start();
        QTRY_VERIFY_WITH_TIMEOUT(officeProcesses(pipe).size() >= 2, 20000); // oosplash and soffice.bin
        const QList<pid_t> old = officeProcesses(pipe);
        auto office = makeUnoOffice(options);
        expectWorking(*office);
        for (pid_t pid : old)
            QVERIFY(!alive(pid));
        office.reset();
        QVERIFY(officeProcesses(pipe).isEmpty());
    }

    void cleanupTestCase()
    {
        office_.reset();
        for (int offset = 0; offset < Instances; ++offset) {
            const QList<pid_t> left = officeProcesses(officePipeName(testOptions(offset)));
            QVERIFY2(std::none_of(left.begin(), left.end(), alive), qPrintable(officePipeName(testOptions(offset))));
            QDir(officeProfileFolder(testOptions(offset))).removeRecursively();
        }
    }
};

QTEST_GUILESS_MAIN(TestOffice)
#include "test_office.moc"
