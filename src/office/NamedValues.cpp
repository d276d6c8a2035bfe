/*
 * Turns the properties command's named values into one PropertyChanges, checking each name and
 * value type and throwing Failure at the first unknown name or wrongly typed value.
 */
#include "office/NamedValues.h"
#include "shell/Keywords.h"
#include "shell/Failure.h"

namespace office {

QString requireString(const QVariant& value, const QString& name)
{
    // Only a real text passes; a number or bool is refused, not converted.
    if (value.typeId() != QMetaType::QString)
        throw Failure(QStringLiteral("\"%1\" must be a text").arg(name));
    return value.toString();
}

PropertyChanges propertyChanges(const PropertyValues& arguments)
{
    const QString prefix = QStringLiteral("Properties.");
    PropertyChanges changes;
    // The reload values are collected over the whole loop and combined after it, so their order
    // among the arguments does not matter.
    std::optional<bool> autoReload;
    std::optional<int> autoReloadTime;
    for (const PropertyValue& p : arguments) {
        if (!p.name.startsWith(prefix))
            throw Failure(QStringLiteral("Unknown document property \"%1\"").arg(p.name));
        const QString name = p.name.mid(prefix.size());
        if (const std::optional<Property> id = propertyNamed(&PropertyNames::office, name); id && isList(*id))
            changes.keywords = p.value.typeId() == QMetaType::QStringList
                                   ? p.value.toStringList()
                                   : keywordsFromText(requireString(p.value, p.name));
        else if (id)
            textOf(changes, *id) = requireString(p.value, p.name);
        else if (name == QLatin1String("AutoReload")) {
            if (p.value.typeId() != QMetaType::Bool)
                throw Failure(QStringLiteral("\"%1\" must be true or false").arg(p.name));
            autoReload = p.value.toBool();
        } else if (name == QLatin1String("AutoReloadTime")) {
            bool ok = false;
            // Anything QVariant turns into an int passes, so the text "30" gives 30; negatives are
            // refused.
            autoReloadTime = p.value.toInt(&ok);
            if (!ok || *autoReloadTime < 0)
                throw Failure(QStringLiteral("\"%1\" must be a number of seconds").arg(p.name));
        } else if (name == QLatin1String("AutoReloadURL"))
            changes.autoloadUrl = requireString(p.value, p.name);
        else if (name == QLatin1String("AutoReloadFrame"))
            changes.defaultTarget = requireString(p.value, p.name);
        else if (name != QLatin1String("UseUserData") && name != QLatin1String("DeleteUserData"))
            // (Those two are settings of the dialog itself, not of the document.)
            throw Failure(QStringLiteral("Unknown document property \"%1\"").arg(p.name));
    }
    // AutoReload false gives 0 whatever the time (false with 60 gives 0); a time of 60 alone gives
    // 60; true without a time leaves the seconds unset.
    if (autoReload == false)
        changes.autoloadSeconds = 0;
    else if (autoReloadTime)
        changes.autoloadSeconds = *autoReloadTime;
    return changes;
}

} // namespace office
