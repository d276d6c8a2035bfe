// Where the package engine is not built, every document goes to the office.
#include "batch/Engine.h"

namespace batch {

std::unique_ptr<DocumentEngine> makePackageEngine() { return nullptr; }

package::Inspection inspectPackage(const QString&)
{
    return {package::Refusal::NotTextDocument, QStringLiteral("the package engine is not part of this build"), {}};
}

} // namespace batch
