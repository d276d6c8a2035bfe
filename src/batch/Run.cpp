#include "batch/Run.h"
#include "office/Leftovers.h"
#include "package/Formats.h"
#include "shell/ChangingInPlace.h"
#include "shell/DocumentLock.h"
#include "shell/FileAttributes.h"
#include "shell/Outputs.h"
#include "shell/OwnedFiles.h"
#include "shell/Publish.h"
#include "shell/ReplacedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <map>
#include <optional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace batch {

QString statusName(Status status)
{
    switch (status) {
    case Status::Changed:
        return QStringLiteral("changed");
    case Status::Failed:
        return QStringLiteral("failed");
    case Status::Refused:
        return QStringLiteral("refused");
    case Status::Skipped:
        break;
    }
    return QStringLiteral("skipped");
}

int workersFor(size_t count, int jobs) { return int(std::min<size_t>(size_t(std::max(jobs, 1)), count)); }

namespace {

DocumentResult ended(DocumentResult r, Status status, const QString& reason)
{
    r.status = status;
    r.reasons = {{reason, 0, {}}};
    return r;
}

// The output exists and is newer than the source.
bool upToDate(const QString& source, const QString& output)
{
    const QFileInfo in(source), out(output);
    return out.exists() && in.exists() && out.lastModified() > in.lastModified();
}

// An ODF template stored under another name (<name>.odt, <name>.ods) becomes a document of its
// type; in place it stays what it is.
bool becomesDocument(const package::Inspection& inspection, const QString& source, const QString& output)
{
    return package::isOdfTemplate(inspection.mediaType) && OutputGuard::identity(source) != OutputGuard::identity(output);
}

QString errorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// A copy of source made at temporary (a new name), with its permissions; 0, or the error number.
int copyInto(const QString& source, const QString& temporary)
{
    const int from = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return errno;
    const auto closeFrom = qScopeGuard([&] { ::close(from); });
    struct stat info {};
    if (::fstat(from, &info) != 0)
        return errno;
    const int to = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          info.st_mode & 07777);
    if (to < 0)
        return errno;
    const auto closeTo = qScopeGuard([&] { ::close(to); });
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(from, block.data(), size_t(block.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return ::fchmod(to, info.st_mode & 07777) == 0 ? 0 : errno;
        if (const int code = writeAll(to, block.constData(), size_t(got)))
            return code;
    }
}

// The original under its backup name: a second link to the same file, so that it keeps every
// byte and attribute; a copy where links are not possible. A backup that is there already is the
// first original (or another program's file) and is never replaced.
void makeBackup(const QString& source, const QString& suffix)
{
    const QString backup = source + suffix;
    const QByteArray from = QFile::encodeName(source), to = QFile::encodeName(backup);
    const auto failed = [&](int code) {
        return DocumentFailure(QStringLiteral("the backup %1 could not be made: %2").arg(FileNameFromPath(backup), errorText(code)));
    };
    struct stat there {};
    if (::lstat(to.constData(), &there) == 0)
        return;
    if (::link(from.constData(), to.constData()) == 0 || errno == EEXIST)
        return;
    // No links here: a copy under a temporary name of this run, which takes the backup's name
    // only while no file has it.
    const QString folder = QFileInfo(backup).absolutePath();
    const QString temporary = temporaryBeside(backup);
    const auto release = qScopeGuard([&] {
        QFile::remove(temporary);
        releaseRunFolder(folder);
    });
    if (const int code = copyInto(source, temporary))
        throw failed(code);
    if (!publishWithoutReplacing(QFile::encodeName(temporary), to) && errno != EEXIST)
        throw failed(errno);
}

// The replaced source gets the original's permissions, owner, group and extended attributes
// back, and its time if asked; what it cannot keep is told.
void restore(const QString& path, const FileAttributes& kept, bool keepTime)
{
    const QByteArray name = QFile::encodeName(path);
    if (const QStringList lost = giveAttributes(path, kept); !lost.isEmpty())
        throw DocumentFailure(QStringLiteral("the changed document is stored, but it could not keep %1")
                                    .arg(lost.join(QStringLiteral("; "))));
    if (keepTime) {
        const struct stat& original = kept.status;
        const struct timespec times[2] = {original.st_atim, original.st_mtim};
        if (::utimensat(AT_FDCWD, name.constData(), times, 0) != 0)
            throw DocumentFailure(QStringLiteral("the changed document is stored, but its modification time could not be kept: %1")
                                        .arg(errorText(errno)));
    }
}

// Runs work(worker, k) for k below count on up to jobs threads, in order as they free up.
// done(worker) ends each worker in its own thread.
void parallel(size_t count, int jobs, const std::atomic<bool>& stop, const std::function<void(int, size_t)>& work,
              const std::function<void(int)>& done)
{
    std::atomic<size_t> next{0};
    const auto worker = [&](int w) {
        while (!stop) {
            const size_t k = next++;
            if (k >= count)
                break;
            work(w, k);
        }
        done(w);
    };
    const int n = workersFor(count, jobs);
    if (n <= 1) {
        worker(0);
        return;
    }
    // The calling thread is the first worker: its memory is already at hand, and one thread
    // fewer is started.
    std::vector<std::thread> threads;
    for (int w = 1; w < n; ++w)
        threads.emplace_back(worker, w);
    try {
        worker(0);
    } catch (...) {
        for (std::thread& t : threads)
            t.join();
        throw;
    }
    for (std::thread& t : threads)
        t.join();
}

// The engines of each worker, made in the worker's thread when it first needs one.
class WorkerEngines {
public:
    WorkerEngines(Engines& engines, int workers) : engines_(engines), made_(size_t(std::max(workers, 1))) {}
    DocumentEngine& get(Engine engine, int worker)
    {
        auto& slot = made_[size_t(worker)][engine == Engine::Office ? 1 : 0];
        if (!slot)
            slot = engines_.make(engine, worker);
        if (!slot)
            throw DocumentFailure(QStringLiteral("the %1 engine is not available").arg(engineName(engine)));
        return *slot;
    }
    // An office ends in the thread that used it.
    void end(int worker)
    {
        for (auto& slot : made_[size_t(worker)])
            slot.reset();
    }

private:
    Engines& engines_;
    std::vector<std::array<std::unique_ptr<DocumentEngine>, 2>> made_;
};

// Runs an engine's work on the document; what it throws becomes the document's result.
template <class F>
void attempt(DocumentResult& r, F&& work)
{
    try {
        std::forward<F>(work)();
    } catch (const std::exception& e) {
        endWith(r, e);
    }
}

} // namespace

