#pragma once
// The batch without a window: the documents to change, their outputs planned in list order, and
// the run over them with several offices side by side. Every document goes through the window's
// own changeDocument, without the window's pacing (no pause, no event loop).
#include "batch/BatchOptions.h"
#include "office/Office.h"
#include "propertyrun/RunLogic.h"
#include "shell/FailureReport.h"

#include <QList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace batch {

// The run's choices from the command line's options, with the output folder as the office needs it.
RunChoices choicesFrom(const Options& options, const QString& outputFolder);

// The path as the office needs it: absolute, from the current folder.
QString absolutePath(const QString& path);

// The list in order: a folder adds the files of its tree as a drop does (only *.EXT with an
// extension), anything else goes in unchanged. Failures of the scan go to report.
QStringList collectSources(const Options& options, const Statements::Reporter& report);

struct Planned {
    QString source;
    QString output;
    QString refusal; // why the document is not stored; empty when it goes to the office
};

// Outputs in list order. A document that would replace another listed source or the output of
// an earlier document is refused, the later one, as the window's run refuses it; so is a source
// listed again, which two offices would otherwise work on at once.
std::vector<Planned> planOutputs(const QStringList& sources, const QString& folder);

struct Reported {
    QString description;
    int statement = 0;
};

struct Result {
    QString source;
    QString output;
    QList<Reported> failures;
    bool refused = false;
    bool started = false;
    bool changed() const { return started && failures.isEmpty(); }
};

// A document's result before the run: a refused one already carries its refusal.
Result resultBefore(const Planned& planned);

// Makes the office of one worker, in that worker's thread.
using OfficeMaker = std::function<std::unique_ptr<office::Office>(int worker)>;
// Told of each document as it ends, one at a time.
using Finished = std::function<void(const Result&)>;

// The statement at which a refused document fails: the store.
constexpr int StoreStatement = 224;

// Runs the documents that were not refused on up to jobs workers, each with its own office,
// taking the next document in list order as it becomes free. Results come back in list order;
// refused ones carry their refusal. After stop is set no further document is started.
std::vector<Result> runDocuments(const std::vector<Planned>& plan, const RunChoices& choices, int jobs,
                                 const OfficeMaker& makeOffice, const Finished& finished,
                                 const std::atomic<bool>& stop);

// How many workers a run of the plan starts.
int workersFor(const std::vector<Planned>& plan, int jobs);

} // namespace batch
