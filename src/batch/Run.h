#pragma once
// The run over a planned list: each document gets its engine, its changes and its result; the
// documents are worked on by several workers side by side, each with engines of its own.
#include "batch/Engine.h"
#include "batch/Plan.h"
#include "batch/Values.h"

#include <atomic>
#include <functional>
#include <optional>

namespace batch {

struct DocumentResult {
    QString source; // as given or found; the escaped name of a skipped one
    QString output;
    Engine engine = Engine::None;
    Status status = Status::Changed;
    QList<Cause> reasons;
    std::optional<package::Changes> changes; // absent while they wait for the document's current values
    std::optional<package::Properties> before, after;
    bool pending = false;    // the changes wait for the document's current values
    bool asDocument = false; // a template stored as its document type
    package::Family family = package::Family::None; // as the package engine found it
    QStringList kept{};      // properties kept by --only-empty
};

struct RunContext {
    const Options& options;
    const ValueSheet& sheet;
    Engines& engines;
};

// What would happen to one document: its engine and changes, or the result it ends with before
// any engine works on it (skipped, refused, failed). Touches nothing. The caller has settled
// the plan's sources that cannot be read when readabilityCheckedFirst says so.
DocumentResult prepare(const Item& item, const RunContext& context, bool reading = false);

// The document ends with what failure tells (endingOf): its status and reasons.
void endWith(DocumentResult& r, const std::exception& failure);

// Whether the changes are settled from what the document holds: those that wait for its values,
// and every change of the package engine, which reads them for nothing (a document that holds
// every value asked for already is then not stored again in place).
bool settlesFromDocument(const DocumentResult& r);

// Settles the changes of a document from what reader reads from it now; in place, a document
// they would not change is skipped.
void settleChanges(DocumentResult& r, const Item& item, const RunContext& context, DocumentEngine& reader);

using Finished = std::function<void(const DocumentResult&)>;

// Works on the documents plan[order[0]], plan[order[1]], ... with up to jobs workers, taking
// them in that order as workers become free. finished is told of each document as it ends, one
// at a time. After stop is set no further document is started.
void runChanges(const std::vector<Item>& plan, const std::vector<size_t>& order, const RunContext& context,
                const Finished& finished, const std::atomic<bool>& stop);

// Reads the documents of order; listed is told of each in that order.
void runList(const std::vector<Item>& plan, const std::vector<size_t>& order, const RunContext& context,
             const Finished& listed, const std::atomic<bool>& stop);

// How many workers a run of count documents starts.
int workersFor(size_t count, int jobs);

} // namespace batch