void endWith(DocumentResult& r, const std::exception& failure)
{
    Ending ending = endingOf(failure);
    r.status = ending.status;
    r.reasons = std::move(ending.reasons);
}

DocumentResult prepare(const Item& item, const RunContext& context, bool reading)
{
    DocumentResult r;
    r.source = item.source;
    r.output = item.output;
    if (item.settled)
        return ended(r, item.settled->status, item.settled->reason);
    const QString source = absolutePath(item.source);
    if (!reading) {
        // A source that cannot be read fails, whatever its output; asked here only when the run
        // did not ask before it started.
        const auto endedUnlessUnreadable = [&](Status status, const QString& reason) {
            if (!readabilityCheckedFirst(context.options))
                if (const QString problem = sourceProblem(source); !problem.isEmpty())
                    return ended(r, Status::Failed, problem);
            return ended(r, status, reason);
        };
        if (context.options.skipExisting && upToDate(source, item.output))
            return endedUnlessUnreadable(Status::Skipped, QStringLiteral("the output is newer than the source"));
        if (!context.options.inPlace && !context.options.overwrite)
            if (const QString exists = existingOutput(source, item.output, context.options.skipExisting); !exists.isEmpty())
                return endedUnlessUnreadable(Status::Refused, exists);
        r.pending = needsCurrentValues(context.options) || context.sheet.needsCurrentValues(item.row);
        try {
            if (!r.pending)
                r.changes = context.sheet.changes(context.options, item.row, item.source);
        } catch (const std::exception& e) {
            return ended(r, Status::Failed, QString::fromUtf8(e.what()));
        }
    }
    const package::Inspection inspection = context.engines.inspect(source);
    // Unreadable (or gone since the check before the run): it fails as that check tells.
    if (inspection.refusal == package::Refusal::Unreadable)
        if (const QString problem = sourceProblem(source); !problem.isEmpty())
            return ended(r, Status::Failed, problem);
    r.asDocument = becomesDocument(inspection, source, item.output);
    r.family = inspection.family;
    if (r.changes)
        r.changes->asDocument = r.asDocument;
    const Choice choice = chooseEngine(context.options.engine, inspection, reading);
    r.engine = choice.engine;
    if (choice.engine == Engine::None)
        return ended(r, Status::Refused, choice.refusal);
    // A format that its name does not tell (flat ODF named .xml, say) was planned as the office's
    // <name>.odt: the package engine, which keeps the format, would store it under that name.
    if (!reading && r.engine == Engine::Package && !context.options.inPlace && inspection.family != package::Family::Odf &&
        inspection.family != package::Family::None && !keepsItsFormat(source)) {
        if (context.options.engine == EngineMode::Package) {
            r.engine = Engine::None;
            return ended(r, Status::Refused, QStringLiteral("its name does not tell its format, and the package engine keeps "
                                                            "the format: it would store it as %1").arg(FileNameFromPath(item.output)));
        }
        r.engine = Engine::Office;
    }
    // No engine runs it: the result alone would not keep the office from the document.
    if (!reading && choice.engine == Engine::Office && context.options.engine == EngineMode::Auto && keepsItsFormat(source)) {
        r.engine = Engine::None;
        QString reason = inspection.reason;
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        return ended(r, Status::Refused, reason + QStringLiteral(" (the office would store it in another format)"));
    }
    if (!reading) {
        const QString stored = r.asDocument ? package::documentMediaType(inspection.mediaType) : inspection.mediaType;
        if (const QString why = outputProblem(r.engine, inspection.family, stored, source, item.output, context.options.inPlace);
            !why.isEmpty()) {
            r.engine = Engine::None;
            return ended(r, Status::Refused, why);
        }
    }
    return r;
}

