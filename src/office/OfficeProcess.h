#pragma once
// The office process that we start: where its executable is, its private profile and pipe,
// its environment, starting it in a process group of its own, and ending that group. No UNO here.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <vector>

namespace office {

// The office executable: the explicit one of the options when given, else soffice on PATH,
// else the usual install place. Empty when none is found.
QString findOfficeExecutable(const QString& explicitPath);
// True when the office must not show windows: asked for, or there is no display.
bool wantHeadless(bool asked);

// A new pipe name that nobody can guess.
QString randomPipeName();
// The socket through which the office listens on a pipe of this user.
QString pipeSocketPath(const QString& pipeName);
// Whether the socket at path is ours alone (or not there yet); otherwise why it must not be used.
enum class SocketState { Absent, Private, Refused };
SocketState checkPipeSocket(const QString& path, QString* why = nullptr);

// The environment the office runs in: ours, with a UTF-8 locale when ours is not one (the
// office turns file URLs into names with it).
std::vector<QByteArray> officeEnvironment(const std::vector<QByteArray>& ours);
bool isUtf8Locale(const std::vector<QByteArray>& environment);

// LibreOffice's shared extension folder beside executable when it is there but this user cannot
// read it (an office started by an administrator under a private umask makes it so): every office
// of this user then ends at start. Empty otherwise.
QString unreadableSharedExtensions(const QString& executable);

// Makes SIGPIPE a failed write in this process instead of its end (a dead office's pipe).
void ignoreBrokenPipes();

class OfficeProcess {
public:
    // The office uses the profile of an instance slot that the caller holds.
    OfficeProcess(QString executable, int instance, bool headless);
    ~OfficeProcess();
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // The office's address space from its next start on, in bytes; 0: no bound.
    void limitMemory(quint64 bytes) { memoryLimit_ = bytes; }
    quint64 memoryLimit() const { return memoryLimit_; }
    // The command line after the executable.
    QStringList arguments() const;
    // Starts the office listening on pipeName, in its own process group, with a umask that
    // lets nobody else write its files or connect to its socket, ended by the kernel if this
    // process dies, within its memory bound, and, without windows, in a network of its own that
    // reaches nothing. Its profile must be this user's alone (else it throws Failure naming
    // what is not) and gets our settings (ProfileSettings.h) first. Its
    // profile gets a new start name first, and the profile's URL goes to the office through its
    // environment, which no other user can read. Throws Failure when it cannot be started, at
    // once when a socket it would use is another user's or no socket.
    void start(const QString& pipeName);
    // The process we started has not ended (reaps it when it has).
    bool running();
    // It ended asking to be started again (the first start on a new profile does).
    bool restartRequested() const { return restart_; }
    // Ends the whole process group at once and reaps our child.
    void kill();
    // Waits up to ms for the process to end by itself.
    bool waitForExit(int ms);
    // The group id (our child is its leader), 0 when nothing was started.
    pid_t group() const { return pid_; }
    const QString& pipeName() const { return pipe_; }
    const QString& executable() const { return executable_; }
    // The profile folder of the last start.
    const QString& profileFolder() const { return profileFolder_; }
    // Kills a group by id: what the watchdog thread does, without touching this object.
    static void killGroup(pid_t group);

private:
    // Removes the sockets of the last start that are ours.
    void removeSockets();

    QString executable_;
    int instance_;
    QString profileFolder_;
    bool headless_;
    QString pipe_;
    pid_t pid_ = 0;
    bool restart_ = false;
    quint64 memoryLimit_ = 0;
};

} // namespace office
