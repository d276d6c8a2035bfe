#include "shell/Keywords.h"

namespace {

bool officeWhiteSpace(char16_t c)
{
    return (c != 0 && c <= 0x20) || (c >= 0x2000 && c <= 0x200b) || c == 0x2028 || c == 0x2029;
}

} // namespace

QStringList keywordsFromText(const QString& text)
{
    QStringList words;
    for (const QStringView piece : QStringView(text).split(QLatin1Char(','))) {
        qsizetype from = 0, to = piece.size();
        while (from < to && officeWhiteSpace(piece[from].unicode()))
            ++from;
        while (to > from && officeWhiteSpace(piece[to - 1].unicode()))
            --to;
        if (to > from)
            words << piece.mid(from, to - from).toString();
    }
    return words;
}