bool settlesFromDocument(const DocumentResult& r) { return r.pending || (r.engine == Engine::Package && r.changes); }

void settleChanges(DocumentResult& r, const Item& item, const RunContext& context, DocumentEngine& reader)
{
    const package::Properties current = reader.read(absolutePath(item.source));
    const bool oneText = r.engine == Engine::Package && r.family == package::Family::Ooxml;
    r.kept.clear();
    r.changes = context.sheet.changes(context.options, item.row, item.source, &current, &r.kept,
                                      oneText ? KeywordForm::OneText : KeywordForm::List);
    r.changes->asDocument = r.asDocument;
    r.pending = false;
    // In place, a document that holds every value asked for already is left as it is: storing it
    // again would change nothing but its time.
    if (context.options.inPlace && !r.asDocument && applied(current, *r.changes) == current) {
        r.status = Status::Skipped;
        r.reasons = {{r.kept.isEmpty() ? QStringLiteral("nothing to change: it holds these values already")
                                       : QStringLiteral("nothing to change: %1 kept: not empty").arg(r.kept.join(QStringLiteral(", "))),
                      0, {}}};
    }
}

void runChanges(const std::vector<Item>& plan, const std::vector<size_t>& order, const RunContext& context,
                const Finished& finished, const std::atomic<bool>& stop)
{
    const int jobs = context.options.jobs;
    // What a killed run left beside these documents goes first.
    // Sources, then outputs: each kind mostly shares a folder.
    QStringList documents;
    documents.reserve(qsizetype(2 * order.size()));
    for (const size_t i : order)
        documents << absolutePath(plan[i].source);
    for (const size_t i : order)
        documents << plan[i].output;
    office::removeLeftoversOfKilledRuns(documents);
    WorkerEngines engines(context.engines, workersFor(order.size(), jobs));
    // The output folder each worker made or found last: the next document's is most often the same.
    std::vector<QString> madeFolder(size_t(std::max(workersFor(order.size(), jobs), 1)));
    std::mutex telling;
    parallel(order.size(), jobs, stop, [&](int worker, size_t k) {
        const size_t i = order[k];
        DocumentResult r = prepare(plan[i], context);
        if (r.engine != Engine::None && (r.changes || r.pending)) {
            const QString source = absolutePath(plan[i].source);
            attempt(r, [&] {
                if (settlesFromDocument(r))
                    settleChanges(r, plan[i], context, engines.get(r.engine, worker));
                if (r.status == Status::Skipped)
                    return;
                FileAttributes original;
                std::optional<DocumentLock> lock;
                std::optional<ChangingInPlace> inPlace;
                // In place, the document a link leads to is changed and the link stays.
                QString document = source, output = r.output;
                if (context.options.inPlace) {
                    document = output = replacedFile(source);
                    struct stat there {};
                    if (::stat(QFile::encodeName(document).constData(), &there) != 0)
                        throw DocumentFailure(QStringLiteral("not found"));
                    // Nobody else has it open, and nobody opens it while it changes: both routes
                    // hold the office's kind of lock (our offices take none of their own).
                    if (!context.options.ignoreLocks) {
                        lock.emplace(document);
                        if (const std::optional<LockHolder> holder = lock->take())
                            throw DocumentFailure(QStringLiteral("in use: locked for editing by %1 (--ignore-locks changes it all the same)")
                                                      .arg(holder->text()),
                                                  Failure::Kind::InUse);
                    }
                    try {
                        original = attributesOf(document);
                    } catch (const Failure&) {
                        throw DocumentFailure(QStringLiteral("not found"));
                    }
                    if (context.options.backup)
                        makeBackup(document, *context.options.backup);
                    // From here on, a write by another program refuses the change.
                    inPlace.emplace(document);
                } else if (const QString folder = QFileInfo(r.output).path(); folder != madeFolder[size_t(worker)]) {
                    if (!QDir().mkpath(folder))
                        throw DocumentFailure(QStringLiteral("the output folder %1 could not be made").arg(folder));
                    madeFolder[size_t(worker)] = folder;
                }
                // An output that another program makes meanwhile is replaced only where outputs may be.
                r.changes->replaceOutput = context.options.inPlace || context.options.overwrite || context.options.skipExisting;
                r.before = engines.get(r.engine, worker).change(document, output, *r.changes);
                r.after = applied(*r.before, *r.changes);
                r.status = Status::Changed;
                if (context.options.inPlace)
                    restore(document, original, context.options.keepMtime);
            });
        }
        const std::lock_guard lock(telling);
        if (finished)
            finished(r);
    }, [&](int worker) { engines.end(worker); });
}

