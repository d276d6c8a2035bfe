#include "office/OfficeProcess.h"
#include "office/Instances.h"
#include "office/JobThread.h"
#include "office/PlainWords.h"
#include "office/ProfileSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace office {

QString findOfficeExecutable(const QString& explicitPath)
{
    auto usable = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    if (!explicitPath.isEmpty())
        return usable(explicitPath) ? explicitPath : QString();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (!onPath.isEmpty())
        return onPath;
    const QString usual = QStringLiteral("/usr/lib/libreoffice/program/soffice");
    return usable(usual) ? usual : QString();
}

bool wantHeadless(bool asked)
{
    if (asked)
        return true;
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
        return true;
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString randomPipeName()
{
    quint64 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    return QStringLiteral("halvorine_%1%2").arg(bits[0], 16, 16, QLatin1Char('0')).arg(bits[1], 16, 16, QLatin1Char('0'));
}

QString pipeSocketPath(const QString& pipeName)
{
    // Where the office's runtime puts the sockets of a user's named pipes.
    const char* folder = ::access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp";
    return QStringLiteral("%1/OSL_PIPE_%2_%3").arg(QLatin1String(folder)).arg(::getuid()).arg(pipeName);
}

SocketState checkPipeSocket(const QString& path, QString* why)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return SocketState::Absent;
    QString reason;
    if (info.st_uid != ::getuid())
        reason = QStringLiteral("another user's program holds %1 (user id %2)").arg(path).arg(info.st_uid);
    else if (!S_ISSOCK(info.st_mode))
        reason = QStringLiteral("%1 is not a socket").arg(path);
    else if (info.st_mode & (S_IWGRP | S_IWOTH))
        reason = QStringLiteral("%1 is open to other users (mode %2)").arg(path).arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
    if (reason.isEmpty())
        return SocketState::Private;
    if (why)
        *why = reason;
    return SocketState::Refused;
}

namespace {

QByteArray valueOf(const std::vector<QByteArray>& environment, const QByteArray& name)
{
    for (const QByteArray& entry : environment)
        if (entry.startsWith(name + '='))
            return entry.mid(name.size() + 1);
    return {};
}

} // namespace

bool isUtf8Locale(const std::vector<QByteArray>& environment)
{
    // The character set comes from the first of these that is set.
    QByteArray locale;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = valueOf(environment, name);
        if (!locale.isEmpty())
            break;
    }
    const QByteArray lower = locale.toLower();
    return lower.contains("utf-8") || lower.contains("utf8");
}

std::vector<QByteArray> officeEnvironment(const std::vector<QByteArray>& ours)
{
    if (isUtf8Locale(ours))
        return ours;
    std::vector<QByteArray> changed;
    for (const QByteArray& entry : ours)
        if (!entry.startsWith("LC_ALL="))
            changed.push_back(entry);
    changed.push_back("LC_ALL=C.UTF-8");
    return changed;
}

QString unreadableSharedExtensions(const QString& executable)
{
    const QFileInfo program(QFileInfo(executable).canonicalFilePath());
    if (program.filePath().isEmpty())
        return {};
    // program/soffice; share/uno_packages/cache, which Debian links to /var/spool.
    const QString folder = QDir::cleanPath(program.absolutePath() + QStringLiteral("/../share/uno_packages/cache/uno_packages"));
    struct stat info {};
    const QByteArray name = QFile::encodeName(folder);
    if (::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    return ::access(name.constData(), R_OK | X_OK) == 0 ? QString() : QFileInfo(folder).canonicalFilePath();
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

namespace {

// Every office is started from this one thread, which lives as long as the process: the kernel
// ends an office when the thread that started it ends, so offices end with the process however
// it ends (a second Ctrl-C, a crash, a kill) and never before.
JobThread& launcher()
{
    static JobThread* thread = new JobThread; // never destroyed: its thread runs to the end
    return *thread;
}

// What the office may reach and use, made ready before the fork.
struct Confinement {
    // Address space in bytes; 0: no bound.
    quint64 memory = 0;
    // A network of its own, without any outside address.
    bool network = false;
    // The identity maps of a user namespace of its own, where only that gives a network of its own.
    QByteArray uidMap, gidMap;
};

bool writeProcFile(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    return ::close(fd) == 0 && written;
}

// In the child: the office's own network namespace, which has no address but a loopback that is
// down, so that nothing a document names on a network can be fetched. Root makes it at once; an
// ordinary user needs a user namespace around it, in which the user stays the same user. False
// when neither can be made (the office's settings then still keep it from fetching).
bool confineNetwork(const Confinement& c)
{
    if (::unshare(CLONE_NEWNET) == 0)
        return true;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    if (!writeProcFile("/proc/self/setgroups", "deny") || !writeProcFile("/proc/self/uid_map", c.uidMap)
        || !writeProcFile("/proc/self/gid_map", c.gidMap))
        ::_exit(127); // a user without a name here could not write its own files
    return true;
}

// fork and exec with only async-signal-safe calls in the child.
pid_t spawn(const QByteArray& path, std::vector<char*>& argv, std::vector<char*>& envp, const Confinement& confinement)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::setpgid(0, 0);
    if (confinement.network)
        confineNetwork(confinement);
    if (confinement.memory > 0) {
        const struct rlimit bound {confinement.memory, confinement.memory};
        ::setrlimit(RLIMIT_AS, &bound);
    }
    // After the namespaces: a new user namespace may clear it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    // Nobody else may write what the office makes, nor connect to its socket (connecting needs
    // write permission). Others may read: a shared folder that an office run by root creates
    // first (the extension cache below LibreOffice's own folder) must stay readable, or every
    // other user's LibreOffice aborts at start.
    ::umask(022);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number)
        ::sigaction(number, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    // Nothing of ours (other offices' connections) goes into the office.
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    ::execve(path.constData(), argv.data(), envp.data());
    ::_exit(127);
}

// The installed office's version, read once per program folder in a process: its settings file
// is some MB, and every office of a run, started again or not, is the same installation.
QString officeVersionAt(const QString& programFolder)
{
    static std::mutex lock;
    static QHash<QString, QString> known;
    const std::lock_guard guard(lock);
    auto found = known.constFind(programFolder);
    if (found == known.cend())
        found = known.insert(programFolder, installedOfficeVersion(programFolder));
    return *found;
}

} // namespace

OfficeProcess::OfficeProcess(QString executable, int instance, bool headless)
    : executable_(std::move(executable)), instance_(instance), headless_(headless)
{
}

OfficeProcess::~OfficeProcess() { kill(); }

QStringList OfficeProcess::arguments() const
{
    QStringList args{QStringLiteral("--norestore"), QStringLiteral("--nologo"), QStringLiteral("--nodefault"),
                     QStringLiteral("--nolockcheck")};
    if (headless_)
        args << QStringLiteral("--headless") << QStringLiteral("--invisible");
    // A pipe only: a TCP listener could be driven by any local user.
    args << QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe_);
    return args;
}

