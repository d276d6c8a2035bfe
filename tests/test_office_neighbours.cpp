// Our offices among other users and after killed runs: nobody else can reach or stall them,
// and nothing of ours stays behind.
#include "OfficeFixtures.h"

#include "office/Instances.h"
#include "office/Leftovers.h"
#include "office/OfficeProcess.h"
#include "office/PlainWords.h"
#include "shell/Failure.h"
#include "shell/DocumentLock.h"
#include "shell/Product.h"
#include "Packages.h"
#include "WhenMade.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QSysInfo>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace office;

namespace {

struct Outcome {
    int status = -1;
    QString out;
};

// halvorine-batch with its own cache folder (its offices' profiles and records).
Outcome runBatch(const QStringList& args, const QString& cache, const QByteArray& startName = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CACHE_HOME", cache);
    if (!startName.isEmpty())
        env.insert("HALVORINE_TEST_START_NAME", QString::fromLatin1(startName));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(HV_BATCH_EXE), args);
    if (!p.waitForFinished(300000))
        qFatal("halvorine-batch did not end");
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

QString officeFolderIn(const QString& cache) { return QStringLiteral("%1/%2/%3").arg(cache, product::Vendor, product::Name); }

// The sockets that the offices recorded in a cache folder use: their pipes and single-instance pipes.
QStringList recordedSockets(const QString& cache)
{
    QStringList sockets;
    const QDir folder(officeFolderIn(cache));
    for (const QString& name : folder.entryList({"office-profile-*.office"}, QDir::Files)) {
        QFile record(folder.filePath(name));
        if (!record.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = record.readAll().split('\n');
        if (!lines.value(1).isEmpty())
            sockets << pipeSocketPath(QString::fromUtf8(lines.value(1)));
        if (!lines.value(3).isEmpty())
            sockets << singleInstanceSocketPath(QString::fromUtf8(lines.value(3)));
    }
    return sockets;
}

// What a run of ours may leave beside documents.
QStringList leftoversIn(const QString& folder)
{
    return QDir(folder).entryList({".~*"}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestOfficeNeighbours : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString odt_;

    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        OfficeForTest office;
        odt_ = path("plain.odt");
        const QString failure = failureOf([&] { makeDocument(*office, odt_, Writer8, {"Old", "", "", {}}); });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // What a killed process wrote beside documents goes; what a living one or another user
    // wrote stays, and so does a lock file that none of our offices wrote.
    void sweepTakesOnlyDeadOwnersFiles()
    {
        const QString folder = path("sweep");
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder), 0777);
        // A process that made a temporary output and a scratch folder, then died.
        int names[2];
        QVERIFY(::pipe(names) == 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            const QByteArray made = QFile::encodeName(temporaryBeside(folder + "/dead.odt")) + '\n'
                + QFile::encodeName(makeScratchFolder(folder + "/dead.odt"));
            ::close(::open(made.split('\n').front().constData(), O_CREAT | O_WRONLY, 0600));
            [[maybe_unused]] auto w = ::write(names[1], made.constData(), size_t(made.size()));
            ::_exit(0);
        }
        ::close(names[1]);
        QFile told;
        QVERIFY(told.open(names[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        const QList<QByteArray> dead = told.readAll().split('\n');
        ::waitpid(writer, nullptr, 0);
        QCOMPARE(dead.size(), 2);
        const QString deadTemporary = QFile::decodeName(dead[0]), deadScratch = QFile::decodeName(dead[1]);
        QVERIFY(QFileInfo(deadTemporary).fileName().startsWith(".~dead.odt."));
        // Another user's, made by a process that is gone as well.
        const QString foreign = QString(deadTemporary).replace("dead.odt", "foreign.odt");
        QVERIFY(QFile(foreign).open(QIODevice::WriteOnly));
        QVERIFY(::chown(QFile::encodeName(foreign), Squatter::Nobody, Squatter::Nobody) == 0);
        // Ours, of this living process.
        const QString living = temporaryBeside(folder + "/living.odt");
        QVERIFY(QFile(living).open(QIODevice::WriteOnly));
        const QString livingScratch = makeScratchFolder(folder + "/living.odt");
        // Lock files: one of an office of ours whose start name is gone, one of another program.
        const QString gone = QUrl::fromLocalFile(officeProfileFolder(InstanceSlots::Count - 3) + ".0123456789abcdef0123456789abcdef").toString();
        for (const auto& [document, profile] : {std::pair{QString("ours.odt"), gone},
                                                std::pair{QString("theirs.odt"), QString("file:///home/someone/.config/libreoffice/4")}}) {
            QFile lock(lockFileOf(folder + "/" + document));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QStringLiteral(",someone,%1,13.12.2026 05:00,%2;").arg(QSysInfo::machineHostName(), profile).toUtf8());
        }
        removeLeftoversOfKilledRuns({folder + "/ours.odt", folder + "/theirs.odt"});
        QCOMPARE(QFileInfo::exists(deadTemporary), false);
        QCOMPARE(QFileInfo::exists(deadScratch), false);
        QCOMPARE(QFileInfo::exists(lockFileOf(folder + "/ours.odt")), false);
        QVERIFY(QFileInfo::exists(foreign));
        QVERIFY(QFileInfo::exists(living));
        QVERIFY(QFileInfo::exists(livingScratch));
        QVERIFY(QFileInfo::exists(lockFileOf(folder + "/theirs.odt")));
        removeScratchFolder(livingScratch);
    }

    // A document open in LibreOffice is not changed in place: the run names the holder and since
    // when, as the office's own lock file tells. An empty file named as a document is refused on
    // the office route too, and no office starts for it.
    void documentsTheOfficeMustNotTouch()
    {
        const QString doc = path("held.odt"), cache = path("held-cache");
        QVERIFY(QFile::copy(odt_, doc));
        // The user's own LibreOffice (its own profile, locking as it comes) holds the document;
        // ours take no office locks.
        const QString userProfile = path("user-office");
        QProcess user;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("UserInstallation", QUrl::fromLocalFile(userProfile).toString());
        user.setProcessEnvironment(environment);
        user.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        user.start("soffice", {"--headless", "--norestore", "--nologo", doc});
        const auto endUserOffice = qScopeGuard([&] {
            for (const pid_t pid : officesUnder(userProfile))
                ::kill(pid, SIGKILL);
            user.kill();
            user.waitForFinished(10000);
        });
        std::optional<LockHolder> holder;
        for (int i = 0; i < 600 && !(holder = documentLockHolder(doc)); ++i)
            QTest::qWait(100);
        QVERIFY(holder);
        QVERIFY2(!holder->user.isEmpty() && !holder->since.isEmpty(), fileBytes(lockFileOf(doc)).constData());
        const Outcome held = runBatch({"--in-place", "--title", "New", doc}, cache);
        QCOMPARE(held.status, 1);
        QVERIFY2(held.out.contains("held.odt (package): in use: locked for editing by " + holder->text()), qPrintable(held.out));
        QCOMPARE(readMeta(doc).title, QStringLiteral("Old"));

        const QString empty = path("empty.odt");
        QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
        for (const QStringList& args : {QStringList{"--list"}, QStringList{"--in-place", "--title", "T"},
                                        QStringList{"--engine", "office", "--in-place", "--title", "T"}}) {
            const Outcome run = runBatch(args + QStringList{empty}, cache);
            QCOMPARE(run.status, 1);
            QVERIFY2(run.out.contains("the document is empty (0 bytes)"), qPrintable(run.out));
            QCOMPARE(QFileInfo(empty).size(), 0);
        }
        QCOMPARE(officesUnder(cache), QList<pid_t>());
    }

    // On the office route in place, a document that another program replaces while the office
    // changes it is refused, and what that program wrote stays.
    void officeRouteRefusesASourceChangedMeanwhile()
    {
        const QString folder = path("meanwhile"), theirs = path("theirs.odt");
        QDir().mkpath(folder);
        const QString doc = folder + "/doc.odt";
        QVERIFY(QFile::copy(odt_, doc));
        QVERIFY(writeBytes(theirs, "written by another program"));
        // The other program renames its file over the document once the office begins to store.
        WhenMade other(folder, [](const QByteArray& name, bool isFolder) { return isFolder && name.startsWith(".~halvorine-"); },
                       [&] { ::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(doc).constData()); });
        QVERIFY(other.watching());
        const Outcome run = runBatch({"--engine", "office", "--in-place", "--title", "New", doc}, path("meanwhile-cache"));
        QVERIFY2(other.finish(), qPrintable("the office's store made no folder of ours beside the document: " + run.out));
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains("changed by another program while it was being changed"), qPrintable(run.out));
        QCOMPARE(fileBytes(doc), QByteArray("written by another program"));
    }

    // Where another user has squatted the single-instance pipe of an earlier start, the next
    // start goes elsewhere: the document changes, and the squatter is never reached.
    void squattedSingleInstancePipe_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("listener that never answers") << int(Squatter::Silent);
        QTest::newRow("listener that answers") << int(Squatter::Answering);
        QTest::newRow("dead socket file") << int(Squatter::Dead);
    }
    void squattedSingleInstancePipe()
    {
        QFETCH(int, kind);
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        const UnoOfficeOptions options = testOfficeOptions(1);
        QString earlier;
        {
            auto office = makeUnoOffice(options);
            office->obtainServiceManager();
            earlier = singleInstanceSocketPath(readRecord(options.instance).profile);
            // The office listens where we say it does, ours alone.
            QCOMPARE(checkPipeSocket(earlier), SocketState::Private);
        }
        QVERIFY(!QFileInfo::exists(earlier));
        Squatter squatter(earlier, Squatter::Kind(kind));
        QVERIFY(squatter.started());
        auto office = makeUnoOffice(options);
        const QString out = path("after-squat.odt");
        QFile::remove(out);
        const QString failure = failureOf([&] {
            office->beginDocument();
            office->obtainServiceManager();
            const DocumentRef document = office->loadComponentFromURL(fileUrl(odt_), "_blank", 0, {});
            const FrameRef frame = office->frameOf(document);
            office->executeDispatch(frame, SetDocumentProperties, QString(), 0, propertyValues("Changed", "", QStringList(), ""));
            office->executeDispatch(frame, SaveAs, QString(), 0, {{"URL", fileUrl(out)}, {"FilterName", Writer8}});
            office->close(document, true);
        });
        const QString profile = readRecord(options.instance).profile;
        office.reset();
        removeProfile(options.instance);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(readMeta(out).title, QStringLiteral("Changed"));
        QVERIFY(singleInstanceSocketPath(profile) != earlier);
        QCOMPARE(squatter.received(), QByteArray());
    }

