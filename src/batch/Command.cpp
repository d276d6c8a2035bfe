#include "batch/Command.h"
#include "shell/ChangingInPlace.h"
#include "batch/Console.h"
#include "batch/Listing.h"
#include "batch/Names.h"
#include "batch/Report.h"
#include "batch/Run.h"
#include "batch/Summary.h"
#include "office/UnoOffice.h"
#include "package/MediaGuard.h"
#include "shell/Outputs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <csignal>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    write(stderr, Prefix + message + QLatin1Char('\n') + Prefix + QStringLiteral("try \"halvorine-batch --help\" for more.\n"));
    return UsageError;
}

int fault(const QString& message)
{
    write(stderr, Prefix + message + QLatin1Char('\n'));
    return UsageError;
}

// Makes folder and the folders above it that are missing; empty, or why it could not.
QString makeFolders(const QString& folder)
{
    QStringList missing;
    for (QString at = folder; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString& f : std::as_const(missing))
        if (::mkdir(QFile::encodeName(f).constData(), 0777) != 0 && errno != EEXIST)
            return QString::fromLocal8Bit(std::strerror(errno));
    return FolderExists(folder) ? QString() : QStringLiteral("it is not a folder");
}

// What the user is told when documents need the office and there is none: a build without the
// office route has none to install.
QString officeAdvice()
{
#if HV_OFFICE_ROUTE
    return office::missingOfficeAdvice();
#else
    return QStringLiteral("this build of halvorine-batch has no office route (it was built without LibreOffice): "
                          "it changes only the formats of the package engine.");
#endif
}

} // namespace

office::UnoOfficeOptions officeOptions(const Options& options)
{
    office::UnoOfficeOptions office;
    office.headless = true;
    office.verbose = options.verbose;
    if (options.timeoutSeconds)
        office.documentTimeout = std::chrono::milliseconds(qint64(*options.timeoutSeconds * 1000));
    if (options.officeMemoryMegabytes)
        office.memoryLimit = quint64(*options.officeMemoryMegabytes) << 20;
    // A copy from which the office dropped pictures or embedded objects never takes its name,
    // nor one that would replace what another program wrote in place meanwhile.
    office.verifyStored = [](const QString& stored, const QString& source) {
        package::requireMediaKept(stored, source);
        requireUnchangedInPlace(source);
    };
    return office;
}

namespace {

// The engines of the program: the package engine, and headless offices that each claim an
// instance slot of their own when a worker first needs one.
class ProgramEngines final : public Engines {
public:
    explicit ProgramEngines(const Options& options) : options_(options) {}

    package::Inspection inspect(const QString& path) override { return inspectPackage(path); }

    std::unique_ptr<DocumentEngine> make(Engine engine, int) override
    {
        if (engine == Engine::Package)
            return makePackageEngine();
        if (!HV_OFFICE_ROUTE) {
            officeMissing = true;
            throw DocumentFailure(QStringLiteral("this build has no office route"));
        }
        if (!office::officeInstalled()) {
            officeMissing = true;
            throw DocumentFailure(QStringLiteral("LibreOffice is not installed"));
        }
        return makeOfficeEngine(office::makeUnoOffice(officeOptions(options_)));
    }

