#pragma once
// Values made from each document: a property option may hold {name} (the file name), {stem}
// (without its last extension), {ext} (that extension, without the dot), {parent} (the folder's
// name), and {title}, {subject}, {keywords}, {comments} (what the document holds now, keywords
// joined with ", "); "{{" and "}}" are literal braces.
#include "package/Package.h"

#include <QString>

namespace batch {

// Throws Failure naming an unknown field or a brace that opens or closes nothing.
void checkTemplate(const QString& text);

// The template names one of the document's current values.
bool usesCurrentValues(const QString& text);

// The text for the document at path (current may be null when usesCurrentValues is false).
QString expandTemplate(const QString& text, const QString& path, const package::Properties* current);

// A keyword template's list: its text split at commas as keywordsFromText does, except that
// {keywords} gives the document's keywords whole (one holding a comma stays one).
QStringList expandKeywordTemplate(const QString& text, const QString& path, const package::Properties* current);

} // namespace batch
