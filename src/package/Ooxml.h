#pragma once
// Office Open XML packages (.docx, .xlsx, .pptx and their macro and template forms): the four
// properties live in the core properties part (docProps/core.xml), which the package
// relationships name. Each rewrite is one streaming pass, like meta.xml's.
#include "package/Package.h"
#include "package/XmlSplice.h"

#include <QByteArray>
#include <QString>

namespace package::ooxml {

inline const char* const ContentTypesName = "[Content_Types].xml";
inline const char* const RelationshipsName = "_rels/.rels";
inline const char* const SignaturesFolder = "_xmlsignatures/";
inline const char* const DefaultCoreName = "docProps/core.xml";

// The member name of the core properties part that the package relationships name; empty when
// they name none. Throws Error(Damaged) when they do not parse or name more than one.
QString corePartName(const QByteArray& relationships);

// cp:keywords is one text, which Word shows as it is; LibreOffice reads each word of it as a
// keyword, split at spaces, commas, semicolons, colons and tabs (not at other white space).
QStringList keywordsFromCore(const QString& text);
// The text for keywords in place of old: old itself when LibreOffice reads the same keywords
// from it; otherwise the keywords joined with old's own separator (", " when it has none), each
// piece of old that holds several of them side by side ("New York") kept as it was written.
// Throws Error(NotStored) for a keyword that LibreOffice would read as several.
QString coreKeywords(const QStringList& keywords, const QString& old = QString());

// The properties in core.xml, and where they lie in it (to map, when given). Throws
// Error(MalformedMeta).
Properties readCore(const QByteArray& core, xml::PartMap* map = nullptr);
// core.xml with the changes applied; with the map that readCore made of it, core is not read
// again; the edits made go to edits, when given. Throws Error(MalformedMeta).
QByteArray rewriteCore(const QByteArray& core, const Changes& changes, const xml::PartMap* map = nullptr,
                       std::vector<xml::PartEdit>* edits = nullptr);
// The properties in changed, which rewriteCore made of core (mapped as map) with edits: read
// from the edits alone where they prove them, from the whole part otherwise. Throws
// Error(MalformedMeta).
Properties readChangedCore(const QByteArray& core, const xml::PartMap& map, const std::vector<xml::PartEdit>& edits,
                           const QByteArray& changed);
// A new core.xml holding the changed properties.
QByteArray newCore(const Changes& changes);

// The package relationships with one more for the core properties part at DefaultCoreName.
QByteArray addCoreRelationship(const QByteArray& relationships);
// The content types with the core properties' override for DefaultCoreName (unless there).
QByteArray addCoreOverride(const QByteArray& contentTypes);

} // namespace package::ooxml
