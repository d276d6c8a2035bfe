#include "package/MetaXml.h"

#include "package/XmlCopy.h"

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
    return !manifest.contains("xmlns") && manifest.contains("<manifest:manifest");
}

bool isManifest(const QXmlStreamReader& r, QLatin1StringView name)
{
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

std::vector<Target> targets(const Changes& c)
{
    return {{DcNs, QLatin1StringView("title"), QStringLiteral("dc"), &c.title, nullptr},
            {DcNs, QLatin1StringView("subject"), QStringLiteral("dc"), &c.subject, nullptr},
            {DcNs, QLatin1StringView("description"), QStringLiteral("dc"), &c.description, nullptr},
            {MetaNs, QLatin1StringView("keyword"), QStringLiteral("meta"), nullptr, &c.keywords}};
}

} // namespace

Properties readMeta(const QByteArray& meta)
{
    Properties p;
    bool title = false, subject = false, description = false;
    SpareReader reader(meta);
    QXmlStreamReader& r = *reader;
    int depth = 0;
    bool inMeta = false, sawMeta = false;
    while (!r.atEnd()) {
        r.readNext();
        refuseOwnEntities(r, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1 && !is(r, OfficeNs, QLatin1StringView("document-meta")))
                malformed(r, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
            // The office reads the first office:meta; any other is kept as it is.
            if (depth == 2 && is(r, OfficeNs, QLatin1StringView("meta")) && !sawMeta)
                inMeta = sawMeta = true;
            else if (depth == 3 && inMeta) {
                auto take = [&](bool& seen, QString& into) {
                    const QString text = propertyText(r, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
                    if (!seen)
                        into = text;
                    seen = true;
                    --depth;
                };
                if (is(r, DcNs, QLatin1StringView("title")))
                    take(title, p.title);
                else if (is(r, DcNs, QLatin1StringView("subject")))
                    take(subject, p.subject);
                else if (is(r, DcNs, QLatin1StringView("description")))
                    take(description, p.description);
                else if (is(r, MetaNs, QLatin1StringView("keyword"))) {
                    p.keywords << propertyText(r, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
                    --depth;
                }
            }
        } else if (r.isEndElement()) {
            if (depth == 2)
                inMeta = false;
            --depth;
        }
    }
    if (r.hasError())
        malformed(r, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
    return p;
}

QByteArray rewriteMeta(const QByteArray& meta, const Changes& changes)
{
    QByteArray out;
    out.reserve(meta.size() + 1024);
    SpareReader reader(meta);
    QXmlStreamReader& r = *reader;
    Copier copier(r, out);
    std::vector<Target> all = targets(changes);
    int depth = 0;
    bool inMeta = false, sawMeta = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1 && !is(r, OfficeNs, QLatin1StringView("document-meta")))
                malformed(r, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
            if (depth == 2 && is(r, OfficeNs, QLatin1StringView("meta")) && !sawMeta)
                inMeta = sawMeta = true;
            else if (depth == 3 && inMeta) {
                bool replaced = false;
                for (Target& t : all)
                    if (t.changed() && is(r, t.ns, t.name)) {
                        // The new value takes the place of the first old one; the others go.
                        writeTarget(copier, t);
                        r.skipCurrentElement();
                        --depth;
                        replaced = true;
                        break;
                    }
                if (replaced)
                    continue;
            }
        } else if (r.isEndElement()) {
            if (depth == 2 && inMeta) {
                for (Target& t : all)
                    writeTarget(copier, t);
                inMeta = false;
            } else if (depth == 1 && !sawMeta) {
                // A meta.xml without office:meta gets one for the changed properties.
                copier.open(OfficeNs, QStringLiteral("meta"), QStringLiteral("office"));
                for (Target& t : all)
                    writeTarget(copier, t);
                copier.end();
            }
            --depth;
        }
        copier.copy();
    }
    if (r.hasError())
        malformed(r, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
    checkWriter(copier.writer());
    return out;
}

QByteArray newMeta(const Changes& changes, const QString& officeVersion)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("office:document-meta"));
    w.writeAttribute(QStringLiteral("xmlns:office"), OfficeNs);
    w.writeAttribute(QStringLiteral("xmlns:meta"), MetaNs);
    w.writeAttribute(QStringLiteral("xmlns:dc"), DcNs);
    w.writeAttribute(QStringLiteral("office:version"), officeVersion.isEmpty() ? QStringLiteral("1.2") : officeVersion);
    w.writeStartElement(QStringLiteral("office:meta"));
    writeNew(w, targets(changes));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    checkWriter(w);
    return out;
}

