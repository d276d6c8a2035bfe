#pragma once
// The two ways a document is read and changed: the package engine (meta.xml inside the ODF
// package, no office) and the office (any format it opens, stored as an ODF text document).
// The run sees both through DocumentEngine, so that its control flow is the same for both.
#include "batch/BatchOptions.h"
#include "package/Package.h"

#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>

namespace office {
class Office;
}

namespace batch {

enum class Engine { None, Package, Office };
QString engineName(Engine engine);

// How a document ends.
enum class Status { Changed, Failed, Refused, Skipped };
QString statusName(Status status);

// A reason in the one style of the run's words: "the output ... exists", not "The output ...
// exists." (the package engine and the office's layer write sentences).
QString reasonStyle(QString text);

// One reason a document failed: the plain text, and for --verbose the statement it stopped
// and the office's own words.
struct Cause {
    Cause(QString text = {}, int statement = 0, QString detail = {})
        : text(reasonStyle(std::move(text))), statement(statement), detail(std::move(detail)) {}
    QString text;
    int statement;
    QString detail;
};

// A document the engine did not change (or read), for one or more reasons: failed, or refused
// (what it will not do), as its kind says.
class DocumentFailure : public Failure {
public:
    DocumentFailure(QList<Cause> reasons, Kind kind = Kind::Failed);
    explicit DocumentFailure(const QString& reason, Kind kind = Kind::Failed)
        : DocumentFailure(QList<Cause>{reason}, kind) {}
    QList<Cause> reasons;
};

// The status of a document whose work failed with a failure of kind.
Status statusOf(Failure::Kind kind);

// How a document ends when its work threw: the one mapping of every layer's failure to the
// document's status (by its kind; anything that is no Failure fails) and reasons (a
// DocumentFailure's own, else the failure's description).
struct Ending {
    Status status;
    QList<Cause> reasons;
};
Ending endingOf(const std::exception& failure);

class DocumentEngine {
public:
    virtual ~DocumentEngine() = default;
    // Throws DocumentFailure or another std::exception.
    virtual package::Properties read(const QString& path) = 0;
    // Stores the changed source at output (the source itself in place); returns what the
    // source held before. Throws DocumentFailure or another std::exception.
    virtual package::Properties change(const QString& source, const QString& output, const package::Changes& changes) = 0;
};

// The engines of one run. inspect may be called from any worker at once; make is called in the
// worker's own thread, once per worker and engine, when that worker first needs it.
class Engines {
public:
    virtual ~Engines() = default;
    virtual package::Inspection inspect(const QString& path) = 0;
    virtual std::unique_ptr<DocumentEngine> make(Engine engine, int worker) = 0;
};

// The engine a document takes, or why it takes none.
struct Choice {
    Engine engine = Engine::None;
    QString refusal; // set when the document is refused
};
Choice chooseEngine(EngineMode mode, const package::Inspection& inspection, bool reading);

// The office route: the run's own statements on one office, with the choices of one document.
std::unique_ptr<DocumentEngine> makeOfficeEngine(std::unique_ptr<office::Office> office);

// The package engine, and its inspection.
std::unique_ptr<DocumentEngine> makePackageEngine();
package::Inspection inspectPackage(const QString& path);

} // namespace batch
