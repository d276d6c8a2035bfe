/*
 * Splits keyword text at commas, trims each piece and drops empty pieces: " a,,b " gives a and b.
 */
#include "office/Keywords.h"

namespace office {

QStringList keywordsFromText(const QString& text)
{
    QStringList words;
    for (const QString& piece : text.split(QLatin1Char(',')))
        if (const QString word = piece.trimmed(); !word.isEmpty())
            words << word;
    return words;
}

} // namespace office