    // Where another user's socket sits at a path our office would use (here the start's name
    // is forced, so that it can be squatted), the document fails at once saying why, and the
    // squatter learns nothing.
    void foreignSocketFailsTheDocument()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        const QString cache = path("forced-cache");
        const QByteArray startName = "00112233445566778899aabbccddeeff";
        QDir().mkpath(officeFolderIn(cache));
        const QString socket = singleInstanceSocketPath(officeFolderIn(cache) + "/office-profile-0." + startName);
        Squatter squatter(socket, Squatter::Silent);
        QVERIFY(squatter.started());
        const QString out = path("forced-out");
        QDir().mkpath(out);
        const Outcome run = runBatch({"--engine", "office", "--title", "T", "-o", out, odt_}, cache, startName);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains("another user's program holds " + socket), qPrintable(run.out));
        QCOMPARE(squatter.received(), QByteArray());
        QVERIFY(!QFileInfo::exists(out + "/plain.odt"));
    }

    // An office that never answers costs a document one start (tried twice) however many
    // calls the document makes; the next document tries again.
    void oneStartLimitPerDocument()
    {
        const QString starts = path("starts");
        const QString script = path("never-answers");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho start >> '%1'\nexec sleep 600\n").arg(starts).toUtf8());
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        UnoOfficeOptions options = testOfficeOptions(2);
        options.executable = script;
        options.connectTimeout = std::chrono::seconds(2);
        auto office = makeUnoOffice(options);
        const auto startsSoFar = [&] {
            QFile told(starts);
            return told.open(QIODevice::ReadOnly) ? told.readAll().count('\n') : 0;
        };
        for (int document = 1; document <= 2; ++document) {
            office->beginDocument();
            QStringList failures;
            failures << failureOf([&] { office->obtainServiceManager(); })
                     << failureOf([&] { office->createInstance("com.sun.star.frame.Desktop"); })
                     << failureOf([&] { office->loadComponentFromURL(fileUrl(odt_), "_blank", 0, {}); })
                     << failureOf([&] { office->createInstance("com.sun.star.frame.DispatchHelper"); });
            QVERIFY2(failures.first().contains("could not be started"), qPrintable(failures.first()));
            QCOMPARE(failures.count(failures.first()), 4);
            QCOMPARE(startsSoFar(), 2 * document);
        }
        office.reset();
        removeProfile(options.instance);
    }

    // halvorine-batch killed in the middle of a run: a rerun leaves nothing of ours behind,
    // neither beside the documents it skips nor in the temporary folder.
    void killedRunLeavesNothing()
    {
        const QString in = path("killed-in"), out = path("killed-out"), cache = path("killed-cache");
        QDir().mkpath(in);
        QDir().mkpath(out);
        for (int i = 0; i < 16; ++i)
            QVERIFY(QFile::copy(odt_, QStringLiteral("%1/doc-%2.odt").arg(in).arg(i, 2, 10, QLatin1Char('0'))));
        const QStringList args{"--engine", "office", "-j", "2", "--title", "Killed", "-o", out, in};
        QProcess batch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", cache);
        batch.setProcessEnvironment(env);
        batch.start(QStringLiteral(HV_BATCH_EXE), args);
        QVERIFY(batch.waitForStarted());
        // Killed while documents are open and being stored (our offices make no lock files).
        QTRY_VERIFY_WITH_TIMEOUT(QDir(out).entryList({"doc-*.odt"}, QDir::Files).size() >= 1, 240000);
        const QStringList sockets = recordedSockets(cache);
        ::kill(pid_t(batch.processId()), SIGKILL);
        QVERIFY(batch.waitForFinished());
        QVERIFY(!sockets.isEmpty());
        // A package output of a killed run, made under its real name by a process now gone.
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::close(::open(QFile::encodeName(temporaryBeside(out + "/package.odt")).constData(), O_CREAT | O_WRONLY, 0600));
            ::_exit(0);
        }
        ::waitpid(writer, nullptr, 0);
        QVERIFY(!leftoversIn(out).isEmpty());

        const Outcome rerun = runBatch(QStringList{"--skip-existing"} + args, cache);
        QVERIFY2(rerun.status == 0, qPrintable(rerun.out));
        QVERIFY2(leftoversIn(in).isEmpty(), qPrintable(leftoversIn(in).join(' ')));
        QVERIFY2(leftoversIn(out).isEmpty(), qPrintable(leftoversIn(out).join(' ')));
        for (const QString& socket : sockets)
            QVERIFY2(!QFileInfo::exists(socket), qPrintable(socket));
        QCOMPARE(QDir(out).entryList({"doc-*.odt"}, QDir::Files).size(), 16);
    }

    // A store that fails where the output's file system has room by its numbers but not for
    // the document is "disk full", as it is when the numbers say so.
    void fullerThanItLooks()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system");
        const QString small = path("small");
        QDir().mkpath(small);
        QVERIFY(::mount("tmpfs", QFile::encodeName(small), "tmpfs", 0, "size=512k") == 0);
        const Reason roomy = reasonOfFolder(small, 100 * 1024);
        const Reason big = reasonOfFolder(small, 600 * 1024);
        ::umount2(QFile::encodeName(small), MNT_DETACH);
        QCOMPARE(roomy, Reason::DiskFull);
        QCOMPARE(big, Reason::DiskFull);
        QCOMPARE(reasonOfFolder(path(""), 100 * 1024), Reason::Other);
    }
};

QTEST_GUILESS_MAIN(TestOfficeNeighbours)
#include "test_office_neighbours.moc"
