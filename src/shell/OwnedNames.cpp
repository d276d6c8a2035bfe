/*
 * Builds the three kinds of names a run leaves beside documents, and recognises them again by
 * anchored patterns that each capture the 32-hex-digit run id. The runOf functions return that id,
 * or empty text when a name does not match. Each pattern is compiled once, as a function static,
 * on its first use.
 */
#include "shell/OwnedNames.h"

#include <QRegularExpression>

namespace {

// What every name begins with (hidden, and apart from the office's ".~lock." files).
const QLatin1StringView Hidden(".~");
const QLatin1StringView Ours(".~halvorine-");
const QLatin1StringView TemporaryEnd(".tmp");
const QLatin1StringView RecordEnd(".run");
// A run id, captured.
const QLatin1StringView Run("([0-9a-f]{32})");

// The constant parts hold dots, which a pattern would take as any character; escaping makes them
// match only themselves.
QString escaped(QLatin1StringView text) { return QRegularExpression::escape(QString(text)); }

QString captured(const QRegularExpression& pattern, const QString& name)
{
    const QRegularExpressionMatch m = pattern.match(name);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

QString temporaryName(const QString& target, const QString& run, quint64 random)
{
    // Names longer than 40 characters are cut and shorter ones stay whole. Example: target
    // "report.docx" and random 35 give ".~report.docx.<run>-z.tmp", since 35 is "z" in base 36.
    return Hidden + target.left(40) + QLatin1Char('.') + run + QLatin1Char('-') + QString::number(random, 36) + TemporaryEnd;
}

QString scratchFolderName(const QString& run, quint64 random)
{
    // The random part is zero-padded to 16 digits, so that it always fits the "{16}" in the
    // scratch folder pattern: random 255 gives "00000000000000ff".
    return Ours + run + QLatin1Char('-') + QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0'));
}

QString runRecordName(const QString& run) { return Ours + run + RecordEnd; }

QString runOfTemporary(const QString& name)
{
    // Six characters more: the suffix that the ZIP library of older versions added to its own
    // temporary file beside ours.
    static const QRegularExpression pattern(QLatin1Char('^') + escaped(Hidden) + QStringLiteral(".*\\.") + Run +
                                            QStringLiteral("-[0-9a-z]+") + escaped(TemporaryEnd) +
                                            QStringLiteral("(?:\\.[A-Za-z0-9]{6})?$"));
    // ".*" takes the target part whole, dots included, and backtracks to the dot that is followed
    // by a run id and the rest of the name.
    return captured(pattern, name);
}

QString runOfScratchFolder(const QString& name)
{
    static const QRegularExpression pattern(QLatin1Char('^') + escaped(Ours) + Run + QStringLiteral("-[0-9a-f]{16}$"));
    return captured(pattern, name);
}

QString runOfRecord(const QString& name)
{
    static const QRegularExpression pattern(QLatin1Char('^') + escaped(Ours) + Run + escaped(RecordEnd) + QLatin1Char('$'));
    return captured(pattern, name);
}

QString runOfOwnedName(const QString& name)
{
    // The three patterns are tried in turn; the first id found is returned, and empty text only
    // when none matches.
    QString run = runOfScratchFolder(name);
    if (run.isEmpty())
        run = runOfTemporary(name);
    if (run.isEmpty())
        run = runOfRecord(name);
    return run;
}
