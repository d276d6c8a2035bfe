#include "batch/Engine.h"

namespace batch {

QString engineName(Engine engine)
{
    switch (engine) {
    case Engine::Package:
        return QStringLiteral("package");
    case Engine::Office:
        return QStringLiteral("office");
    case Engine::None:
        break;
    }
    return QString();
}

QString reasonStyle(QString text)
{
    // A sentence's capital goes where the first word is a common one (never a name such as
    // LibreOffice), and so does its full stop (never an ellipsis).
    static const QStringList common{QStringLiteral("The"), QStringLiteral("A"), QStringLiteral("An"), QStringLiteral("This"),
                                    QStringLiteral("It"), QStringLiteral("Its"), QStringLiteral("No"), QStringLiteral("Not")};
    const qsizetype end = text.indexOf(QLatin1Char(' '));
    if (end > 0 && common.contains(text.left(end)))
        text[0] = text[0].toLower();
    if (text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1String("..")))
        text.chop(1);
    return text;
}

namespace {

QString firstText(const QList<Cause>& reasons)
{
    return reasons.isEmpty() ? QStringLiteral("failed") : reasons.first().text;
}

} // namespace

DocumentFailure::DocumentFailure(QList<Cause> r, Kind kind)
    : Failure(firstText(r), kind), reasons(std::move(r))
{
}

Status statusOf(Failure::Kind kind)
{
    switch (kind) {
    case Failure::Kind::Refused:
    case Failure::Kind::InUse:
    case Failure::Kind::OutputExists:
    case Failure::Kind::SourceChanged:
        return Status::Refused;
    case Failure::Kind::Failed:
        break;
    }
    return Status::Failed;
}

Ending endingOf(const std::exception& failure)
{
    const auto* known = dynamic_cast<const Failure*>(&failure);
    const Status status = known ? statusOf(known->kind()) : Status::Failed;
    if (const auto* document = dynamic_cast<const DocumentFailure*>(&failure))
        return {status, document->reasons};
    return {status, {Cause(QString::fromUtf8(failure.what()))}};
}

Choice chooseEngine(EngineMode mode, const package::Inspection& inspection, bool reading)
{
    using package::Refusal;
    const Choice office{Engine::Office, {}};
    switch (inspection.refusal) {
    case Refusal::None:
        return mode == EngineMode::Office && !reading ? office : Choice{Engine::Package, {}};
    case Refusal::PasswordProtected:
        // The office would need the password as well.
        return {Engine::None, inspection.reason};
    case Refusal::Signed:
        // Reading leaves the signature whole; a change through the office drops it, as asked.
        if (reading)
            return {Engine::Package, {}};
        if (mode == EngineMode::Office)
            return office;
        return {Engine::None, inspection.reason + QStringLiteral(" (--engine office stores it without the signature)")};
    case Refusal::Unreadable:
    case Refusal::Damaged:
        // A damaged package, or a file named .odt that is none: the office would read it its
        // own way (or as plain text) and store that.
        return {Engine::None, inspection.reason};
    case Refusal::MalformedMeta:
        // Reading an ODF package is the package engine's alone: the office would expand what
        // the package engine refused (an entity bomb, say) without bounds.
        if (reading)
            return {Engine::None, inspection.reason};
        break;
    default:
        // Not a package it can change (not a ZIP, another format, a malformed meta.xml to
        // change): the office may still open it.
        break;
    }
    if (mode == EngineMode::Package)
        return {Engine::None, inspection.reason + QStringLiteral(" (--engine package does not start the office)")};
    return office;
}

} // namespace batch
