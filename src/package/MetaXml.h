#pragma once
// The two small XML members the package engine reads and rewrites: meta.xml and
// META-INF/manifest.xml. Each rewrite is one streaming pass that copies every token it does not
// change, with its own prefixes and namespace declarations; elements are matched by namespace URI.
#include "package/Package.h"
#include "package/XmlSplice.h"

#include <QByteArray>
#include <QString>

namespace package::xml {

// The properties in meta.xml, and where they lie in it (to map, when given). Throws
// Error(MalformedMeta) when it does not parse.
Properties readMeta(const QByteArray& meta, PartMap* map = nullptr);

// meta.xml with the changes applied: a changed property replaces the document's element(s) at
// the place of the first one, or is added at the end of office:meta; an empty one is removed.
// Throws Error(MalformedMeta). With the map that readMeta made of it, meta is not read again.
// The edits made go to edits, when given.
QByteArray rewriteMeta(const QByteArray& meta, const Changes& changes, const PartMap* map = nullptr,
                       std::vector<PartEdit>* edits = nullptr);

// The properties in changed, which rewriteMeta made of meta (mapped as map) with edits: read
// from the edits alone where they prove them, from the whole part otherwise. Throws
// Error(MalformedMeta).
Properties readChangedMeta(const QByteArray& meta, const PartMap& map, const std::vector<PartEdit>& edits,
                           const QByteArray& changed);

// A new meta.xml holding only the changed properties.
QByteArray newMeta(const Changes& changes, const QString& officeVersion);

// What the engine needs from the manifest.
struct ManifestFacts {
    QString rootMediaType; // media type of the "/" entry
    QString version;       // manifest:version
    bool encrypted = false; // some entry carries encryption data
    bool metaListed = false;
};
// Throws Error(Damaged) when the manifest does not parse.
ManifestFacts readManifest(const QByteArray& manifest);

// The manifest with the root entry's media type set to rootMediaType (when not empty) and a
// meta.xml entry added (when addMeta). Throws Error(Damaged).
QByteArray rewriteManifest(const QByteArray& manifest, const QString& rootMediaType, bool addMeta);

} // namespace package::xml