    std::atomic<bool> officeMissing{false};

private:
    const Options& options_;
};

// The documents in order: the command line's paths, the paths of --files-from, then the rows
// of --from-csv that name no document listed before (a row gives its values to the document
// it names). Throws Failure for a list that cannot be read.
std::vector<Entry> collect(const Options& options, const ValueSheet& sheet, const QList<QByteArray>& raw, Console& console,
                           bool& problems)
{
    // A path whose bytes are not UTF-8 goes on with its own bytes, to be reported by them.
    QHash<QString, QByteArray> undecodable;
    for (const QByteArray& argument : raw)
        if (!isValidUtf8(argument))
            undecodable.insert(QString::fromLocal8Bit(argument), argument);
    Collector collector(options, [&](const QString& message) {
        console.message(message);
        problems = true;
    });
    for (const QString& path : options.paths)
        collector.addArgument(undecodable.value(path, QFile::encodeName(path)));
    if (!options.filesFrom.isEmpty())
        for (const QByteArray& path : splitList(readInput(options.filesFrom), options.nulSeparated))
            collector.addListed(path);
    std::vector<Entry>& entries = collector.entries();
    if (sheet.rows() > 0) {
        QHash<QString, size_t> listed;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].skipped.isEmpty())
                listed.insert(OutputGuard::identity(absolutePath(entries[i].path)), i);
        for (int row = 0; row < sheet.rows(); ++row) {
            // Relative rows are taken from the working folder, as ExifTool and --list --csv write them.
            const QString path = sheet.sourceFile(row);
            const auto found = listed.constFind(OutputGuard::identity(absolutePath(path)));
            if (found != listed.cend() && entries[*found].row < 0)
                entries[*found].row = row;
            else
                collector.addListed(QFile::encodeName(path), row);
        }
    }
    return std::move(entries);
}

// The terminal's width for the table's cells; 0 when standard output is no terminal. The four
// property columns share what the SourceFile column (never cut) and the gaps leave.
int tableCellWidth()
{
    if (!::isatty(STDOUT_FILENO))
        return 0;
    const int UnknownWidth = 80, KeptForSourceFile = 30, PropertyColumns = int(allProperties.size()), NarrowestCell = 12;
    winsize size{};
    const int width = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : UnknownWidth;
    return std::max(NarrowestCell, (width - KeptForSourceFile) / PropertyColumns);
}

bool isFailure(const DocumentResult& r)
{
    return r.status == Status::Failed || r.status == Status::Refused || (r.status == Status::Skipped && r.output.isEmpty());
}

} // namespace

