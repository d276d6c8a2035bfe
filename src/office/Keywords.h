#pragma once
// The one rule by which a keyword text becomes the document's keyword list, shared by every
// route that writes keywords (the office and the package engine).
#include <QString>
#include <QStringList>

namespace office {

// A keyword text as the office's own dialog reads it: split at commas, trimmed, no empties.
QStringList keywordsFromText(const QString& text);

} // namespace office
