#pragma once
// The batch without a window: the documents to change, their outputs planned in list order, and
// the run over them with several offices side by side. Every document goes through the window's
// own changeDocument; only the pause after storing is left out.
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

// The choices of the command line as the run reads them from the options page. Read-only, so
// that every worker may read it at once.
class OptionsPage final : public RunPage {
public:
    OptionsPage(const Options& options, QString outputFolder);
    int rowCount() const override { return 0; }
    std::optional<QString> rowText(int) const override { return std::nullopt; }
    bool option(int number) const override;
    QString text(int number) const override;
    void setProgress(double) override {}
    void setProgressText(const QString&) override {}
    void resetPointer() override {}
    QWidget* owner() const override { return nullptr; }

private:
    const Options options_;
    const QString outputFolder_;
};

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
std::vector<Result> runDocuments(const std::vector<Planned>& plan, const RunPage& page, int jobs,
                                 const OfficeMaker& makeOffice, const Finished& finished,
                                 const std::atomic<bool>& stop);

// How many workers a run of the plan starts.
int workersFor(const std::vector<Planned>& plan, int jobs);

} // namespace batch
