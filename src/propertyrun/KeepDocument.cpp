#include "propertyrun/KeepDocument.h"
#include "package/Package.h"

namespace {

const QString TextType = QStringLiteral("application/vnd.oasis.opendocument.text");

// A document of another format (no package, another ODF type, flat ODF, Office Open XML): the
// office converts it to a Writer document, as it always did on this page. A refusal for the
// document's state (protected, signed, damaged, unreadable) is told instead.
bool leftToTheOffice(const package::Inspection& inspection)
{
    using package::Refusal;
    if (inspection.refusal == Refusal::NotZip || inspection.refusal == Refusal::NotTextDocument)
        return true;
    return inspection.refusal == Refusal::None
        && (inspection.family != package::Family::Odf || package::documentMediaType(inspection.mediaType) != TextType);
}

} // namespace

bool keepDocument(Statements& s, const RunChoices& choices, const QString& source, OutputGuard& guard)
{
    package::Inspection inspection;
    try {
        inspection = package::inspect(source);
    } catch (const std::exception& e) {
        inspection.refusal = package::Refusal::Unreadable;
        inspection.reason = QString::fromUtf8(e.what());
    }
    if (leftToTheOffice(inspection))
        return false;

    QString fileName;
    QString output;
    s.run(122, [&] { fileName = FileNameFromPath(source); });
    s.run(124, [&] { output = outputPathFor(source, choices.outputFolder); });
    const bool readable = s.run(144, [&] {
        if (inspection.refusal != package::Refusal::None)
            throw Failure(QStringLiteral("%1 \"%2\" is not changed.").arg(inspection.reason, source));
    });
    if (!readable)
        return true;
    s.run(224, [&] {
        if (output.isEmpty())
            throw Failure(QStringLiteral("The document is not stored: its output name could not be built."));
        package::Changes changes;
        static_cast<PropertyEdits&>(changes) = choices.properties;
        if (choices.titleFromFileName)
            changes.title = fileName;
        changes.asDocument = true;
        guard.check(source, output);
        package::changeProperties(source, output, changes, package::Bytes::AsInspected);
        guard.wrote(output);
    });
    return true;
}
