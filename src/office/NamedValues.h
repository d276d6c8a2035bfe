#pragma once
// The one translation of the properties command's named values ("Properties.Title", ...) into
// the changes of a document's properties. The real office and the recording office of the tests
// both apply what it gives, so that neither can read the values its own way.
#include "office/Office.h"
#include "shell/Properties.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace office {

// What the named values change: the four properties, and the document's reloading.
struct PropertyChanges : PropertyEdits {
    std::optional<QString> autoloadUrl;
    std::optional<QString> defaultTarget;
    std::optional<int> autoloadSeconds;
};

// Keywords given as a list are kept exactly (a property left unchanged keeps its keywords); a text
// is split by the keyword rule. Throws Failure for an unknown name or a value of the wrong type.
PropertyChanges propertyChanges(const PropertyValues& arguments);

// The value as a text; throws Failure naming name when it is none.
QString requireString(const QVariant& value, const QString& name);

} // namespace office
