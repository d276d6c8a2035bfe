// Runs of ours among neighbours on one file system: other runs (in other PID and network
// namespaces too), other users, other programs and a file system without the calls that
// publish a file without replacing. No office starts.
#include "OfficeFixtures.h"
#include "Packages.h"
#include "WhenMade.h"

#include "office/Instances.h"
#include "office/Leftovers.h"
#include "office/OfficeProcess.h"
#include "package/Package.h"
#include "shell/DocumentLock.h"
#include "shell/OwnedFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

bool exists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A process that made files of ours and tells their names (one a line), then waits to be killed.
// In its own PID namespace it is PID 1 there, and another process here. Its processes form a group
// of their own, and end() returns only once every one of them is gone (and its locks with it):
// PID 1 of a namespace dies of its parent's death only some time after that parent.
struct Neighbour {
    pid_t pid = -1;
    QStringList made;
    ~Neighbour() { end(); }
    void end()
    {
        if (pid > 0) {
            // The group's orphans come to this process, which can then wait for them.
            ::prctl(PR_SET_CHILD_SUBREAPER, 1);
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            while (::waitpid(-pid, nullptr, 0) > 0 || errno == EINTR) {
            }
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
            pid = -1;
        }
    }
};

// Starts make() in a child (in a new PID or network namespace when asked); it lives on after make
// unless exitAfter.
Neighbour startNeighbour(int namespaces, bool exitAfter, const std::function<QStringList()>& make)
{
    int told[2];
    Neighbour n;
    if (::pipe(told) != 0)
        return n;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(told[0]);
        ::setpgid(0, 0);
        if (namespaces && ::unshare(namespaces) != 0)
            ::_exit(2);
        // A new PID namespace holds the children made after it: the grandchild is its PID 1.
        pid_t worker = 0;
        if (namespaces & CLONE_NEWPID) {
            worker = ::fork();
            // PID 1 there ends with the process that waits for it here.
            if (worker == 0)
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (worker > 0) {
                int status = 0;
                ::waitpid(worker, &status, 0);
                ::_exit(0);
            }
        }
        // The names, then an empty line.
        const QByteArray names = (make() << QString() << QString()).join(QLatin1Char('\n')).toUtf8();
        [[maybe_unused]] auto w = ::write(told[1], names.constData(), size_t(names.size()));
        ::close(told[1]);
        if (exitAfter)
            ::_exit(0);
        for (;;)
            ::pause();
    }
    ::close(told[1]);
    ::setpgid(child, child);
    QFile pipe;
    pipe.open(told[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    n.pid = child;
    for (QByteArray line = pipe.readLine(); !line.isEmpty() && line != "\n"; line = pipe.readLine())
        n.made << QFile::decodeName(line.chopped(1));
    if (exitAfter)
        n.end();
    return n;
}

// A temporary output of this process, made under its name.
QString madeTemporary(const QString& document)
{
    const QString path = temporaryBeside(document);
    ::close(::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    return path;
}

// A socket at path that listens (its descriptor) or, with listening false, one whose listener is gone.
int socketAt(const QString& path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const mode_t mask = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0;
    ::umask(mask);
    if (!bound || !listening) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Outcome {
    int status = -1;
    QString out;
};

// Preloaded into the programs the test starts, when set.
QString preload;

// While it lives, the programs the test starts find the file name taken by another program just
// before they publish a file under it, on a file system that lacks what without names.
struct OutputMeanwhile {
    OutputMeanwhile(const QString& name, const QString& without)
    {
        qputenv("HV_MEANWHILE_NAME", name.toUtf8());
        qputenv("HV_MEANWHILE_WITHOUT", without.toUtf8());
        preload = QStringLiteral(HV_OUTPUT_MEANWHILE);
    }
    ~OutputMeanwhile()
    {
        preload.clear();
        qunsetenv("HV_MEANWHILE_NAME");
        qunsetenv("HV_MEANWHILE_WITHOUT");
    }
    OutputMeanwhile(const OutputMeanwhile&) = delete;
    OutputMeanwhile& operator=(const OutputMeanwhile&) = delete;
};

QProcess* startBatch(const QStringList& args, const QStringList& prefix = {})
{
    auto* p = new QProcess;
    if (!preload.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", preload);
        p->setProcessEnvironment(env);
    }
    p->setProcessChannelMode(QProcess::MergedChannels);
    if (prefix.isEmpty())
        p->start(QStringLiteral(HV_BATCH_EXE), args);
    else
        p->start(prefix.first(), prefix.mid(1) + QStringList{QStringLiteral(HV_BATCH_EXE)} + args);
    return p;
}

Outcome finish(QProcess* p)
{
    if (!p->waitForFinished(300000))
        qFatal("halvorine-batch did not end");
    Outcome o{p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1, QString::fromUtf8(p->readAll())};
    delete p;
    return o;
}

Outcome runBatch(const QStringList& args, const QStringList& prefix = {}) { return finish(startBatch(args, prefix)); }

// A report's records by source: status and reason.
QHash<QString, QPair<QString, QString>> reportOf(const QString& path)
{
    QHash<QString, QPair<QString, QString>> records;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                records.insert(QFileInfo(o.value("SourceFile").toString()).fileName(),
                               {o.value("Status").toString(), o.value("Reason").toString()});
            }
    return records;
}

// The account that plays another user.
const passwd* nobody() { return ::getpwnam("nobody"); }

QStringList asNobody()
{
    const passwd* account = nobody();
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(account->pw_uid),
            QStringLiteral("--regid=%1").arg(account->pw_gid), QStringLiteral("--clear-groups"), QStringLiteral("--")};
}

} // namespace

