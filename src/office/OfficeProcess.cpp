#include "office/OfficeProcess.h"
#include "shell/FailureReport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

QList<pid_t> officeProcesses(const QString& pipeName)
{
    const QByteArray accept = QStringLiteral("--accept=pipe,name=%1;").arg(pipeName).toUtf8();
    QList<pid_t> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile cmdline(proc.filePath(entry + QStringLiteral("/cmdline")));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (std::any_of(args.begin(), args.end(), [&](const QByteArray& a) { return a.startsWith(accept); }))
            found << pid;
    }
    return found;
}

OfficeProcess::OfficeProcess(QString executable, QString profileFolder, QString pipeName, bool headless)
    : executable_(std::move(executable)), profileFolder_(std::move(profileFolder)), pipeName_(std::move(pipeName)),
      headless_(headless)
{
}

OfficeProcess::~OfficeProcess() { kill(); }

QStringList OfficeProcess::arguments() const
{
    QStringList args{QStringLiteral("--norestore"), QStringLiteral("--nologo"), QStringLiteral("--nodefault"),
                     QStringLiteral("--nolockcheck")};
    if (headless_)
        args << QStringLiteral("--headless") << QStringLiteral("--invisible");
    args << QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profileFolder_).toString(QUrl::FullyEncoded)
         // A pipe only: a TCP listener could be driven by any local user.
         << QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipeName_);
    return args;
}

void OfficeProcess::start()
{
    kill();
    if (executable_.isEmpty())
        throw Failure(QStringLiteral("The office (LibreOffice) was not found"));
    for (const pid_t stray : officeProcesses(pipeName_))
        ::kill(stray, SIGKILL);
    // Until it is gone it still holds the pipe, and our start would hand over to it.
    const QDeadlineTimer strayDeadline(5000);
    while (!officeProcesses(pipeName_).isEmpty() && !strayDeadline.hasExpired())
        QThread::msleep(20);
    if (!QDir().mkpath(profileFolder_))
        throw Failure(QStringLiteral("Cannot create the office profile folder %1").arg(profileFolder_));

    std::vector<QByteArray> owned;
    owned.push_back(QFile::encodeName(executable_));
    for (const QString& a : arguments())
        owned.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that oosplash and the soffice.bin it forks end together.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0)
        throw Failure(QStringLiteral("Cannot start the office %1: %2").arg(executable_, QString::fromLocal8Bit(std::strerror(rc))));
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
    // Ended (or not ours any more): the rest of its group goes with it.
    kill();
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
