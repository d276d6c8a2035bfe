// The package engine behind the batch's engine interface.
#include "batch/Engine.h"

namespace batch {

namespace {

// What the engine will not do is a refusal; what went wrong while it worked is a failure.
DocumentFailure failureOf(const package::Error& e)
{
    using package::Refusal;
    const bool refused = e.refusal == Refusal::NotZip || e.refusal == Refusal::NotTextDocument
                      || e.refusal == Refusal::PasswordProtected || e.refusal == Refusal::Signed
                      || e.refusal == Refusal::MalformedMeta || e.refusal == Refusal::Damaged;
    return DocumentFailure(QString::fromUtf8(e.what()), refused);
}

class PackageEngine final : public DocumentEngine {
public:
    package::Properties read(const QString& path) override
    {
        try {
            return package::readProperties(path);
        } catch (const package::Error& e) {
            throw failureOf(e);
        }
    }

    package::Properties change(const QString& source, const QString& output, const package::Changes& changes) override
    {
        try {
            const package::Properties before = package::readProperties(source);
            package::changeProperties(source, output, changes);
            return before;
        } catch (const package::Error& e) {
            throw failureOf(e);
        }
    }
};

} // namespace

std::unique_ptr<DocumentEngine> makePackageEngine() { return std::make_unique<PackageEngine>(); }

package::Inspection inspectPackage(const QString& path) { return package::inspect(path); }

} // namespace batch
