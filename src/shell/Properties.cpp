/*
 * Maps property ids to their names and to members of DocumentProperties and PropertyEdits. One
 * template, textMember, serves both structures, const or not; applied copies the present edits
 * onto a copy of the properties, and storableText checks the XML 1.0 character rules.
 */
#include "shell/Properties.h"

#include <stdexcept>

std::optional<Property> propertyNamed(QLatin1StringView PropertyNames::*kind, const QString& name, Qt::CaseSensitivity cs)
{
    // The first row whose name in the chosen kind matches wins; with Qt::CaseInsensitive, "TITLE"
    // finds the title's field "title".
    for (const PropertyNames& names : propertyTable)
        if (name.compare(names.*kind, cs) == 0)
            return names.id;
    return std::nullopt;
}

namespace {

// The members of the text properties; the keywords are no text.
template <class Member, class Holder>
Member& textMember(Holder& holder, Property id)
{
    // Keywords break out of the switch to the throw, as does any value outside the enumeration.
    switch (id) {
    case Property::Title:
        return holder.title;
    case Property::Subject:
        return holder.subject;
    case Property::Comments:
        return holder.description;
    case Property::Keywords:
        break;
    }
    throw std::invalid_argument("the keywords are a list, not a text");
}

} // namespace

QString& textOf(DocumentProperties& p, Property id) { return textMember<QString>(p, id); }
const QString& textOf(const DocumentProperties& p, Property id) { return textMember<const QString>(p, id); }

QString joinedText(const DocumentProperties& p, Property id)
{
    // Keywords {"a", "b"} give "a, b"; an empty list gives empty text.
    return isList(id) ? p.keywords.join(QStringLiteral(", ")) : textOf(p, id);
}

std::optional<QString>& textOf(PropertyEdits& e, Property id) { return textMember<std::optional<QString>>(e, id); }
const std::optional<QString>& textOf(const PropertyEdits& e, Property id)
{
    return textMember<const std::optional<QString>>(e, id);
}

// The keywords are tested on their own member, because textOf throws for them.
bool PropertyEdits::sets(Property id) const { return isList(id) ? keywords.has_value() : textOf(*this, id).has_value(); }

void PropertyEdits::leave(Property id)
{
    if (isList(id))
        keywords.reset();
    else
        textOf(*this, id).reset();
}

DocumentProperties applied(DocumentProperties p, const PropertyEdits& edits)
{
    // An absent edit leaves the copy's value as the document held it.
    for (const Property id : allProperties) {
        if (!edits.sets(id))
            continue;
        if (isList(id))
            p.keywords = *edits.keywords;
        else
            textOf(p, id) = *textOf(edits, id);
    }
    return p;
}

bool storableText(const QString& value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        // A pair is a high surrogate followed by a low one; a high surrogate at the end of the
        // text is unpaired.
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < value.size() && value.at(i + 1).isLowSurrogate();
        // Examples: "\tx" passes; "a" followed by U+0001 fails; a lone U+D800 fails; U+D83D U+DE00
        // passes.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff ||
            (QChar::isSurrogate(c) && !pair))
            return false;
        // Skips the low half, so that it is not judged on its own as an unpaired surrogate.
        if (pair)
            ++i;
    }
    return true;
}
