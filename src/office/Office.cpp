#include "office/Office.h"

#include <QUrl>

namespace office {

QVariant member(const DocumentInfo& info, const QString& name)
{
    const auto& [title, subject, keywords, description] = info;
    if (name.compare(QLatin1String("Title"), Qt::CaseInsensitive) == 0)
        return title;
    if (name.compare(QLatin1String("Subject"), Qt::CaseInsensitive) == 0)
        return subject;
    if (name.compare(QLatin1String("KeyWords"), Qt::CaseInsensitive) == 0)
        return keywords;
    if (name.compare(QLatin1String("Description"), Qt::CaseInsensitive) == 0)
        return description;
    return {};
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