int runCommand(const QStringList& arguments, const QList<QByteArray>& raw)
{
    const ParsedArguments parsed = parseArguments(arguments, QThread::idealThreadCount(), raw);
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
    if (options.summary)
        return runSummary(options);

    Console console(stdout, stderr, Console::stderrIsTerminal() && !options.list && !options.dryRun, options.quiet,
                    options.verbose);

    ValueSheet sheet;
    if (!options.fromCsv.isEmpty()) {
        try {
            sheet = ValueSheet(readInput(options.fromCsv));
        } catch (const std::exception& e) {
            return fault(QStringLiteral("--from-csv %1: %2").arg(shownName(options.fromCsv), QString::fromUtf8(e.what())));
        }
    }
    QString folder;
    if (!options.list && !options.inPlace)
        folder = QDir::cleanPath(absolutePath(options.output));

    bool problems = false;
    std::vector<Item> plan;
    try {
        plan = planList(collect(options, sheet, raw, console, problems), options, folder);
    } catch (const std::exception& e) {
        return fault(QString::fromUtf8(e.what()));
    }
    if (plan.empty()) {
        console.message(QStringLiteral("no documents found."));
        return problems ? SomeFailed : UsageError;
    }
    const auto [first, last] = shardRange(plan.size(), options.shard);
    // A missing output folder is made (with the folders above it), as ExifTool and cp -r do.
    if (!folder.isEmpty() && !FolderExists(folder)) {
        if (options.dryRun) {
            console.message(QStringLiteral("the output folder %1 does not exist; the run makes it.").arg(shownName(options.output)));
        } else if (const QString why = makeFolders(folder); !why.isEmpty()) {
            return fault(QStringLiteral("the output folder %1 could not be made: %2.").arg(shownName(options.output), why));
        } else {
            console.message(QStringLiteral("made the output folder %1.").arg(shownName(options.output)));
        }
    }

    std::unique_ptr<Report> report;
    if (!options.report.isEmpty() && !options.dryRun) {
        try {
            report = std::make_unique<Report>(options.report);
            // Each document of the share is on record before any is touched: one that a killed
            // run never finished is told as not done.
            report->addPlanned(std::vector<Item>(plan.begin() + std::ptrdiff_t(first), plan.begin() + std::ptrdiff_t(last)));
        } catch (const std::exception& e) {
            return fault(QString::fromUtf8(e.what()));
        }
    }

    ProgramEngines engines(options);
    const RunContext context{options, sheet, engines};
    Counts counts;
    bool failures = problems;

    if (readabilityCheckedFirst(options))
        for (size_t i = first; i < last; ++i)
            if (Item& item = plan[i]; !item.settled)
                if (const QString problem = sourceProblem(item.source); !problem.isEmpty())
                    item.settled = Settled{Status::Failed, problem};

    if (options.dryRun) {
        bool needsOffice = false;
        const std::unique_ptr<DocumentEngine> reader = makePackageEngine();
        for (size_t i = first; i < last; ++i) {
            DocumentResult r = prepare(plan[i], context);
            // Values made from what a document holds are shown when no office is needed to read
            // it; the run decides from them as well.
            if (settlesFromDocument(r) && r.engine == Engine::Package) {
                try {
                    settleChanges(r, plan[i], context, *reader);
                } catch (const std::exception& e) {
                    endWith(r, e);
                    r.engine = Engine::None;
                }
            }
            counts.add(r.status);
            failures = failures || isFailure(r);
            needsOffice = needsOffice || r.engine == Engine::Office;
            if (!options.quiet || isFailure(r))
                write(stdout, dryRunText(r, options));
        }
        if (!options.quiet)
            write(stdout, dryRunSummary(counts));
        // The run would stop at the first document that needs the office.
        if (needsOffice && (!HV_OFFICE_ROUTE || !office::officeInstalled())) {
            console.message(officeAdvice());
            return UsageError;
        }
        return failures ? SomeFailed : AllChanged;
    }

    // What is settled before the run is told first; a listing names every document in its place.
    std::vector<size_t> order;
    order.reserve(last - first);
    std::vector<DocumentResult> before;
    for (size_t i = first; i < last; ++i) {
        if (!plan[i].settled || options.list)
            order.push_back(i);
        else
            before.push_back(prepare(plan[i], context, options.list));
    }

    QElapsedTimer clock;
    clock.start();
    console.begin(int(last - first));
    bool reportFailed = false;
    const auto tell = [&](const DocumentResult& r) {
        counts.add(r.status);
        failures = failures || isFailure(r);
        if (options.list) {
            if (isFailure(r))
                console.message(resultText(r, counts.changed + counts.failed + counts.refused + counts.skipped,
                                           int(last - first), options.verbose));
            return;
        }
        console.finished(r);
        if (report && !reportFailed) {
            try {
                report->add(r);
            } catch (const std::exception& e) {
                reportFailed = true;
                console.message(QString::fromUtf8(e.what()));
            }
        }
    };
    for (const DocumentResult& r : before)
        tell(r);
    before.clear();
    stopOnSignals();

    if (options.list) {
        Listing listing(stdout, options.format, tableCellWidth());
        runList(plan, order, context, [&](const DocumentResult& r) {
            if (r.before)
                listing.add(r.source, *r.before);
            else
                listing.notRead(r.source, statusName(r.status), r.reasons.isEmpty() ? QString() : r.reasons.first().text);
            tell(r);
        }, stopRequested);
        listing.end();
    } else {
        runChanges(plan, order, context, tell, stopRequested);
        counts.notStarted = int(last - first) - counts.changed - counts.failed - counts.refused - counts.skipped;
        console.summary(counts, double(clock.elapsed()) / 1000.0);
    }
    if (engines.officeMissing) {
        console.message(officeAdvice());
        return UsageError;
    }
    if (stopRequested)
        return 128 + int(stopSignal);
    return failures || reportFailed ? SomeFailed : AllChanged;
}

} // namespace batch
