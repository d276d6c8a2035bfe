/*
 * Helpers for tests with a real office: making documents through the office, reading them back
 * through unzip or the office's own text export, giving each test process its own office instance
 * and profile, and finding office processes through /proc. readMeta reads meta.xml straight from
 * the package, so it checks what was stored without the office. The /proc helpers skip zombies, so
 * ended but unreaped processes do not count. Squatter forks a child that holds a Unix socket as
 * the nobody user and reports over a pipe.
 */
#include "OfficeFixtures.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include "office/Instances.h"
#include "shell/Failure.h"
#include <QProcess>
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <QXmlStreamReader>
#include <optional>

Meta readMeta(const QString& path)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("meta.xml")});
    // A timeout, a failed start or a nonzero exit, as for a path that is no zip or has no
    // meta.xml, ends the whole test program.
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        qFatal("unzip failed on %s", qPrintable(path));
    Meta meta;
    QXmlStreamReader xml(unzip.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (!xml.readNextStartElement())
            continue;
        // Elements match by qualified name at any depth, so the prefixes must be exactly dc: and
        // meta:; each meta:keyword adds one entry in document order.
        const QString name = xml.qualifiedName().toString();
        if (name == QLatin1String("dc:title"))
            meta.title = xml.readElementText();
        else if (name == QLatin1String("dc:subject"))
            meta.subject = xml.readElementText();
        else if (name == QLatin1String("dc:description"))
            meta.description = xml.readElementText();
        else if (name == QLatin1String("meta:keyword"))
            meta.keywords << xml.readElementText();
    }
    return meta;
}

office::PropertyValues propertyValues(const QString& title, const QString& subject, const QVariant& keywords,
                                      const QString& description)
{
    return {{"Properties.UseUserData", true},        {"Properties.DeleteUserData", false},
            {"Properties.Title", title},             {"Properties.Subject", subject},
            {"Properties.KeyWords", keywords},       {"Properties.Description", description},
            {"Properties.AutoReload", false},        {"Properties.AutoReloadTime", 0},
            {"Properties.AutoReloadURL", QString()}, {"Properties.AutoReloadFrame", QString()}};
}

void makeDocument(office::Office& office, const QString& path, const QString& filter, const Meta& meta,
                  const office::PropertyValues& extra)
{
    office.obtainServiceManager();
    const office::DocumentRef document =
        office.loadComponentFromURL(QStringLiteral("private:factory/swriter"), QStringLiteral("_blank"), 0, {});
    office.executeDispatch(office.frameOf(document), office::SetDocumentProperties, QString(), 0,
                           propertyValues(meta.title, meta.subject, meta.keywords, meta.description));
    office::PropertyValues save{{"URL", office::fileUrl(path)}, {"FilterName", filter}};
    // Extra named values follow URL and FilterName in the store call.
    save.insert(save.end(), extra.begin(), extra.end());
    office.executeDispatch(office.frameOf(document), office::SaveAs, QString(), 0, save);
    office.close(document, true);
}

OfficeView officeView(office::Office& o, const QString& path, const QString& scratch)
{
    o.obtainServiceManager();
    o.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
    const office::DocumentRef document = o.loadComponentFromURL(office::fileUrl(path), QStringLiteral("_blank"), 0, {});
    OfficeView view;
    view.info = o.documentInfo(document);
    // Removing scratch first means a failed export leaves no file, so the text comes back empty
    // instead of from an older export.
    QFile::remove(scratch);
    o.executeDispatch(o.frameOf(document), office::SaveAs, QString(), 0,
                      {{"URL", office::fileUrl(scratch)}, {"FilterName", QStringLiteral("Text (encoded)")},
                       {"FilterOptions", QStringLiteral("UTF8,LF,,,")}});
    o.close(document, true);
    QFile f(scratch);
    // The text export is read back as UTF-8; a file that cannot be opened gives empty text.
    view.text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    return view;
}

office::UnoOfficeOptions testOfficeOptions(int offset)
{
    office::UnoOfficeOptions options;
    // Example: process 4321 with offset 2 gets 100000 + 43210 + 2 = 143212; offsets 0 to 9 stay
    // inside the ten numbers of one process.
    options.instance = 100000 + int(::getpid()) * 10 + offset;
    options.headless = true;
    return options;
}

OfficeForTest::OfficeForTest(int offset) : options_(testOfficeOptions(offset)), office_(office::makeUnoOffice(options_)) {}

OfficeForTest::~OfficeForTest()
{
    // The office object is destroyed first and only then is its profile folder removed.
    office_.reset();
    office::removeProfile(options_.instance);
}

