#include "batch/Batch.h"
#include "folders/AddFiles.h"

#include <QDir>
#include <QSet>
#include <algorithm>
#include <mutex>
#include <thread>

namespace batch {

RunChoices choicesFrom(const Options& options, const QString& outputFolder)
{
    RunChoices choices;
    if (options.titleFromFileName)
        choices.title.kind = TitleChoice::FileName;
    else if (options.title)
        choices.title = {TitleChoice::Text, *options.title};
    choices.subject = options.subject;
    choices.keywords = options.keywords;
    choices.comments = options.comments;
    choices.outputFolder = outputFolder;
    return choices;
}

QString absolutePath(const QString& path) { return path.isEmpty() ? path : QDir::current().absoluteFilePath(path); }

QStringList collectSources(const Options& options, const Statements::Reporter& report)
{
    DocumentRows sources;
    QStringList paths;
    for (const QString& given : options.paths)
        paths << absolutePath(given);
    const QString pattern = options.extension.isEmpty() ? QStringLiteral("*.*") : QStringLiteral("*.") + options.extension;
    Statements s(location::Drop, report);
    AddPaths(s, paths, pattern, sources);
    return sources.rows();
}

std::vector<Planned> planOutputs(const QStringList& sources, const QString& folder)
{
    OutputGuard guard;
    for (const QString& source : sources)
        guard.addSource(source);
    QSet<QString> listed;
    std::vector<Planned> plan;
    for (const QString& source : sources) {
        Planned p{source, outputPathFor(source, folder), QString()};
        const QString identity = OutputGuard::identity(source);
        if (listed.contains(identity)) {
            p.refusal = QStringLiteral("The document is not stored: it is listed more than once, and only its "
                                       "first place in the list is changed.");
        } else {
            try {
                guard.check(source, p.output);
                guard.wrote(p.output);
            } catch (const std::exception& e) {
                p.refusal = QString::fromUtf8(e.what());
            }
        }
        listed.insert(identity);
        plan.push_back(p);
    }
    return plan;
}

Result resultBefore(const Planned& planned)
{
    Result r{planned.source, planned.output, {}, !planned.refusal.isEmpty(), false};
    if (r.refused)
        r.failures.append({planned.refusal, StoreStatement});
    return r;
}

int workersFor(const std::vector<Planned>& plan, int jobs)
{
    const auto runnable = std::count_if(plan.begin(), plan.end(), [](const Planned& p) { return p.refusal.isEmpty(); });
    return int(std::min<qsizetype>(std::max(jobs, 1), runnable));
}

std::vector<Result> runDocuments(const std::vector<Planned>& plan, const RunChoices& choices, int jobs,
                                 const OfficeMaker& makeOffice, const Finished& finished,
                                 const std::atomic<bool>& stop)
{
    std::vector<Result> results;
    std::vector<size_t> queue;
    OutputGuard known;
    for (size_t i = 0; i < plan.size(); ++i) {
        results.push_back(resultBefore(plan[i]));
        if (!results.back().refused)
            queue.push_back(i);
        known.addSource(plan[i].source);
    }

    std::atomic<size_t> next{0};
    std::mutex reporting;
    auto work = [&](int worker) {
        const std::unique_ptr<office::Office> office = makeOffice(worker);
        // Planning already settled every overwrite; the guard still knows all sources, as the window's does.
        OutputGuard guard = known;
        while (!stop) {
            const size_t k = next++;
            if (k >= queue.size())
                break;
            Result& r = results[queue[k]];
            r.started = true;
            Statements s(location::Run,
                         [&r](const QString&, const QString& description, int line) { r.failures.append({description, line}); });
            changeDocument(s, *office, choices, r.source, guard);
            const std::lock_guard lock(reporting);
            if (finished)
                finished(r);
        }
    };

    std::vector<std::thread> workers;
    const int n = workersFor(plan, jobs);
    for (int w = 0; w < n; ++w)
        workers.emplace_back(work, w);
    for (std::thread& t : workers)
        t.join();
    return results;
}

} // namespace batch
