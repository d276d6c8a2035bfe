/*
 * Reads the reports of earlier runs, JSON lines or CSV, into ReportRecords, merges them into one
 * record per document and writes the totals and the problem documents as text or JSON. runSummary
 * drives it: each path goes through readInput and readReport, all records are collected in report
 * order, mergeRecords picks the deciding record for each document key, and mergedSummaryText or
 * mergedSummaryJson writes the result. Statuses ties the status words to the counters of
 * MergedSummary by position. A report that cannot be read stops the summary with UsageError.
 */
#include "batch/Summary.h"
#include "batch/Command.h"
#include "batch/Console.h"
#include "batch/Csv.h"
#include "batch/Names.h"
#include "batch/Report.h"
#include "batch/Sources.h"
#include "shell/FailureReport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace batch {

namespace {

// The order must match the counters array in mergeRecords (changed, failed, refused, skipped, not
// done); readReport keeps only records whose status is in this list, so indexOf finds each of
// them.
const QStringList Statuses{QStringLiteral("changed"), QStringLiteral("failed"), QStringLiteral("refused"),
                           QStringLiteral("skipped"), PlannedStatus};
// The reason given to a planned record that no end record replaced; it is shown with the status
// "not done".
const QString NotDone = QStringLiteral("the run that planned it ended before it");

bool isProblem(const ReportRecord& r)
{
    // A skip that names an output counts as done; a skip with an empty output is a problem.
    return r.status == QLatin1String("failed") || r.status == QLatin1String("refused") || r.status == PlannedStatus
        || (r.status == QLatin1String("skipped") && r.output.isEmpty());
}

// One document however it was named: its resolved path as the run wrote it, or (older reports)
// the source resolved from here.
QString documentKey(const ReportRecord& r)
{
    // The Path column is taken as written, so runs that named one file differently still meet on
    // the same key.
    if (!r.path.isEmpty())
        return r.path;
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(r.source));
    // canonicalFilePath resolves links but is empty for a file that no longer exists, and the
    // cleaned absolute path is then the key.
    const QString resolved = QFileInfo(absolute).canonicalFilePath();
    return resolved.isEmpty() ? absolute : resolved;
}

} // namespace