void OfficeProcess::start(const QString& pipeName)
{
    kill();
    ignoreBrokenPipes();
    if (executable_.isEmpty())
        throw OfficeFailure(QStringLiteral("LibreOffice is not installed (its program soffice was not found)"),
                            QString(), Reason::NotFound);
    // The office asked to be started again: the same office, on the profile it set up.
    const bool again = restart_ && pipeName == pipe_ && !profileFolder_.isEmpty();
    pipe_ = pipeName;
    restart_ = false;
    if (!again)
        profileFolder_ = profileForStart(instance_);
    // Another user who could write on the way to the profile, or in it, could plant its settings.
    if (const QString why = privateProfileProblem(profileFolder_); !why.isEmpty())
        throw OfficeFailure(QStringLiteral("The office could not be started: its profile must be yours alone, but %1").arg(why),
                            why, Reason::PermissionDenied);
    // The office program itself, not the scripts in front of it: the kernel ends what we start
    // when we end, which reaches only our own child.
    QString program = executable_;
    const QFileInfo real(QFileInfo(executable_).canonicalFilePath());
    const QString bin = real.absolutePath() + QStringLiteral("/soffice.bin");
    if (real.fileName() == QLatin1String("soffice") && QFileInfo(bin).isExecutable())
        program = bin;
    seedProfileSettings(profileFolder_, officeVersionAt(QFileInfo(program).absolutePath()));
    // The office would hand its arguments to a program listening there, or wait for it, or
    // fail for good at a socket it cannot replace.
    for (const QString& socket : {pipeSocketPath(pipe_), singleInstanceSocketPath(profileFolder_)}) {
        QString why;
        if (checkPipeSocket(socket, &why) == SocketState::Refused)
            throw OfficeFailure(QStringLiteral("The office could not be started: %1").arg(why), why);
    }

    std::vector<QByteArray> owned{QFile::encodeName(program)};
    for (const QString& a : arguments())
        owned.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> ours;
    for (char** e = environ; e && *e; ++e)
        ours.emplace_back(*e);
    std::vector<QByteArray> environment = officeEnvironment(ours);
    std::erase_if(environment, [](const QByteArray& e) { return e.startsWith("UserInstallation="); });
    // Not on the command line, which every user can read.
    environment.push_back("UserInstallation=" + officeProfileUrl(profileFolder_).toUtf8());
    std::vector<char*> envp;
    for (QByteArray& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const QByteArray path = owned.front();
    Confinement confinement;
    confinement.memory = memoryLimit_;
    // An office that shows windows needs its display, which may be reached over a network.
    confinement.network = headless_;
    confinement.uidMap = QByteArray::number(::geteuid()) + ' ' + QByteArray::number(::geteuid()) + " 1";
    confinement.gidMap = QByteArray::number(::getegid()) + ' ' + QByteArray::number(::getegid()) + " 1";
    // errno belongs to the thread that forked: taken there.
    int forkError = 0;
    const pid_t pid = launcher().run([&] {
        const pid_t started = spawn(path, argv, envp, confinement);
        if (started < 0)
            forkError = errno;
        return started;
    });
    if (pid < 0)
        throw OfficeFailure(QStringLiteral("The office could not be started"),
                            QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(std::strerror(forkError))));
    pid_ = pid;
}

bool OfficeProcess::running()
{
    if (pid_ == 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0)
        return true;
    // The office's exit status when it asks to be started again (its EXITHELPER_NORMAL_RESTART).
    const int RestartStatus = 81;
    restart_ = r == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == RestartStatus;
    // Ended (or not ours any more): the rest of its group goes with it.
    killGroup(pid_);
    pid_ = 0;
    removeSockets();
    return false;
}

void OfficeProcess::kill()
{
    if (pid_ == 0)
        return;
    killGroup(pid_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    removeSockets();
}

void OfficeProcess::removeSockets()
{
    // An office that ended without removing them (killed, crashed) would leave its sockets in
    // the shared temporary folder; the next start takes new names.
    for (const QString& socket : {pipe_.isEmpty() ? QString() : pipeSocketPath(pipe_),
                                  profileFolder_.isEmpty() ? QString() : singleInstanceSocketPath(profileFolder_)})
        if (!socket.isEmpty() && checkPipeSocket(socket) == SocketState::Private)
            QFile::remove(socket);
}

bool OfficeProcess::waitForExit(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (running()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

void OfficeProcess::killGroup(pid_t group)
{
    if (group > 0)
        ::killpg(group, SIGKILL);
}

} // namespace office
