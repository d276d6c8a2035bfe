#include "office/UnoOffice.h"
#include "shell/FailureReport.h"

namespace office {
namespace {
class NoOffice final : public Office {
    [[noreturn]] static void fail() { throw Failure(QStringLiteral("The office is not available")); }

public:
    void obtainServiceManager() override { fail(); }
    void createInstance(const QString&) override { fail(); }
    DocumentRef loadComponentFromURL(const QString&, const QString&, int, const PropertyValues&) override { fail(); }
    FrameRef frameOf(const DocumentRef&) override { fail(); }
    DocumentInfo documentInfo(const DocumentRef&) override { fail(); }
    void executeDispatch(const FrameRef&, const QString&, const QString&, int, const PropertyValues&) override { fail(); }
    void close(const DocumentRef&, bool) override { fail(); }
};
} // namespace

std::unique_ptr<Office> makeUnoOffice(const UnoOfficeOptions&) { return std::make_unique<NoOffice>(); }
} // namespace office