void runList(const std::vector<Item>& plan, const std::vector<size_t>& order, const RunContext& context,
             const Finished& listed, const std::atomic<bool>& stop)
{
    const int jobs = context.options.jobs;
    WorkerEngines engines(context.engines, workersFor(order.size(), jobs));
    // Results that came early wait here for the ones before them; the rest are told at once.
    std::mutex telling;
    std::map<size_t, DocumentResult> waiting;
    size_t nextToTell = 0;
    parallel(order.size(), jobs, stop, [&](int worker, size_t k) {
        const size_t i = order[k];
        DocumentResult r = prepare(plan[i], context, true);
        if (r.engine != Engine::None && r.reasons.isEmpty())
            attempt(r, [&] { r.before = engines.get(r.engine, worker).read(absolutePath(plan[i].source)); });
        const std::lock_guard lock(telling);
        waiting.emplace(k, std::move(r));
        for (auto it = waiting.begin(); it != waiting.end() && it->first == nextToTell; it = waiting.erase(it)) {
            if (listed)
                listed(it->second);
            ++nextToTell;
        }
    }, [&](int worker) { engines.end(worker); });
    // A stopped run tells what it has, in order.
    for (auto& [index, r] : waiting)
        if (listed)
            listed(r);
}

} // namespace batch
