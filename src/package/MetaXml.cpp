#include "package/MetaXml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <utility>
#include <vector>

namespace package::xml {

namespace {

const QString OfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString MetaNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
const QString DcNs = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString ManifestNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");

bool is(const QXmlStreamReader& r, const QString& ns, QLatin1StringView name)
{
    return r.namespaceUri() == ns && r.name() == name;
}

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

[[noreturn]] void malformed(const QXmlStreamReader& r, Refusal refusal, const QString& what)
{
    throw Error(refusal, QStringLiteral("%1 is malformed (%2 at line %3); its properties cannot be changed safely.")
                             .arg(what, r.hasError() ? r.errorString() : QStringLiteral("unexpected structure"))
                             .arg(r.lineNumber()));
}

// Text with its carriage returns as references: written raw, a reader would take them for
// line ends and the value would not read back.
void writeText(QXmlStreamWriter& w, const QString& text)
{
    const QList<QStringView> pieces = QStringView(text).split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            w.writeEntityReference(QStringLiteral("#13"));
        if (!pieces[i].isEmpty())
            w.writeCharacters(pieces[i].toString());
    }
}

// Copies tokens from a reader to a writer unchanged (same prefixes, same declarations) and
// knows which prefixes are bound where, so that new elements use the document's own prefixes.
class Copier {
public:
    Copier(QXmlStreamReader& r, QByteArray& out) : r_(r), w_(&out) {}

    QXmlStreamWriter& writer() { return w_; }

    void copy(const QXmlStreamAttributes* attributes = nullptr)
    {
        switch (r_.tokenType()) {
        case QXmlStreamReader::StartDocument:
            if (r_.isStandaloneDocument())
                w_.writeStartDocument(version(), true);
            else
                w_.writeStartDocument(version());
            break;
        case QXmlStreamReader::StartElement: {
            marks_.push_back(scope_.size());
            w_.writeStartElement(r_.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration& d : r_.namespaceDeclarations()) {
                scope_.emplace_back(d.prefix().toString(), d.namespaceUri().toString());
                w_.writeAttribute(d.prefix().isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + d.prefix().toString(),
                                  d.namespaceUri().toString());
            }
            for (const QXmlStreamAttribute& a : attributes ? *attributes : r_.attributes())
                if (!a.isDefault())
                    w_.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            break;
        }
        case QXmlStreamReader::EndElement:
            end();
            break;
        case QXmlStreamReader::Characters:
            if (r_.isCDATA())
                w_.writeCDATA(r_.text().toString());
            else
                writeText(w_, r_.text().toString());
            break;
        case QXmlStreamReader::Comment:
            w_.writeComment(r_.text().toString());
            break;
        case QXmlStreamReader::DTD:
            w_.writeDTD(r_.text().toString());
            break;
        case QXmlStreamReader::EntityReference:
            w_.writeEntityReference(r_.name().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            w_.writeProcessingInstruction(r_.processingInstructionTarget().toString(),
                                          r_.processingInstructionData().toString());
            break;
        case QXmlStreamReader::EndDocument:
            w_.writeEndDocument();
            break;
        default:
            break;
        }
    }

    void end()
    {
        w_.writeEndElement();
        scope_.resize(marks_.back());
        marks_.pop_back();
    }

    // Starts an element of namespace ns under the prefix bound to ns here or, when none is,
    // under a newly declared one; end() closes it.
    void open(const QString& ns, const QString& name, const QString& preferred, const QXmlStreamAttributes& attributes = {})
    {
        QString prefix = boundPrefix(ns);
        const bool declare = prefix.isNull();
        if (declare) {
            prefix = preferred;
            for (int i = 1; !boundUri(prefix).isNull(); ++i)
                prefix = preferred + QString::number(i);
        }
        marks_.push_back(scope_.size());
        w_.writeStartElement(prefix + QLatin1Char(':') + name);
        if (declare) {
            w_.writeAttribute(QStringLiteral("xmlns:") + prefix, ns);
            scope_.emplace_back(prefix, ns);
        }
        for (const QXmlStreamAttribute& a : attributes)
            w_.writeAttribute((a.namespaceUri() == ns ? prefix + QLatin1Char(':') : QString()) + a.name().toString(),
                              a.value().toString());
    }

    // A whole element with text (or none, when text is null).
    void element(const QString& ns, const QString& name, const QString& preferred, const QString& text,
                 const QXmlStreamAttributes& attributes = {})
    {
        open(ns, name, preferred, attributes);
        if (!text.isNull())
            writeText(w_, text);
        end();
    }

private:
    QString version() const
    {
        const QString v = r_.documentVersion().toString();
        return v.isEmpty() ? QStringLiteral("1.0") : v;
    }
    QString boundPrefix(const QString& ns) const
    {
        for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
            if (it->second == ns && boundUri(it->first) == ns)
                return it->first;
        return {};
    }
    QString boundUri(const QString& prefix) const
    {
        for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
            if (it->first == prefix)
                return it->second;
        return {};
    }
    QXmlStreamReader& r_;
    QXmlStreamWriter w_;
    std::vector<std::pair<QString, QString>> scope_; // prefix, namespace URI
    std::vector<size_t> marks_;
};

// One of the four properties as the change writes it.
struct Target {
    QString ns;
    QLatin1StringView name;
    QString prefix;
    const std::optional<QString>* text = nullptr;
    const std::optional<QStringList>* list = nullptr;
    bool written = false;

    bool changed() const { return text ? text->has_value() : list->has_value(); }
    QStringList values() const
    {
        if (list)
            return **list;
        return (*text)->isEmpty() ? QStringList() : QStringList{**text};
    }
};

std::vector<Target> targets(const Changes& c)
{
    return {{DcNs, QLatin1StringView("title"), QStringLiteral("dc"), &c.title, nullptr},
            {DcNs, QLatin1StringView("subject"), QStringLiteral("dc"), &c.subject, nullptr},
            {DcNs, QLatin1StringView("description"), QStringLiteral("dc"), &c.description, nullptr},
            {MetaNs, QLatin1StringView("keyword"), QStringLiteral("meta"), nullptr, &c.keywords}};
}

void writeTarget(Copier& copier, Target& t)
{
    if (t.written || !t.changed())
        return;
    t.written = true;
    for (const QString& value : t.values())
        copier.element(t.ns, t.name, t.prefix, value);
}

void checkWriter(QXmlStreamWriter& w)
{
    if (w.hasError())
        throw Error(Refusal::NotStored, QStringLiteral("A property value holds characters that a document cannot store."));
}

} // namespace

Properties readMeta(const QByteArray& meta)
{
    Properties p;
    bool title = false, subject = false, description = false;
    QXmlStreamReader r(meta);
    int depth = 0;
    bool inMeta = false, sawMeta = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1 && !is(r, OfficeNs, QLatin1StringView("document-meta")))
                malformed(r, Refusal::MalformedMeta, QStringLiteral("meta.xml"));
            // The office reads the first office:meta; any other is kept as it is.
            if (depth == 2 && is(r, OfficeNs, QLatin1StringView("meta")) && !sawMeta)
                inMeta = sawMeta = true;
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
    r.setNamespaceProcessing(!undeclaredManifest(manifest));
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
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
    QXmlStreamReader r(manifest);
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
