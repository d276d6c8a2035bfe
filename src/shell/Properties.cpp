#include "shell/Properties.h"

DocumentProperties applied(DocumentProperties p, const PropertyEdits& edits)
{
    if (edits.title)
        p.title = *edits.title;
    if (edits.subject)
        p.subject = *edits.subject;
    if (edits.keywords)
        p.keywords = *edits.keywords;
    if (edits.description)
        p.description = *edits.description;
    return p;
}

bool storableText(const QString& value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < value.size() && value.at(i + 1).isLowSurrogate();
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff ||
            (QChar::isSurrogate(c) && !pair))
            return false;
        if (pair)
            ++i;
    }
    return true;
}