class TestNeighbours : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    QStringList documents(const QString& folder, int count, const Meta& meta = {"Old", "", "", {}})
    {
        QDir().mkpath(folder);
        QStringList made;
        for (int i = 0; i < count; ++i) {
            made << QStringLiteral("%1/doc-%2.odt").arg(folder).arg(i, 3, 10, QLatin1Char('0'));
            if (i == 0)
                makePackage(made.first(), meta);
            else
                QFile::copy(made.first(), made.last());
        }
        return made;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    }

    // The sweep removes what a run of ours left when that run is provably over, and nothing else:
    // not a living run's files in another PID namespace, not a socket that listens in another
    // network namespace, not a user's files whose names merely look like ours, not another
    // user's lock file.
    void sweepRemovesOnlyWhatIsProvablyAbandoned()
    {
        const QString folder = path("sweep");
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        const auto inFolder = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
        // A run that was killed: its temporary output, scratch folder, document lock and record stay.
        const Neighbour dead = startNeighbour(0, true, [&] {
            DocumentLock* lock = new DocumentLock(inFolder("dead-locked.odt"));
            lock->take();
            return QStringList{madeTemporary(inFolder("dead.odt")), office::makeScratchFolder(inFolder("dead.odt")),
                               documentLockPath(inFolder("dead-locked.odt"))};
        });
        QCOMPARE(dead.made.size(), 3);
        // A living run in a PID namespace of its own (PID 1 there, as in a pod), with a document lock.
        Neighbour pod = startNeighbour(CLONE_NEWPID, false, [&] {
            DocumentLock* lock = new DocumentLock(inFolder("pod-locked.odt"));
            lock->take();
            return QStringList{madeTemporary(inFolder("pod.odt")), documentLockPath(inFolder("pod-locked.odt"))};
        });
        QCOMPARE(pod.made.size(), 2);
        // Our office's socket, listening in another network namespace; and one nobody listens on.
        const QString listening = office::pipeSocketPath(QStringLiteral("halvorine_neighbour_%1").arg(::getpid()));
        const QString deadSocket = office::pipeSocketPath(QStringLiteral("halvorine_gone_%1").arg(::getpid()));
        Neighbour net = startNeighbour(CLONE_NEWNET, false, [&] {
            return socketAt(listening, true) >= 0 ? QStringList{listening} : QStringList{};
        });
        QCOMPARE(net.made, QStringList{listening});
        socketAt(deadSocket, false);
        QVERIFY(exists(deadSocket));
        // A user's own files and folder whose names look like ours.
        const QStringList users{inFolder(".~notes.odt.1-2-abc.tmp"), inFolder(".~notes.odt.0123456789abcdef0123456789abcdef-abc.tmp")};
        for (const QString& file : users)
            QVERIFY(writeBytes(file, "mine"));
        const QString userFolder = inFolder(".~halvorine-99999-1-0123456789abcdef");
        QVERIFY(QDir().mkpath(userFolder));
        QVERIFY(writeBytes(userFolder + "/kept.txt", "mine"));
        // Another user's lock file, naming an office profile of ours that is gone.
        const QString theirs = documentLockPath(inFolder("theirs.odt"));
        const bool root = ::geteuid() == 0;
        QVERIFY(writeBytes(theirs, QStringLiteral(",someone,host,13.12.2026 05:00,%1;")
                                       .arg(QUrl::fromLocalFile(office::officeProfileFolder(office::InstanceSlots::Count - 2) + ".gone").toString())
                                       .toUtf8()));
        if (root)
            QVERIFY(::chown(QFile::encodeName(theirs).constData(), nobody()->pw_uid, nobody()->pw_gid) == 0);
        // A lock of an office of ours on another host that shares the folder: not proven gone here.
        const QString elsewhere = documentLockPath(inFolder("elsewhere.odt"));
        QVERIFY(writeBytes(elsewhere, QStringLiteral(",me,another-host,13.12.2026 05:00,%1;")
                                          .arg(QUrl::fromLocalFile(office::officeProfileFolder(office::InstanceSlots::Count - 2) + ".gone").toString())
                                          .toUtf8()));
        // This process's own temporary output.
        const QString living = madeTemporary(inFolder("living.odt"));

        office::removeLeftoversOfKilledRuns({inFolder("dead.odt"), inFolder("theirs.odt"), inFolder("elsewhere.odt")});
        for (const QString& gone : dead.made)
            QVERIFY2(!exists(gone), qPrintable(gone));
        QVERIFY2(!exists(deadSocket), qPrintable(deadSocket));
        for (const QString& kept : pod.made + net.made + users + QStringList{userFolder + "/kept.txt", living, elsewhere})
            QVERIFY2(exists(kept), qPrintable(kept));
        if (root)
            QVERIFY(exists(theirs));
        // Only the records of living runs stay: the pod's and this process's.
        QCOMPARE(QDir(folder).entryList({".~halvorine-*.run"}, QDir::Hidden | QDir::Files).size(), 2);

        // Once the pod's run is over, what it left goes too.
        pod.end();
        net.end();
        office::removeLeftoversOfKilledRuns({inFolder("pod.odt")});
        for (const QString& gone : pod.made)
            QVERIFY2(!exists(gone), qPrintable(gone));
        QVERIFY(exists(living));
        QFile::remove(living);
        releaseRunFolder(folder);
        QCOMPARE(QDir(folder).entryList({".~halvorine-*.run"}, QDir::Hidden | QDir::Files), QStringList());
        QFile::remove(listening);
    }

    // In place, a document that LibreOffice or another run has open is refused as in use, naming
    // the holder and since when; --ignore-locks changes it all the same and leaves the holder's
    // lock; a lock that a killed run of ours left is taken over.
    void ownedNamesAreKnownToTheSweep()
    {
        const QString folder = path("names");
        QDir().mkpath(folder);
        // What the writers make, for short, long, dotted, hidden and non-ASCII names.
        const QStringList targets{QStringLiteral("a.odt"), QString(60, QLatin1Char('x')) + QStringLiteral(".docx"),
                                  QStringLiteral(".~lock.x.odt#"), QStringLiteral("Ünïcødé 文書.tmp.odt")};
        for (const QString& target : targets) {
            const QString temporary = QFileInfo(temporaryBeside(folder + QLatin1Char('/') + target)).fileName();
            QCOMPARE(runOfTemporary(temporary), runId());
            QCOMPARE(runOfOwnedName(temporary), runId());
            QCOMPARE(runOfScratchFolder(temporary), QString());
            releaseRunFolder(folder);
        }
        const QString scratch = QFileInfo(office::makeScratchFolder(folder + QStringLiteral("/a.odt"))).fileName();
        QCOMPARE(runOfScratchFolder(scratch), runId());
        QCOMPARE(runOfTemporary(scratch), QString());
        const QStringList records = QDir(folder).entryList({".~halvorine-*"}, QDir::Hidden | QDir::Files);
        QCOMPARE(records.size(), 1);
        QCOMPARE(runOfRecord(records[0]), runId());
        QCOMPARE(runOfScratchFolder(records[0]), QString());
        office::removeScratchFolder(folder + QLatin1Char('/') + scratch);
        QVERIFY(!exists(folder + QLatin1Char('/') + scratch));
        QCOMPARE(QDir(folder).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

        // Names that only look like ours carry no run.
        const QString run = QStringLiteral("0123456789abcdef0123456789abcdef");
        QCOMPARE(runOfTemporary(".~notes.odt." + run + "-abc.tmp.Ab12cd"), run); // older versions' ZIP library suffix
        const QStringList lookalikes{
            "notes.odt." + run + "-abc.tmp", ".~notes.odt." + run.left(31) + "-abc.tmp", ".~notes.odt." + run.toUpper() + "-abc.tmp",
            ".~notes.odt." + run + "-abc.tmp.bak", ".~notes.odt." + run + "-ABC.tmp", ".~notes.odt." + run + ".tmp",
            ".~notes.odt.1-2-abc.tmp", ".~halvorine-" + run + "-0123456789abcde", ".~halvorine-" + run + "-0123456789abcdeg",
            ".~halvorine-" + run + ".run.old", ".~halvorine-" + run + "x.run", ".~halvorine-99999-1-0123456789abcdef",
            ".~lock.notes.odt#", "~halvorine-" + run + ".run"};
        for (const QString& name : lookalikes)
            QVERIFY2(runOfOwnedName(name).isEmpty(), qPrintable(name));
    }

    void lockFilesAreRespected()
    {
        const QStringList docs = documents(path("locks"), 3);
        const QString held = docs[0], ours = docs[1], free = docs[2];
        const QByteArray holder = "Alice Liddell,alice,wonderland,13.12.2026 09:15,file:///home/alice/.config/libreoffice/4;";
        QVERIFY(writeBytes(documentLockPath(held), holder));
        const Neighbour killed = startNeighbour(0, true, [&] {
            (new DocumentLock(ours))->take();
            return QStringList{documentLockPath(ours)};
        });
        QVERIFY(exists(documentLockPath(ours)));
        const QString report = path("locks.json");
        const Outcome run = runBatch({"--in-place", "--title", "New", "--report", report, held, ours, free});
        QCOMPARE(run.status, 1);
        const auto records = reportOf(report);
        QCOMPARE(records.value("doc-000.odt").first, QStringLiteral("refused"));
        QCOMPARE(records.value("doc-000.odt").second,
                 QStringLiteral("in use: locked for editing by Alice Liddell (alice@wonderland) since 13.12.2026 09:15 "
                                "(--ignore-locks changes it all the same)"));
        QCOMPARE(readMeta(held).title, QStringLiteral("Old"));
        QCOMPARE(records.value("doc-001.odt").first, QStringLiteral("changed"));
        QCOMPARE(records.value("doc-002.odt").first, QStringLiteral("changed"));
        QCOMPARE(readMeta(ours).title, QStringLiteral("New"));
        QCOMPARE(fileBytes(documentLockPath(held)), holder);
        QVERIFY(!exists(documentLockPath(ours)));
        QVERIFY(!exists(documentLockPath(free)));
        const Outcome forced = runBatch({"--in-place", "--ignore-locks", "--title", "Forced", held});
        QVERIFY2(forced.status == 0, qPrintable(forced.out));
        QCOMPARE(readMeta(held).title, QStringLiteral("Forced"));
        QCOMPARE(fileBytes(documentLockPath(held)), holder);
        QCOMPARE(QDir(path("locks")).entryList({".~*"}, QDir::Hidden | QDir::AllEntries), QStringList{QFileInfo(documentLockPath(held)).fileName()});
    }

    // Two runs in place on the same documents at once, one setting the title and one the
    // subject: a document that a run reports changed holds its value at the end; one it did not
    // change it reports in use or changed meanwhile. No update is lost.
    void twoRunsInPlaceLoseNoUpdate()
    {
        const QStringList docs = documents(path("both"), 150);
        QProcess* titles = startBatch({"--in-place", "-j", "2", "--title", "T", "--report", path("titles.json"), path("both")});
        QProcess* subjects = startBatch({"--in-place", "-j", "2", "--subject", "S", "--report", path("subjects.json"), path("both")});
        finish(titles);
        finish(subjects);
        const auto byTitle = reportOf(path("titles.json")), bySubject = reportOf(path("subjects.json"));
        QCOMPARE(byTitle.size(), docs.size());
        QCOMPARE(bySubject.size(), docs.size());
        for (const QString& doc : docs) {
            const QString name = QFileInfo(doc).fileName();
            const Meta meta = readMeta(doc);
            for (const auto& [record, value, wanted] : {std::tuple{byTitle.value(name), meta.title, QStringLiteral("T")},
                                                        std::tuple{bySubject.value(name), meta.subject, QStringLiteral("S")}}) {
                if (record.first == QLatin1String("changed"))
                    QVERIFY2(value == wanted, qPrintable(name + ": a change reported but lost"));
                else
                    QVERIFY2(record.first == QLatin1String("refused") &&
                                 (record.second.startsWith("in use: locked for editing by halvorine-batch") ||
                                  record.second.contains("changed by another program")),
                             qPrintable(name + ": " + record.first + ": " + record.second));
            }
        }
        QCOMPARE(QDir(path("both")).entryList({".~*"}, QDir::Hidden | QDir::AllEntries), QStringList());
    }

    // Two runs into one output folder on a file system without unnamed files (FUSE), and one
    // that cannot rename without replacing either: every output is reported changed by exactly
    // one run; the other run refuses it as existing.
    void twoRunsIntoOneFolderOnFuse_data()
    {
        QTest::addColumn<QString>("preloaded");
        QTest::newRow("no O_TMPFILE") << QString();
        QTest::newRow("no O_TMPFILE, no RENAME_NOREPLACE") << QStringLiteral(HV_NO_NOREPLACE);
    }
    void twoRunsIntoOneFolderOnFuse()
    {
        QFETCH(QString, preloaded);
        if (::geteuid() != 0)
            QSKIP("needs root to mount a FUSE file system");
        QVERIFY2(!QStandardPaths::findExecutable("bindfs").isEmpty(), "bindfs is not installed (scripts/setup.sh installs it)");
        const QString below = path("fuse-below" + QString::number(preloaded.size())), mount = path("fuse");
        QDir().mkpath(below);
        QDir().mkpath(mount);
        QVERIFY(QProcess::execute("bindfs", {below, mount}) == 0);
        const auto unmount = qScopeGuard([&] {
            preload.clear();
            QProcess::execute("fusermount", {"-u", mount});
        });
        documents(mount + "/in", 120);
        QDir().mkpath(mount + "/out");
        preload = preloaded;
        QFile::remove(path("fuse-a.json"));
        QFile::remove(path("fuse-b.json"));
        QProcess* first = startBatch({"-j", "2", "--title", "A", "--report", path("fuse-a.json"), "-o", mount + "/out", mount + "/in"});
        QProcess* second = startBatch({"-j", "2", "--title", "B", "--report", path("fuse-b.json"), "-o", mount + "/out", mount + "/in"});
        finish(first);
        finish(second);
        const auto a = reportOf(path("fuse-a.json")), b = reportOf(path("fuse-b.json"));
        QCOMPARE(a.size(), 120);
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            const bool byA = it.value().first == QLatin1String("changed"), byB = b.value(it.key()).first == QLatin1String("changed");
            QVERIFY2(byA != byB, qPrintable(it.key() + ": " + it.value().first + " and " + b.value(it.key()).first));
            QCOMPARE(readMeta(mount + "/out/" + it.key()).title, byA ? QStringLiteral("A") : QStringLiteral("B"));
        }
        QCOMPARE(QDir(mount + "/out").entryList({".~*"}, QDir::Hidden | QDir::AllEntries), QStringList());
    }

    // Another program makes the output after every check of ours, just before it is published:
    // whichever way the file system lets a new output take its name (an unnamed file linked, a
    // rename that does not replace, a second link, an empty file made exclusively), that
    // program's file stays and the document is refused, with nothing of ours left behind.
    void anOutputMadeMeanwhileStays_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("without"); // what the file system lacks
        for (const char* name : {"doc.odt", "doc.fodt"}) {
            QTest::addRow("%s, unnamed file linked", name) << name << QString();
            QTest::addRow("%s, rename without replacing", name) << name << "tmpfile";
            QTest::addRow("%s, second link", name) << name << "tmpfile,noreplace";
            QTest::addRow("%s, empty file made exclusively", name) << name << "tmpfile,noreplace,link";
        }
    }
    void anOutputMadeMeanwhileStays()
    {
        QFETCH(QString, name);
        QFETCH(QString, without);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("in") && QDir(root.path()).mkpath("out"));
        const QString source = root.filePath("in/" + name), output = root.filePath("out/" + name);
        const Meta meta{"Old", "", "", {}};
        if (name.endsWith(".odt"))
            makePackage(source, meta);
        else
            QVERIFY(writeBytes(source, flatOdf(&meta, QStringLiteral("application/vnd.oasis.opendocument.text"))));
        const QByteArray before = fileBytes(source);
        const OutputMeanwhile meanwhile(name, without);
        const Outcome run = runBatch({"--engine", "package", "--title", "New", "-o", root.filePath("out"), source});
        QVERIFY2(run.status == 1, qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("refused %1 (package): the output %2 exists (--overwrite replaces it)").arg(source, output)),
                 qPrintable(run.out));
        QCOMPARE(fileBytes(output), QByteArray("made meanwhile"));
        QCOMPARE(fileBytes(source), before);
        QCOMPARE(QDir(root.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
    }

    // A backup whose name another program takes at the last moment is that program's file: it
    // stays, and the document is changed in place all the same (a backup that is there is kept).
    void aBackupMadeMeanwhileStays_data()
    {
        QTest::addColumn<QString>("without"); // what the file system lacks
        QTest::newRow("second link") << QString();
        QTest::newRow("copy, rename without replacing") << "link";
        QTest::newRow("copy, empty file made exclusively") << "link,noreplace";
    }
    void aBackupMadeMeanwhileStays()
    {
        QFETCH(QString, without);
        QTemporaryDir root;
        const QString document = root.filePath("doc.odt");
        makePackage(document, {"Old", "", "", {}});
        const OutputMeanwhile meanwhile(QStringLiteral("doc.odt.bak"), without);
        const Outcome run = runBatch({"--in-place", "--backup=.bak", "--title", "New", document});
        QVERIFY2(run.status == 0, qPrintable(run.out));
        QCOMPARE(fileBytes(document + ".bak"), QByteArray("made meanwhile"));
        QCOMPARE(package::readProperties(document).title, QStringLiteral("New"));
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"doc.odt", "doc.odt.bak"}));
    }

    // A document that another program replaces while it is changed in place is refused, and
    // what that program wrote stays.
    void sourceChangedMeanwhileIsRefused()
    {
        const QString folder = path("meanwhile");
        QDir().mkpath(folder);
        const QString source = folder + "/doc.odt", theirs = path("theirs.odt");
        // Large enough that writing the copy takes a while.
        QTemporaryDir parts;
        QVERIFY(writeBytes(parts.filePath("mimetype"), "application/vnd.oasis.opendocument.text"));
        QByteArray noise(24 << 20, '\0');
        for (qsizetype i = 0; i < noise.size(); i += 8)
            *reinterpret_cast<quint64*>(noise.data() + i) = QRandomGenerator::global()->generate64();
        QVERIFY(writeBytes(parts.filePath("noise.bin"), noise));
        makePackage(theirs, {"Theirs", "", "", {}});
        QProcess zip;
        QVERIFY(QFile::copy(theirs, source));
        zip.setWorkingDirectory(parts.path());
        zip.start("zip", {"-q", "-0", source, "noise.bin"});
        QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
        const QByteArray replacement = fileBytes(theirs);
        // The other program renames its file over the document once our copy has begun.
        WhenMade other(folder, [](const QByteArray& name, bool) { return name.endsWith(".tmp"); },
                       [&] { ::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(source).constData()); });
        QVERIFY(other.watching());
        package::Changes changes;
        changes.title = QStringLiteral("Ours");
        QString refusal;
        try {
            package::changeProperties(source, source, changes);
        } catch (const package::Error& e) {
            refusal = QString::fromUtf8(e.what());
            QCOMPARE(int(e.refusal), int(package::Refusal::SourceChanged));
        }
        QVERIFY2(other.finish(), "the change made no temporary copy");
        QCOMPARE(refusal, QStringLiteral("The document was changed by another program while it was being changed; nothing was stored."));
        QCOMPARE(fileBytes(source), replacement);
        QCOMPARE(QDir(folder).entryList({".~*"}, QDir::Hidden | QDir::AllEntries), QStringList());
    }

    // In place keeps the owner, group, mode and extended attributes (an ACL among them); what a
    // user may not keep (another user's ownership) is told.
    void inPlaceKeepsWhatTheFileHad()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to give the file another owner");
        const QString folder = path("kept");
        const QString doc = documents(folder, 1).first();
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        const QByteArray name = QFile::encodeName(doc);
        const uid_t uid = nobody()->pw_uid;
        const gid_t gid = nobody()->pw_gid;
        QVERIFY(::chown(name.constData(), uid, gid) == 0);
        QVERIFY(::chmod(name.constData(), 0640) == 0);
        QVERIFY(::setxattr(name.constData(), "user.origin", "scanner 7", 9, 0) == 0);
        // user::rw- user:<nobody>:r-- group::r-- mask::r-- other::---
        const auto entry = [](quint16 tag, quint16 perm, quint32 id) {
            QByteArray e(8, '\0');
            qToLittleEndian(tag, e.data());
            qToLittleEndian(perm, e.data() + 2);
            qToLittleEndian(id, e.data() + 4);
            return e;
        };
        QByteArray acl(4, '\0');
        qToLittleEndian(quint32(2), acl.data());
        acl += entry(0x01, 6, 0xffffffff) + entry(0x02, 4, 65533) + entry(0x04, 4, 0xffffffff) + entry(0x10, 4, 0xffffffff)
             + entry(0x20, 0, 0xffffffff);
        QVERIFY(::setxattr(name.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0);
        const auto xattr = [&](const char* attribute) {
            QByteArray value(256, '\0');
            const ssize_t n = ::getxattr(name.constData(), attribute, value.data(), size_t(value.size()));
            return n < 0 ? QByteArray() : value.left(n);
        };
        const QByteArray aclBefore = xattr("system.posix_acl_access");
        struct stat before {};
        ::stat(name.constData(), &before);

        const Outcome run = runBatch({"--in-place", "--title", "Kept", doc});
        QVERIFY2(run.status == 0, qPrintable(run.out));
        QCOMPARE(readMeta(doc).title, QStringLiteral("Kept"));
        struct stat after {};
        ::stat(name.constData(), &after);
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(after.st_uid, uid);
        QCOMPARE(after.st_gid, gid);
        QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
        QCOMPARE(xattr("user.origin"), QByteArray("scanner 7"));
        QCOMPARE(xattr("system.posix_acl_access"), aclBefore);

        // Another user who may write the folder changes root's file: it becomes theirs, and the
        // run says so.
        QVERIFY(::chown(name.constData(), 0, 0) == 0);
        QVERIFY(::chmod(name.constData(), 0666) == 0);
        QVERIFY(::removexattr(name.constData(), "system.posix_acl_access") == 0);
        const Outcome other = runBatch({"--in-place", "--title", "Theirs", doc}, asNobody());
        QCOMPARE(other.status, 1);
        QVERIFY2(other.out.contains("the changed document is stored, but it could not keep its owner (user 0): Operation not permitted"),
                 qPrintable(other.out));
        QCOMPARE(readMeta(doc).title, QStringLiteral("Theirs"));
    }
};

QTEST_GUILESS_MAIN(TestNeighbours)
#include "test_neighbours.moc"
