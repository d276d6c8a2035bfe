/*
 * Reads and rewrites the ODF meta.xml part and the package manifest. readMeta maps the title,
 * subject, description and keyword elements inside the first office:meta under
 * office:document-meta, and metaProperties turns that map into Properties. rewriteMeta applies
 * Changes either at a map's byte positions or in a single splicing pass. readManifest collects the
 * root media type, version, encryption and whether meta.xml is listed. rewriteManifest edits only
 * the root media-type attribute bytes and inserts a meta.xml entry, then reads its own output back
 * to check it.
 */
#include "package/MetaXml.h"

#include "package/XmlCopy.h"
#include "package/XmlSplice.h"

namespace package::xml {

namespace {

const QString OfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString MetaNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
const QString DcNs = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString ManifestNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");

// Old manifests (a DTD, no namespace declarations) name their elements and attributes with the
// prefix "manifest:" alone; the office reads them, so they are read without namespaces.
bool undeclaredManifest(const QByteArray& manifest)
{
    // Decided on the raw bytes: any "xmlns" substring at all makes the manifest count as declared,
    // even one that only appears in an attribute value.
    return !manifest.contains("xmlns") && manifest.contains("<manifest:manifest");
}

bool isManifest(const QXmlStreamReader& r, QLatin1StringView name)
{
    // The qualified-name comparison applies only when namespace processing is off, which the
    // manifest readers set for undeclared manifests alone.
    return is(r, ManifestNs, name) ||
           (!r.namespaceProcessing() && r.qualifiedName() == QLatin1String("manifest:") + name);
}

QStringView manifestAttribute(const QXmlStreamReader& r, const QString& name)
{
    return r.namespaceProcessing() ? r.attributes().value(ManifestNs, name)
                                   : r.attributes().value(QStringLiteral("manifest:") + name);
}

bool isManifestAttribute(const QXmlStreamReader& r, const QXmlStreamAttribute& a, QLatin1StringView name)
{
    return r.namespaceProcessing() ? a.namespaceUri() == ManifestNs && a.name() == name
                                   : a.qualifiedName() == QLatin1String("manifest:") + name;
}

// Title, subject and description each carry one text, while keyword carries the whole list. The
// pointers refer into c, so c must outlive the returned vector.
std::vector<Target> targets(const Changes& c)
{
    return {{DcNs, QLatin1StringView("title"), QStringLiteral("dc"), &c.title, nullptr},
            {DcNs, QLatin1StringView("subject"), QStringLiteral("dc"), &c.subject, nullptr},
            {DcNs, QLatin1StringView("description"), QStringLiteral("dc"), &c.description, nullptr},
            {MetaNs, QLatin1StringView("keyword"), QStringLiteral("meta"), nullptr, &c.keywords}};
}

// The four properties' elements in office:meta.
const std::vector<PropertyKind>& metaKinds()
{
    // Built once and shared by readMeta and readChangedMeta, so a part and its changed copy are
    // mapped for the same elements.
    static const std::vector<PropertyKind> kinds{{DcNs, QLatin1StringView("title")},
                                                 {DcNs, QLatin1StringView("subject")},
                                                 {DcNs, QLatin1StringView("description")},
                                                 {MetaNs, QLatin1StringView("keyword")}};
    return kinds;
}

// The office reads the first office:meta; any other is kept as it is.
bool metaContainer(const QXmlStreamReader& r, int depth)
{
    // Called for each start element with its depth: a root other than office:document-meta is
    // refused as MalformedMeta.
    if (depth == 1 && !is(r, OfficeNs, QLatin1StringView("document-meta")))
        malformed(r, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
    // Only a child of the root counts as the container; an office:meta nested deeper is not.
    return depth == 2 && is(r, OfficeNs, QLatin1StringView("meta"));
}

// The properties that these elements of office:meta hold, in their order.
Properties metaProperties(const std::vector<PartMap::Property>& properties)
{
    Properties p;
    // The first element of each single-valued property wins, and every keyword element is appended
    // in order. For example, title A, keyword x, title B, keyword y gives title A and keywords [x,
    // y].
    bool title = false, subject = false, description = false;
    const auto take = [](bool& seen, QString& into, const QString& text) {
        if (!seen)
            into = text;
        seen = true;
    };
    for (const PartMap::Property& property : properties) {
        if (property.name == QLatin1StringView("title"))
            take(title, p.title, property.text);
        else if (property.name == QLatin1StringView("subject"))
            take(subject, p.subject, property.text);
        else if (property.name == QLatin1StringView("description"))
            take(description, p.description, property.text);
        else
            p.keywords << property.text;
    }
    return p;
}

} // namespace

Properties readMeta(const QByteArray& meta, PartMap* map)
{
    // mapPart does the one parse; a failure is reported as MalformedMeta naming meta.xml.
    PartMap found = mapPart(meta, metaKinds(), metaContainer, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
    const Properties p = metaProperties(found.properties);
    // The map is handed over only after the properties have been taken from it.
    if (map)
        *map = std::move(found);
    return p;
}

Properties readChangedMeta(const QByteArray& meta, const PartMap& map, const std::vector<PartEdit>& edits,
                           const QByteArray& changed)
{
    // An empty result means the edits alone do not prove the outcome. The whole changed part is
    // then parsed, which also proves it is well-formed.
    if (const auto properties = changedProperties(meta, map, edits, changed, metaKinds()))
        return metaProperties(*properties);
    return readMeta(changed);
}

QByteArray rewriteMeta(const QByteArray& meta, const Changes& changes, const PartMap* map, std::vector<PartEdit>* edits)
{
    std::vector<Target> all = targets(changes);
    // A meta.xml without office:meta gets one for the changed properties.
    const NewContainer missing{OfficeNs, QStringLiteral("meta"), QStringLiteral("office")};
    // The map must be the one made from this same meta, since the edits are placed at its byte
    // offsets without reading meta again.
    if (map)
        return applyTargets(meta, *map, all, missing, edits);
    // Without a map, the part is read and edited in one pass.
    return spliceTargets(meta, all, metaContainer, missing, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
}

QByteArray newMeta(const Changes& changes, const QString& officeVersion)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // Namespace declarations are written as plain attributes with fixed prefixes, so the elements
    // come out exactly as office:, meta: and dc:.
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("office:document-meta"));
    w.writeAttribute(QStringLiteral("xmlns:office"), OfficeNs);
    w.writeAttribute(QStringLiteral("xmlns:meta"), MetaNs);
    w.writeAttribute(QStringLiteral("xmlns:dc"), DcNs);
    // An empty version falls back to "1.2".
    w.writeAttribute(QStringLiteral("office:version"), officeVersion.isEmpty() ? QStringLiteral("1.2") : officeVersion);
    w.writeStartElement(QStringLiteral("office:meta"));
    writeNew(w, targets(changes));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    // Checked after the whole document is written, so a writer error throws instead of returning
    // partial bytes.
    checkWriter(w);
    return out;
}

ManifestFacts readManifest(const QByteArray& manifest)
{
    ManifestFacts facts;
    SpareReader reader(manifest);
    QXmlStreamReader& r = *reader;
    // Turning namespace processing off lets "manifest:" prefixes that were never declared be read
    // instead of failing.
    r.setNamespaceProcessing(!undeclaredManifest(manifest));
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        // Checked on every token, before the token is used.
        refuseOwnEntities(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1) {
                if (!isManifest(r, QLatin1StringView("manifest")))
                    malformed(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
                // The version comes from the root element only.
                facts.version = manifestAttribute(r, QStringLiteral("version")).toString();
            } else if (depth == 2 && isManifest(r, QLatin1StringView("file-entry"))) {
                const auto path = manifestAttribute(r, QStringLiteral("full-path"));
                // Only entries directly under the root are considered. A second "/" entry
                // overwrites the first one's media type, so the last one wins.
                if (path == QLatin1String("/"))
                    facts.rootMediaType = manifestAttribute(r, QStringLiteral("media-type")).toString();
                else if (path == QLatin1String("meta.xml"))
                    facts.metaListed = true;
            } else if (depth == 3 && isManifest(r, QLatin1StringView("encryption-data")))
                facts.encrypted = true;
        } else if (r.isEndElement())
            --depth;
    }
    // A parse error anywhere throws, so partial facts are never returned.
    if (r.hasError())
        malformed(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
    return facts;
}

QByteArray rewriteManifest(const QByteArray& manifest, const QString& rootMediaType, bool addMeta)
{
    // The reader proves the manifest well-formed and tells which start tags are root entries
    // (by their place among all start tags) and the media-type attribute's name there.
    SpareReader reader(manifest);
    // The byte-level tags() scan below has no namespaces. Root entries are therefore recorded by
    // their ordinal among start tags, together with the attribute's name as written. For example,
    // a root at start tag 0 and a "/" entry at 1 give {1, "manifest:media-type"}.
    QXmlStreamReader& r = *reader;
    const bool undeclared = undeclaredManifest(manifest);
    r.setNamespaceProcessing(!undeclared);
    std::vector<std::pair<qsizetype, QByteArray>> roots; // start tag number, attribute name
    QString prefix;
    qsizetype starts = 0;
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        refuseOwnEntities(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
        // Required because the edits below write UTF-8 bytes into the original text.
        requireUtf8(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
        if (r.isStartElement()) {
            ++depth;
            // The root's prefix is kept so the new entry can be written in the same form.
            if (depth == 1)
                prefix = r.prefix().toString();
            if (depth == 2 && !rootMediaType.isEmpty() && isManifest(r, QLatin1StringView("file-entry")) &&
                manifestAttribute(r, QStringLiteral("full-path")) == QLatin1String("/"))
                for (const QXmlStreamAttribute& a : r.attributes())
                    if (isManifestAttribute(r, a, QLatin1StringView("media-type")))
                        roots.emplace_back(starts, a.qualifiedName().toUtf8());
            // Counts every start element at every depth, so the count matches the non-end tags
            // that tags() finds.
            ++starts;
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    if (r.hasError())
        malformed(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
    // Only the changed bytes change: the root entries' media type, and a new entry before the
    // root's end tag.
    const std::vector<Tag> all = tags(manifest);
    QByteArray out = manifest;
    // The last end tag is the root's. A self-closed root has none, so no entry is inserted, and
    // the read-back check below then throws.
    std::optional<qsizetype> rootEnd;
    for (const Tag& t : all)
        if (t.kind == Tag::End)
            rootEnd = t.begin;
    // The insertion comes after every attribute value, so the original offsets used below still
    // hold.
    if (addMeta && rootEnd) {
        QByteArray entry;
        // There are three forms. An undeclared manifest gets the literal manifest: prefix, and a
        // prefixed root gets its own prefix. With a default-namespace root, the entry is
        // unprefixed and declares the manifest prefix for its attributes itself.
        if (undeclared)
            entry = "<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"meta.xml\"/>";
        else if (!prefix.isEmpty())
            entry = "<" + prefix.toUtf8() + ":file-entry " + prefix.toUtf8() + ":full-path=\"meta.xml\" " + prefix.toUtf8() +
                    ":media-type=\"text/xml\"/>";
        else
            entry = "<file-entry xmlns:manifest=\"" + ManifestNs.toUtf8() +
                    "\" manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>";
        out.insert(*rootEnd, " " + entry + "\n");
    }
    // From the last to the first, so that earlier places stay where they are.
    QByteArray value = rootMediaType.toUtf8();
    // Escaped for an attribute value in either kind of quote.
    value.replace('&', "&amp;").replace('<', "&lt;").replace('"', "&quot;").replace('\'', "&apos;");
    // Working from the last place to the first means a value of a different length never shifts a
    // place not yet replaced.
    for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
        qsizetype seen = 0;
        for (const Tag& t : all) {
            if (t.kind == Tag::End)
                continue;
            // The tag is matched by its ordinal among non-end tags, the same count used while
            // reading.
            if (seen++ != root->first)
                continue;
            const auto place = attributeValue(manifest, t, root->second);
            if (!place)
                malformed(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
            // Replaces only the value bytes between the quotes, as located by attributeValue.
            out.replace(place->first, place->second - place->first, value);
            break;
        }
    }
    // What was written reads as meant.
    const ManifestFacts facts = readManifest(out);
    // The output is parsed again, so a malformed result or a missing change throws Damaged instead
    // of being returned.
    if ((!rootMediaType.isEmpty() && facts.rootMediaType != rootMediaType) || (addMeta && !facts.metaListed))
        throw Error(Refusal::Damaged, QStringLiteral("The package's manifest could not be changed."));
    return out;
}

} // namespace package::xml
