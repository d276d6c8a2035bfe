#include "package/MetaXml.h"

#include "package/XmlCopy.h"

namespace package::xml {

namespace {

const QString OfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString MetaNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
const QString DcNs = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString ManifestNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");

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
    QXmlStreamReader r(meta);
    int depth = 0;
    bool inMeta = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1 && !is(r, OfficeNs, QLatin1StringView("document-meta")))
                malformed(r, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
            if (depth == 2 && is(r, OfficeNs, QLatin1StringView("meta")))
                inMeta = true;
            else if (depth == 3 && inMeta) {
                auto take = [&](bool& seen, QString& into) {
                    const QString text = r.readElementText(QXmlStreamReader::SkipChildElements);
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
                    p.keywords << r.readElementText(QXmlStreamReader::SkipChildElements);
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
    QXmlStreamReader r(meta);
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
            if (depth == 2 && is(r, OfficeNs, QLatin1StringView("meta")))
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
    for (Target& t : targets(changes))
        if (t.changed())
            for (const QString& value : t.values())
            {
                w.writeStartElement(t.prefix + QLatin1Char(':') + t.name);
                writeText(w, value);
                w.writeEndElement();
            }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    checkWriter(w);
    return out;
}

ManifestFacts readManifest(const QByteArray& manifest)
{
    ManifestFacts facts;
    QXmlStreamReader r(manifest);
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1) {
                if (!is(r, ManifestNs, QLatin1StringView("manifest")))
                    malformed(r, Refusal::Damaged, QStringLiteral("The package's manifest"));
                facts.version = r.attributes().value(ManifestNs, QStringLiteral("version")).toString();
            } else if (depth == 2 && is(r, ManifestNs, QLatin1StringView("file-entry"))) {
                const auto path = r.attributes().value(ManifestNs, QStringLiteral("full-path"));
                if (path == QLatin1String("/"))
                    facts.rootMediaType = r.attributes().value(ManifestNs, QStringLiteral("media-type")).toString();
                else if (path == QLatin1String("meta.xml"))
                    facts.metaListed = true;
            } else if (depth == 3 && is(r, ManifestNs, QLatin1StringView("encryption-data")))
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
    QXmlStreamReader r(manifest);
    Copier copier(r, out);
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 2 && !rootMediaType.isEmpty() && is(r, ManifestNs, QLatin1StringView("file-entry")) &&
                r.attributes().value(ManifestNs, QStringLiteral("full-path")) == QLatin1String("/")) {
                QXmlStreamAttributes attributes;
                for (const QXmlStreamAttribute& a : r.attributes())
                    if (a.namespaceUri() == ManifestNs && a.name() == QLatin1String("media-type"))
                        attributes.append(a.qualifiedName().toString(), rootMediaType);
                    else
                        attributes.append(a);
                copier.copy(&attributes);
                continue;
            }
        } else if (r.isEndElement()) {
            if (depth == 1 && addMeta) {
                QXmlStreamAttributes attributes;
                attributes.append(ManifestNs, QStringLiteral("full-path"), QStringLiteral("meta.xml"));
                attributes.append(ManifestNs, QStringLiteral("media-type"), QStringLiteral("text/xml"));
                copier.writer().writeCharacters(QStringLiteral(" "));
                copier.element(ManifestNs, QStringLiteral("file-entry"), QStringLiteral("manifest"), QString(), attributes);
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
