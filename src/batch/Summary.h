#pragma once
// The reports of several runs summed up: shards of one run, and runs resumed with
// --skip-existing. Each document counts once, however runs named it (by its path with links
// resolved), by its last record that is not a skip, so that a document changed by one run and
// skipped as up to date by the next counts as changed. A document that a run planned and no run
// finished is not done.
#include "batch/BatchOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

namespace batch {

struct ReportRecord {
    QString source, output, status, reason;
    QString path; // the source's resolved path; empty in reports of older versions
};

// The records of one report, JSON lines or CSV (the form is told by its first character). A line
// that is no record (cut short by a full disk) is left out and its number put in unreadable.
// Throws Failure for a CSV file that is malformed or has no SourceFile and Status columns.
std::vector<ReportRecord> readReport(const QByteArray& data, QList<int>& unreadable);

struct MergedSummary {
    int records = 0;
    int changed = 0, failed = 0, refused = 0, skipped = 0, notDone = 0;
    // documents that failed, were refused, were not done or have names that are not UTF-8
    std::vector<ReportRecord> problems;
    int documents() const { return changed + failed + refused + skipped + notDone; }
};

// records in the order the runs wrote them.
MergedSummary mergeRecords(const std::vector<ReportRecord>& records);

QString mergedSummaryText(const MergedSummary& summary, int reports, bool quiet);
QString mergedSummaryJson(const MergedSummary& summary, int reports);

// --summary: reads options.paths; 1 while a document is not done, 2 for a report that cannot be
// read or that holds no record (nor do all of them together).
int runSummary(const Options& options);

} // namespace batch
