/*
 * Reads and edits document members by property, builds named values only after reaching the
 * office, and makes encoded file URLs.
 */
#include "office/Office.h"

#include <QUrl>

namespace office {

QVariant member(const DocumentInfo& info, const QString& name)
{
    // An unknown member name gives an empty QVariant.
    const std::optional<Property> id = propertyNamed(&PropertyNames::office, name, Qt::CaseInsensitive);
    if (!id)
        return {};
    return isList(*id) ? QVariant(info.keywords) : QVariant(textOf(info, *id));
}

std::optional<QVariant> edited(const PropertyEdits& edits, Property id)
{
    if (!edits.sets(id))
        return std::nullopt;
    return isList(id) ? QVariant(*edits.keywords) : QVariant(*textOf(edits, id));
}

PropertyValue NewPropertyValue(Office& office, const QString& name, const QVariant& value)
{
    office.obtainServiceManager();
    return PropertyValue{name, value};
}

QString fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

} // namespace office
