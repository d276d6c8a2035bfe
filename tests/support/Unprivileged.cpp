/*
 * Runs one test function of this program again as an unprivileged account and reports whether it
 * passed there. runUnprivileged finds or creates the account and builds a command prefix with
 * setpriv or runuser. It copies the test program into a temporary folder the account can reach,
 * with a home of its own, then runs the copy with an adjusted environment and reads its merged
 * output. The result's why holds the reason a run could not be made, or the account name and the
 * child's whole output.
 */
#include "Unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <pwd.h>

namespace {

const char* const DedicatedAccount = "halvorine-test";

// nobody where it exists, else a system account of our own; none when neither can be had.
const passwd* unprivilegedAccount()
{
    // nobody is taken only when its uid is not 0. A system that maps nobody to root falls through
    // to the dedicated account.
    if (const passwd* nobody = ::getpwnam("nobody"); nobody && nobody->pw_uid != 0)
        return nobody;
    if (const passwd* own = ::getpwnam(DedicatedAccount))
        return own;
    const QString useradd = QStandardPaths::findExecutable(QStringLiteral("useradd"),
                                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (useradd.isEmpty())
        return nullptr;
    // The exit code of useradd is not checked. Whether the account now exists is decided by
    // looking it up again.
    QProcess::execute(useradd, {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                                QString::fromLatin1(DedicatedAccount)});
    return ::getpwnam(DedicatedAccount);
}

// A command that runs the rest of its arguments as the account; empty when no tool for it is found.
QStringList asAccount(const passwd& account)
{
    const QStringList system{QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/sbin"),
                             QStringLiteral("/sbin")};
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"), system);
    // setpriv is tried first: it sets the real and effective uid and gid and clears supplementary
    // groups, so no group of the caller still grants access.
    if (!setpriv.isEmpty())
        return {setpriv, QStringLiteral("--reuid=%1").arg(account.pw_uid),
                QStringLiteral("--regid=%1").arg(account.pw_gid), QStringLiteral("--clear-groups"),
                QStringLiteral("--")};
    const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"), system);
    if (!runuser.isEmpty())
        return {runuser, QStringLiteral("-u"), QString::fromLocal8Bit(account.pw_name), QStringLiteral("--")};
    return {};
}

} // namespace

UnprivilegedRun runUnprivileged(const QString& testFunction)
{
    UnprivilegedRun result;
    const passwd* account = unprivilegedAccount();
    if (!account) {
        result.why = QStringLiteral("no unprivileged account can be had to deny access to");
        return result;
    }
    QStringList command = asAccount(*account);
    if (command.isEmpty()) {
        result.why = QStringLiteral("neither setpriv nor runuser is installed");
        return result;
    }
    // The build folder may be closed to the account: the program runs from a copy that it can reach.
    QTemporaryDir scratch;
    const QString program = scratch.path() + QStringLiteral("/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString home = scratch.path() + QStringLiteral("/home");
    // The owner may do everything, while group and others may read and enter or execute. That is
    // what the account needs for both the folder and the copied program.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Any failing step ends the preparation. The home folder is handed to the account with chown
    // so the child can write under it.
    if (!scratch.isValid() || !QFile::setPermissions(scratch.path(), open)
        || !QFile::copy(QCoreApplication::applicationFilePath(), program) || !QFile::setPermissions(program, open)
        || !QDir().mkpath(home) || ::chown(QFile::encodeName(home).constData(), account->pw_uid, account->pw_gid) != 0) {
        result.why = QStringLiteral("cannot prepare the unprivileged copy in %1").arg(scratch.path());
        return result;
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME points to the account's own folder and the XDG variables are removed. Paths that Qt
    // would derive from them then lead under that home, not into the caller's folders.
    env.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    // The account may not reach the caller's display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(home);
    child.setProcessChannelMode(QProcess::MergedChannels);
    command << program << testFunction;
    child.start(command.takeFirst(), command);
    // The child gets two minutes at most. One that does not start or end is killed before scratch,
    // and with it the copy, is removed at scope end.
    if (!child.waitForStarted() || !child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        result.why = QStringLiteral("the unprivileged run did not start or end: %1").arg(child.errorString());
        return result;
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    result.ran = true;
    // The case must really have run there: passed, and not skipped.
    const QRegularExpression passedLine(QStringLiteral("^PASS   : \\S+::%1\\(").arg(QRegularExpression::escape(testFunction)),
                                        QRegularExpression::MultilineOption);
    // Passing needs a normal exit with code 0 and a PASS line for this exact function; the name is
    // regex-escaped so its characters match literally. Any SKIP line in the output makes the run
    // count as not passed.
    result.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                 && passedLine.match(output).hasMatch() && !output.contains(QStringLiteral("SKIP   : "));
    result.why = QStringLiteral("as %1:\n%2").arg(QString::fromLocal8Bit(account->pw_name), output);
    return result;
}
