#include "batch/Command.h"
#include "batch/Batch.h"
#include "batch/Console.h"
#include "folders/AddFolder.h"
#include "office/Instances.h"
#include "office/UnoOffice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <csignal>

namespace batch {

namespace {

std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void requestStop(int number)
{
    stopSignal = number;
    stopRequested = true;
}

// The first Ctrl-C (or hang-up, or termination) lets the running documents finish and their offices end; a second one ends
// the program at once.
void stopOnSignals()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

int usageError(const QString& message)
{
    write(stderr, QStringLiteral("halvorine-batch: %1\nTry \"halvorine-batch --help\" for more.\n").arg(message));
    return UsageError;
}

} // namespace

int runCommand(const QStringList& arguments)
{
    const ParsedArguments parsed = parseArguments(arguments, QThread::idealThreadCount());
    const Options& options = parsed.options;
    if (!parsed.error.isEmpty())
        return usageError(parsed.error);
    if (options.help) {
        write(stdout, helpText());
        return AllChanged;
    }
    if (options.version) {
        write(stdout, versionText());
        return AllChanged;
    }

    const QStringList sources = collectSources(options, [](const QString&, const QString& description, int) {
        write(stderr, QStringLiteral("halvorine-batch: %1\n").arg(description));
    });
    // The page's refusals, in the page's order.
    if (sources.isEmpty()) {
        write(stderr, QStringLiteral("No files added.\n"));
        return UsageError;
    }
    const QString folder = absolutePath(options.output);
    if (!FolderExists(folder)) {
        write(stderr, QStringLiteral("Folder does not exist. Please select another folder.\n"));
        return UsageError;
    }

    const std::vector<Planned> plan = planOutputs(sources, folder);
    if (options.dryRun) {
        write(stdout, dryRunText(plan, options));
        const bool refusals = std::any_of(plan.begin(), plan.end(), [](const Planned& p) { return !p.refusal.isEmpty(); });
        return refusals ? SomeFailed : AllChanged;
    }

    if (!office::officeInstalled()) {
        write(stderr, QStringLiteral("halvorine-batch: %1\n").arg(office::missingOfficeAdvice()));
        return UsageError;
    }
    office::InstanceSlots instances;
    if (!instances.acquire(workersFor(plan, options.jobs))) {
        write(stderr, QStringLiteral("halvorine-batch: too many batches run at the same time (no free office "
                                     "instance left).\n"));
        return SomeFailed;
    }
    const auto makeOffice = [&instances](int worker) {
        office::UnoOfficeOptions office;
        office.instance = instances.instances().at(worker);
        office.headless = true;
        return office::makeUnoOffice(office);
    };

    QElapsedTimer clock;
    clock.start();
    Console console(stdout, stderr, Console::stderrIsTerminal());
    int toRun = 0;
    for (const Planned& p : plan) {
        if (p.refusal.isEmpty())
            ++toRun;
        else
            console.refused(resultBefore(p));
    }
    console.begin(toRun);
    stopOnSignals();
    const std::vector<Result> results = runDocuments(
        plan, choicesFrom(options, folder), options.jobs, makeOffice, [&console](const Result& r) { console.finished(r); }, stopRequested);

    int changed = 0, failed = 0, notStarted = 0;
    for (const Result& r : results) {
        if (r.changed())
            ++changed;
        else if (r.refused || r.started)
            ++failed;
        else
            ++notStarted;
    }
    console.summary(changed, failed, notStarted, double(clock.elapsed()) / 1000.0);
    if (stopRequested)
        return 128 + int(stopSignal);
    return failed > 0 ? SomeFailed : AllChanged;
}

} // namespace batch