std::vector<ReportRecord> readReport(const QByteArray& data, QList<int>& unreadable)
{
    std::vector<ReportRecord> records;
    const QByteArray start = data.trimmed();
    if (start.isEmpty())
        return records;
    // JSON lines are told by the first non-blank character; anything else is parsed as CSV.
    if (start.startsWith('{')) {
        int number = 0;
        for (const QByteArray& line : data.split('\n')) {
            // Counted before blank lines are skipped, so the numbers put in unreadable match the
            // lines of the file.
            ++number;
            if (line.trimmed().isEmpty())
                continue;
            // A line that is no JSON object, such as one cut short, gives an empty object, hence
            // an empty source, and lands in unreadable.
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const ReportRecord r{o.value(QLatin1String("SourceFile")).toString(), o.value(QLatin1String("Output")).toString(),
                                 o.value(QLatin1String("Status")).toString(), o.value(QLatin1String("Reason")).toString(),
                                 o.value(QLatin1String("Path")).toString()};
            if (r.source.isEmpty() || !Statuses.contains(r.status))
                unreadable << number;
            else
                records.push_back(r);
        }
        return records;
    }
    const csv::Table table = csv::parse(data);
    // Header names are matched trimmed and case-insensitively; -1 marks a missing column.
    const auto column = [&](const char* name) {
        for (qsizetype i = 0; i < table.header.size(); ++i)
            if (table.header[i].trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    };
    const int source = column("SourceFile"), output = column("Output"), status = column("Status"), reason = column("Reason"),
              path = column("Path");
    // Output, Reason and Path may be missing and then read as empty; only SourceFile and Status
    // are required.
    if (source < 0 || status < 0)
        throw Failure(QStringLiteral("it is no report of halvorine-batch (no SourceFile and Status columns)"));
    for (qsizetype i = 0; i < table.rows.size(); ++i) {
        const QStringList& row = table.rows[i];
        const ReportRecord r{row[source], output < 0 ? QString() : row[output], row[status], reason < 0 ? QString() : row[reason],
                             path < 0 ? QString() : row[path]};
        if (r.source.isEmpty() || !Statuses.contains(r.status))
            unreadable << table.lines[i];
        else
            records.push_back(r);
    }
    return records;
}

MergedSummary mergeRecords(const std::vector<ReportRecord>& records)
{
    std::vector<ReportRecord> kept;
    QHash<QString, size_t> at;
    for (const ReportRecord& r : records) {
        const QString key = documentKey(r);
        const auto found = at.constFind(key);
        // The first record of a document fixes its place in kept, so problems come out in the
        // order the documents first appeared.
        if (found == at.cend()) {
            at.insert(key, kept.size());
            kept.push_back(r);
            continue;
        }
        // A plan never undoes an end; a skip is no end of its own after one.
        const QString& had = kept[*found].status;
        // A planned record replaces only another plan, and an end replaces the kept record unless
        // it is a skip after a real end. Changed then skipped keeps changed, planned then failed
        // gives failed, failed then planned keeps failed, and changed then failed gives failed.
        if (r.status == PlannedStatus ? had == PlannedStatus
                                      : r.status != QLatin1String("skipped") || had == QLatin1String("skipped") || had == PlannedStatus)
            kept[*found] = r;
    }
    MergedSummary summary;
    // The records of documents' ends; plans are not counted.
    summary.records = int(std::count_if(records.begin(), records.end(), [](const ReportRecord& r) { return r.status != PlannedStatus; }));
    for (const ReportRecord& r : kept) {
        int* counts[] = {&summary.changed, &summary.failed, &summary.refused, &summary.skipped, &summary.notDone};
        // With records from readReport each kept record raises exactly one counter, so documents()
        // equals the number of distinct keys.
        ++*counts[Statuses.indexOf(r.status)];
        if (isProblem(r))
            summary.problems.push_back(r.status == PlannedStatus ? ReportRecord{r.source, r.output, QStringLiteral("not done"), NotDone, r.path} : r);
    }
    return summary;
}

QString mergedSummaryText(const MergedSummary& s, int reports, bool quiet)
{
    QString text;
    for (const ReportRecord& r : s.problems)
        text += Prefix + QStringLiteral("%1 %2: %3\n").arg(r.status, shownName(r.source), oneLine(r.reason));
    // quiet drops only the totals line, and the problems above are written regardless; the
    // not-done count appears in the totals only when it is above zero.
    if (!quiet)
        text += Prefix
              + QStringLiteral("%1: changed %2, failed %3, refused %4, skipped %5%6 (%7 in %8).\n")
                    .arg(counted(s.documents(), QStringLiteral("document")))
                    .arg(s.changed)
                    .arg(s.failed)
                    .arg(s.refused)
                    .arg(s.skipped)
                    .arg(s.notDone > 0 ? QStringLiteral(", not done %1").arg(s.notDone) : QString())
                    .arg(counted(s.records, QStringLiteral("record")), counted(reports, QStringLiteral("report")));
    return text;
}

QString mergedSummaryJson(const MergedSummary& s, int reports)
{
    QStringList problems;
    // Each problem carries only SourceFile, Status and Reason, escaped by jsonString; unlike in
    // the text form, notDone is always present.
    for (const ReportRecord& r : s.problems)
        problems << QStringLiteral("{\"SourceFile\":%1,\"Status\":%2,\"Reason\":%3}")
                        .arg(jsonString(r.source), jsonString(r.status), jsonString(r.reason));
    return QStringLiteral("{\"documents\":%1,\"changed\":%2,\"failed\":%3,\"refused\":%4,\"skipped\":%5,\"notDone\":%6,"
                          "\"records\":%7,\"reports\":%8,\"problems\":[%9]}\n")
        .arg(s.documents())
        .arg(s.changed)
        .arg(s.failed)
        .arg(s.refused)
        .arg(s.skipped)
        .arg(s.notDone)
        .arg(s.records)
        .arg(reports)
        .arg(problems.join(QLatin1Char(',')));
}

int runSummary(const Options& options)
{
    std::vector<ReportRecord> records;
    for (const QString& path : options.paths) {
        QList<int> unreadable;
        try {
            // "-" reads the report from standard input through readInput.
            const std::vector<ReportRecord> part = readReport(readInput(path), unreadable);
            // A report with lines but not one record is refused outright; a blank report adds
            // nothing and is no error of its own.
            if (part.empty() && !unreadable.isEmpty())
                throw Failure(QStringLiteral("it holds no record of halvorine-batch (line %1 is none)").arg(unreadable.first()));
            records.insert(records.end(), part.begin(), part.end());
        } catch (const std::exception& e) {
            write(stderr, Prefix + QStringLiteral("the report %1: %2\n").arg(shownName(path), QString::fromUtf8(e.what())));
            // The first report that fails ends the summary, and later reports are not read.
            return UsageError;
        }
        // Warnings about left-out lines come after the whole report is read, and only when not
        // quiet.
        for (const int line : std::as_const(unreadable))
            if (!options.quiet)
                write(stderr, Prefix + QStringLiteral("the report %1: line %2 is no record; it is left out.\n").arg(shownName(path)).arg(line));
    }
    // The summary is refused only when all the reports together hold no record.
    if (records.empty()) {
        write(stderr, Prefix + QStringLiteral("the reports hold no record of halvorine-batch.\n"));
        return UsageError;
    }
    const MergedSummary summary = mergeRecords(records);
    // The number of reports is the number of paths given, whether or not each one added records.
    write(stdout, options.format == ListFormat::Json ? mergedSummaryJson(summary, int(options.paths.size()))
                                                     : mergedSummaryText(summary, int(options.paths.size()), options.quiet));
    // Any problem document, not only one not done, makes the result SomeFailed.
    return summary.problems.empty() ? AllChanged : SomeFailed;
}

} // namespace batch