ManifestFacts readManifest(const QByteArray& manifest)
{
    ManifestFacts facts;
    SpareReader reader(manifest);
    QXmlStreamReader& r = *reader;
    r.setNamespaceProcessing(!undeclaredManifest(manifest));
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        refuseOwnEntities(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1) {
                if (!isManifest(r, QLatin1StringView("manifest")))
                    malformed(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
                facts.version = manifestAttribute(r, QStringLiteral("version")).toString();
            } else if (depth == 2 && isManifest(r, QLatin1StringView("file-entry"))) {
                const auto path = manifestAttribute(r, QStringLiteral("full-path"));
                if (path == QLatin1String("/"))
                    facts.rootMediaType = manifestAttribute(r, QStringLiteral("media-type")).toString();
                else if (path == QLatin1String("meta.xml"))
                    facts.metaListed = true;
            } else if (depth == 3 && isManifest(r, QLatin1StringView("encryption-data")))
                facts.encrypted = true;
        } else if (r.isEndElement())
            --depth;
    }
    if (r.hasError())
        malformed(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
    return facts;
}

QByteArray rewriteManifest(const QByteArray& manifest, const QString& rootMediaType, bool addMeta)
{
    QByteArray out;
    out.reserve(manifest.size() + 256);
    SpareReader reader(manifest);
    QXmlStreamReader& r = *reader;
    const bool undeclared = undeclaredManifest(manifest);
    r.setNamespaceProcessing(!undeclared);
    Copier copier(r, out);
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 2 && !rootMediaType.isEmpty() && isManifest(r, QLatin1StringView("file-entry")) &&
                manifestAttribute(r, QStringLiteral("full-path")) == QLatin1String("/")) {
                QXmlStreamAttributes attributes;
                for (const QXmlStreamAttribute& a : r.attributes())
                    if (isManifestAttribute(r, a, QLatin1StringView("media-type")))
                        attributes.append(a.qualifiedName().toString(), rootMediaType);
                    else
                        attributes.append(a);
                copier.copy(&attributes);
                continue;
            }
        } else if (r.isEndElement()) {
            if (depth == 1 && addMeta) {
                copier.writer().writeCharacters(QStringLiteral(" "));
                if (undeclared) {
                    // In the manifest's own form: prefixed names, no declaration.
                    copier.writer().writeStartElement(QStringLiteral("manifest:file-entry"));
                    copier.writer().writeAttribute(QStringLiteral("manifest:media-type"), QStringLiteral("text/xml"));
                    copier.writer().writeAttribute(QStringLiteral("manifest:full-path"), QStringLiteral("meta.xml"));
                    copier.writer().writeEndElement();
                } else {
                    QXmlStreamAttributes attributes;
                    attributes.append(ManifestNs, QStringLiteral("full-path"), QStringLiteral("meta.xml"));
                    attributes.append(ManifestNs, QStringLiteral("media-type"), QStringLiteral("text/xml"));
                    copier.element(ManifestNs, QStringLiteral("file-entry"), QStringLiteral("manifest"), QString(), attributes);
                }
                copier.writer().writeCharacters(QStringLiteral("\n"));
            }
            --depth;
        }
        copier.copy();
    }
    if (r.hasError())
        malformed(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
    checkWriter(copier.writer());
    return out;
}

} // namespace package::xml
