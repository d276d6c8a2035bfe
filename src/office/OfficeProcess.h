#pragma once
// The office process that we start: where its executable is, its private profile and pipe,
// starting it in a process group of its own, and ending that group. No UNO here.
#include <QString>
#include <QList>
#include <QStringList>
#include <sys/types.h>

namespace office {

// The office executable: the explicit one of the options when given, else soffice on PATH,
// else the usual install place. Empty when none is found.
QString findOfficeExecutable(const QString& explicitPath);
// True when the office must not show windows: asked for, or there is no display.
bool wantHeadless(bool asked);

// Every process whose command line makes it accept on pipeName: the office listening there.
// Pipe names carry the user's id, so these are the offices of this user.
QList<pid_t> officeProcesses(const QString& pipeName);

class OfficeProcess {
public:
    OfficeProcess(QString executable, QString profileFolder, QString pipeName, bool headless);
    ~OfficeProcess();
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // The command line after the executable.
    QStringList arguments() const;
    // Starts the office in its own process group; throws Failure when it cannot be started.
    // An office left by an earlier run on the same pipe (the program was killed) would take
    // over the start, so it is ended first.
    void start();
    // The process we started has not ended (reaps it when it has).
    bool running();
    // Ends the whole process group at once and reaps our child.
    void kill();
    // Waits up to ms for the process to end by itself.
    bool waitForExit(int ms);
    // The group id (our child is its leader), 0 when nothing was started.
    pid_t group() const { return pid_; }
    // Kills a group by id: what the watchdog thread does, without touching this object.
    static void killGroup(pid_t group);

private:
    QString executable_;
    QString profileFolder_;
    QString pipeName_;
    bool headless_;
    pid_t pid_ = 0;
};

} // namespace office
