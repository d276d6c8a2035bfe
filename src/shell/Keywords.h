#pragma once
// The one rule by which a keyword text becomes the document's keyword list, shared by every
// route that writes keywords (the window, the office and the package engine).
#include <QString>
#include <QStringList>

// A keyword text as LibreOffice's own properties dialog reads it: split at commas, each piece
// trimmed of what the office counts as white space (control characters and space up to U+0020,
// U+2000 to U+200B, U+2028, U+2029; not U+00A0, U+0085 or U+3000), empty pieces dropped.
QStringList keywordsFromText(const QString& text);

// One keyword trimmed by the same rule (what add and remove compare).
QString trimmedKeyword(QStringView keyword);
