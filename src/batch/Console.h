#pragma once
// What the batch tells its user: texts built here, written to the terminal by Console. A
// terminal gets a progress bar on standard error; a pipe or a file gets one plain line each.
#include "batch/Batch.h"

#include <QString>
#include <cstdio>

namespace batch {

// Each reason once, with the statements it stopped, one indented line each.
QString reasonsText(const Result& result);
// "[3/20] changed <source> -> <output>" or "[3/20] FAILED <source>" with its reasons.
QString resultText(const Result& result, int done, int total);
QString progressBar(int done, int total, int width, const QString& current);
QString summaryText(int changed, int failed, int notStarted, double seconds);
// Every source with its output and what each property would become, refusals included.
QString dryRunText(const std::vector<Planned>& plan, const Options& options);

// Writes text as UTF-8.
void write(FILE* stream, const QString& text);

class Console {
public:
    Console(FILE* out, FILE* err, bool bar) : out_(out), err_(err), bar_(bar) {}

    void begin(int total);
    // A document refused before the run.
    void refused(const Result& result);
    // A document that ended; the caller makes these one at a time.
    void finished(const Result& result);
    void summary(int changed, int failed, int notStarted, double seconds);

    // Standard error is a terminal that can show the bar.
    static bool stderrIsTerminal();

private:
    void drawBar(const QString& current);
    void clearBar();

    FILE* out_;
    FILE* err_;
    bool bar_;
    int total_ = 0;
    int done_ = 0;
};

} // namespace batch
