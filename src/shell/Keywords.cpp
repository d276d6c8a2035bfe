/*
 * Trims keywords by the office's white-space rule and splits keyword text into trimmed, non-empty
 * pieces.
 */
#include "shell/Keywords.h"

namespace {

bool officeWhiteSpace(char16_t c)
{
    // NUL is not white space, so it stays inside a keyword.
    return (c != 0 && c <= 0x20) || (c >= 0x2000 && c <= 0x200b) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString trimmedKeyword(QStringView keyword)
{
    qsizetype from = 0, to = keyword.size();
    while (from < to && officeWhiteSpace(keyword[from].unicode()))
        ++from;
    while (to > from && officeWhiteSpace(keyword[to - 1].unicode()))
        --to;
    return keyword.mid(from, to - from).toString();
}

QStringList keywordsFromText(const QString& text)
{
    QStringList words;
    // " a, ,b " gives a and b: the middle piece trims to nothing.
    for (const QStringView piece : QStringView(text).split(QLatin1Char(',')))
        if (QString word = trimmedKeyword(piece); !word.isEmpty())
            words << word;
    return words;
}
