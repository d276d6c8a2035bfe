#pragma once
// What the batch tells its user. Every message starts with "halvorine-batch: " and each
// document is one line, whatever its name holds. A terminal gets a progress bar on standard
// error; a pipe or a file gets one line per document.
#include "batch/Run.h"

#include <QString>
#include <cstdio>

namespace batch {

inline const QString Prefix = QStringLiteral("halvorine-batch: ");

// "1 document", "2 documents"
QString counted(qsizetype n, const QString& noun);

// The reasons on one line: each once; with verbose, the statements each stopped and the
// office's own words.
QString reasonsText(const QList<Cause>& reasons, bool verbose);
// "[3/20] changed SOURCE -> OUTPUT (package)", "[4/20] failed SOURCE (office): REASON", ...
QString resultText(const DocumentResult& result, int done, int total, bool verbose);
QString progressBar(int done, int total, int width, const QString& current);

struct Counts {
    int changed = 0, failed = 0, refused = 0, skipped = 0, notStarted = 0;
    void add(Status status);
};
QString summaryText(const Counts& counts, double seconds);

// What a dry run shows for one document, and its closing line.
QString dryRunText(const DocumentResult& result, const Options& options);
QString dryRunSummary(const Counts& counts);

// Writes text as UTF-8.
void write(FILE* stream, const QString& text);

class Console {
public:
    Console(FILE* out, FILE* err, bool bar, bool quiet, bool verbose)
        : out_(out), err_(err), bar_(bar && !quiet), quiet_(quiet), verbose_(verbose) {}

    void begin(int total);
    // A document that ended, before the run or in it; the caller makes these one at a time.
    void finished(const DocumentResult& result);
    void message(const QString& text);
    void summary(const Counts& counts, double seconds);

    // Standard error is a terminal that can show the bar.
    static bool stderrIsTerminal();

private:
    void drawBar(const QString& current);
    void clearBar();

    FILE* out_;
    FILE* err_;
    bool bar_, quiet_, verbose_;
    int total_ = 0;
    int done_ = 0;
};

} // namespace batch
