/*
 * Removes doubled separators from paths, one pair at a time, and gives a leading run of separators
 * a fixed opening.
 */
#include "filelist/Paths.h"

namespace {
QString collapsePairs(const QString& text, QChar separator)
{
    QString out;
    out.reserve(text.size());
    // Pairs do not overlap: "a///b" becomes "a//b".
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == separator && i + 1 < text.size() && text[i + 1] == separator)
            ++i; // the pair becomes one
    }
    return out;
}
} // namespace

QString collapseSeparators(const QString& path, QChar separator, const QString& opening)
{
    if (path.isEmpty())
        return path;
    if (path[0] != separator)
        return collapsePairs(path, separator);
    // A leading run of any length is replaced whole: "///a//b" with opening "/" gives "/a/b".
    qsizetype start = 0;
    while (start < path.size() && path[start] == separator)
        ++start;
    return opening + collapsePairs(path.mid(start), separator);
}

QString CollapseBackslashes(const QString& path)
{
    return collapseSeparators(path, QLatin1Char('/'), QStringLiteral("/"));
}