namespace {

// "pid (comm) state ppid pgrp ...": state and group, or none for a process that is gone.
std::optional<std::pair<char, pid_t>> stateAndGroup(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may contain spaces or ')', so the fields start two
    // characters after the last ')': state, parent, then group as fields[2].
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 3)
        return std::nullopt;
    // Example: "42 (soffice.bin) S 1 40 ..." gives ('S', 40).
    return std::make_pair(fields[0].at(0), pid_t(fields[2].toInt()));
}

} // namespace

QList<pid_t> processesOfGroup(pid_t group)
{
    QList<pid_t> found;
    // Group 0, what officeGroupOf gives for a slot without an office, finds no processes.
    if (group <= 0)
        return found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto state = stateAndGroup(entry);
        // Entries of /proc that are not process numbers have no stat file and are skipped.
        if (state && state->second == group && state->first != 'Z')
            found << entry.toInt();
    }
    return found;
}

pid_t officeGroupOf(int instance) { return office::readRecord(instance).group; }

QList<pid_t> officesUnder(const QString& folder)
{
    // The office gets its profile in its environment, as a real path.
    const QFileInfo info(folder);
    // Only the parent is resolved through links and the last name kept; when the parent does not
    // exist, the cleaned path is used as given.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString real = parent.isEmpty() ? QDir::cleanPath(folder) : parent + QLatin1Char('/') + info.fileName();
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(entry));
        if (!environment.open(QIODevice::ReadOnly))
            continue;
        const auto state = stateAndGroup(entry);
        for (const QByteArray& variable : environment.readAll().split('\0')) {
            // A process that is gone or a zombie is skipped even when its environment could still
            // be read.
            if (!variable.startsWith("UserInstallation=") || !state || state->first == 'Z')
                continue;
            // The value after the 17 characters of "UserInstallation=" is a file URL, turned into
            // a local path.
            const QString profile = QUrl(QString::fromUtf8(variable.mid(17))).toLocalFile();
            // For /c/p this matches /c/p, /c/p/x and /c/p.1, but not /c/px.
            if (profile == real || profile.startsWith(real + QLatin1Char('/')) || profile.startsWith(real + QLatin1Char('.')))
                found << entry.toInt();
        }
    }
    return found;
}

QString failureOf(const std::function<void()>& operation)
{
    // Only Failure is caught; any other exception passes on to the caller.
    try {
        operation();
    } catch (const Failure& f) {
        return QString::fromUtf8(f.what());
    }
    return {};
}

Squatter::Squatter(const QString& path, Kind kind)
    : path_(QFile::encodeName(path))
{
    // ready tells the parent that the socket is bound (for Dead: bound and closed); told_ carries
    // the child's reports to received.
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(told_) != 0)
        qFatal("no pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(told_[0]);
        // The child drops to the nobody user and group before binding, so the socket file belongs
        // to another user; if any step up to listen fails, the child exits without writing to
        // ready.
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // A longer path is cut to fit; the zeroed address keeps the last byte as terminator.
        std::strncpy(address.sun_path, path_.constData(), sizeof(address.sun_path) - 1);
        ::umask(0);
        // umask(0) before bind keeps the inherited mask from narrowing the socket file's
        // permissions.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 5) != 0)
            ::_exit(2);
        // For Dead only the socket file stays, with nothing listening; the child reports ready and
        // exits.
        if (kind == Dead)
            ::close(fd);
        [[maybe_unused]] auto w = ::write(ready[1], "x", 1);
        if (kind == Dead)
            ::_exit(0);
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client < 0)
                continue;
            // One "c" per accepted connection, before anything the client sends.
            [[maybe_unused]] auto c = ::write(told_[1], "c", 1);
            if (kind == Answering) {
                static const char ask[] = "InternalIPC::SendArguments";
                // sizeof ask counts the closing zero byte, so that byte is sent as well.
                [[maybe_unused]] auto a = ::write(client, ask, sizeof ask);
                char buffer[4096];
                ssize_t n = 0;
                // The client's bytes go to told_ until it closes; no other connection is accepted
                // meanwhile.
                while ((n = ::read(client, buffer, sizeof buffer)) > 0)
                    [[maybe_unused]] auto t = ::write(told_[1], buffer, size_t(n));
            }
        }
    }
    ::close(ready[1]);
    ::close(told_[1]);
    char byte = 0;
    // True only if the child wrote its byte; a child that exited early closes the last write end,
    // so read sees end of file.
    started_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // A Dead child ends at once and is reaped here.
    if (kind == Dead)
        ::waitpid(pid_, nullptr, 0);
}

// The child is killed and reaped before the socket file is unlinked.
Squatter::~Squatter()
{
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(told_[0]);
    ::unlink(path_.constData());
}

QByteArray Squatter::received()
{
    ::fcntl(told_[0], F_SETFL, O_NONBLOCK);
    QByteArray all;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(told_[0], buffer, sizeof buffer)) > 0)
        all.append(buffer, n);
    return all;
}
