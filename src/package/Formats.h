#pragma once
// The document formats the package engine changes, told by extension (to plan names and
// engines) and by content (to change them): the ODF package family, flat ODF and Office Open XML.
#include <QString>
#include <QStringList>

namespace package {

enum class Family {
    None,    // not one the package engine changes
    Odf,     // an ODF package: meta.xml
    FlatOdf, // one ODF XML file: its office:meta element
    Ooxml,   // an Office Open XML package: docProps/core.xml
};

// The family that a file with this extension (with or without the dot, any case) belongs to.
Family familyOfExtension(QString extension);
Family familyOfPath(const QString& path);

// Every extension the package engine changes, without dots.
QStringList packageExtensions();

// The extension the changed document gets when it is stored under a new name: an ODF template's
// document type (ott gives odt, ots gives ods), otherwise the same one.
QString documentExtension(const QString& extension);

// Whether a document of family (and, for ODF, of mediaType as it is stored) may carry this
// extension: the package engine keeps each format, so the name must say which one it is.
bool extensionFits(const QString& extension, Family family, const QString& mediaType);

// ODF media types: one of the ODF document types or their templates.
bool isOdfMediaType(const QString& mediaType);
bool isOdfTemplate(const QString& mediaType);
// The document type of a template's media type; other types unchanged.
QString documentMediaType(const QString& mediaType);

} // namespace package
