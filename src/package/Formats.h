#pragma once
// The document formats the package engine changes, told by extension (to plan names and
// engines) and by content (to change them): the ODF package family, flat ODF, Office Open XML,
// RTF and the compound files of Word, Excel and PowerPoint 97-2003.
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace package {

enum class Family {
    None,    // not one the package engine changes
    Odf,     // an ODF package: meta.xml
    FlatOdf, // one ODF XML file: its office:meta element
    Ooxml,   // an Office Open XML package: docProps/core.xml
    Rtf,     // an RTF file: its {\info} group's entries
    Compound, // a Word, Excel or PowerPoint 97-2003 compound file: its summary property set
};

// The family that a file with this extension (with or without the dot, any case) belongs to.
Family familyOfExtension(QString extension);
Family familyOfPath(const QString& path);
// The family of the file at path by its extension; a file of none that begins as RTF is RTF
// (Word saves RTF under .doc, say), and keeps its name.
Family familyOfFile(const QString& path);

// Whether a file that begins with head is RTF.
bool looksLikeRtf(QByteArrayView head);

// The extension the changed document gets when it is stored under a new name: an ODF template's
// document type (ott gives odt, ots gives ods), otherwise the same one.
QString documentExtension(const QString& extension);
// What follows the last dot of a path's file name (as QFileInfo::suffix tells it, without
// asking it for the rest of the path).
QString suffixOf(const QString& path);

// Whether a document of family (and, for ODF, of mediaType as it is stored) may carry this
// extension: the package engine keeps each format, so the name must say which one it is.
bool extensionFits(const QString& extension, Family family, const QString& mediaType);

// ODF media types: one of the ODF document types or their templates.
bool isOdfMediaType(const QString& mediaType);
bool isOdfTemplate(const QString& mediaType);
// The document type of a template's media type; other types unchanged.
QString documentMediaType(const QString& mediaType);

} // namespace package
