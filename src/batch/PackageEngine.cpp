// The package engine behind the batch's engine interface.
#include "batch/Engine.h"
#include "batch/Plan.h"

namespace batch {

namespace {

// Its failures (refusals among them) go to the run as they are: endingOf maps them by kind. The
// run reads and changes each document in the thread that has just inspected it, from the bytes
// that the inspection examined.
class PackageEngine final : public DocumentEngine {
public:
    package::Properties read(const QString& path) override
    {
        return package::readProperties(path, package::Bytes::AsInspected);
    }

    package::Properties change(const QString& source, const QString& output, const package::Changes& changes) override
    {
        try {
            return package::changeProperties(source, output, changes, package::Bytes::AsInspected);
        } catch (const Failure& e) {
            // Made by another program since the run looked: told as an output that was there.
            if (e.kind() == Failure::Kind::OutputExists)
                throw DocumentFailure(outputExistsText(output), Failure::Kind::OutputExists);
            throw;
        }
    }
};

} // namespace

std::unique_ptr<DocumentEngine> makePackageEngine() { return std::make_unique<PackageEngine>(); }

package::Inspection inspectPackage(const QString& path) { return package::inspect(path); }

} // namespace batch
