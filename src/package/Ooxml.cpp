#include "package/Ooxml.h"

#include "package/XmlCopy.h"

#include <QSet>

namespace package::ooxml {

namespace {

using xml::Copier;
using xml::is;
using xml::SpareReader;
using xml::Target;

const QString CpNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
const QString DcNs = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString RelationshipsNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString ContentTypesNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
const QString CoreType = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties");
// The types other producers write: the transitional office namespace, and the same with a small
// d, as LibreOffice Calc stores .xlsx.
const QString OtherCoreType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/metadata/core-properties");
const QString CalcCoreType =
    QStringLiteral("http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/core-properties");
const QString CoreContentType = QStringLiteral("application/vnd.openxmlformats-package.core-properties+xml");
const QString Separator = QStringLiteral(", ");

std::vector<Target> targets(const Changes& c)
{
    std::vector<Target> all{{DcNs, QLatin1StringView("title"), QStringLiteral("dc"), &c.title, nullptr},
                            {DcNs, QLatin1StringView("subject"), QStringLiteral("dc"), &c.subject, nullptr},
                            {CpNs, QLatin1StringView("keywords"), QStringLiteral("cp"), nullptr, &c.keywords},
                            {DcNs, QLatin1StringView("description"), QStringLiteral("dc"), &c.description, nullptr}};
    all[2].joinedWith = Separator;
    return all;
}

const QString CoreWhat = QStringLiteral("docProps/core.xml");

// Copies xml and adds one element at the end of its root, whose name must be root in ns.
QByteArray appendToRoot(const QByteArray& xml, const QString& ns, QLatin1StringView root, const QString& name,
                        const QXmlStreamAttributes& attributes, const QString& what)
{
    QByteArray out;
    out.reserve(xml.size() + 256);
    SpareReader reader(xml);
    QXmlStreamReader& r = *reader;
    Copier copier(r, out);
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (++depth == 1 && !is(r, ns, root))
                xml::malformed(r, Refusal::Damaged, what);
        } else if (r.isEndElement()) {
            if (depth-- == 1)
                copier.element(ns, name, QStringLiteral("p"), QString(), attributes);
        }
        copier.copy();
    }
    if (r.hasError())
        xml::malformed(r, Refusal::Damaged, what);
    xml::checkWriter(copier.writer());
    return out;
}

} // namespace

QString corePartName(const QByteArray& relationships)
{
    SpareReader reader(relationships);
    QXmlStreamReader& r = *reader;
    int depth = 0;
    int related = 0;
    QString name;
    while (!r.atEnd()) {
        r.readNext();
        xml::refuseOwnEntities(r, Refusal::Damaged, QStringLiteral("The package relationships"));
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1 && !is(r, RelationshipsNs, QLatin1StringView("Relationships")))
                xml::malformed(r, Refusal::Damaged, QStringLiteral("The package relationships"));
            if (depth == 2 && is(r, RelationshipsNs, QLatin1StringView("Relationship"))) {
                const auto type = r.attributes().value(QStringLiteral("Type"));
                const auto external = r.attributes().value(QStringLiteral("TargetMode"));
                const bool core = type == CoreType || type == OtherCoreType || type == CalcCoreType;
                // Readers take the first, the last or another: the properties would be another
                // part's for each.
                if (core && ++related > 1)
                    throw Error(Refusal::Damaged, QStringLiteral("The package is damaged: it has more than one core properties "
                                                                 "relationship (programs could read different properties from it)."));
                if (core && external != QLatin1String("External")) {
                    name = r.attributes().value(QStringLiteral("Target")).toString();
                    while (name.startsWith(QLatin1Char('/')))
                        name.remove(0, 1);
                }
            }
        } else if (r.isEndElement())
            --depth;
    }
    if (r.hasError())
        xml::malformed(r, Refusal::Damaged, QStringLiteral("The package relationships"));
    return name;
}

QStringList keywordsFromCore(const QString& text)
{
    QStringList words;
    QString word;
    for (const QChar c : text + QLatin1Char(' ')) {
        if (c == QLatin1Char(',') || c == QLatin1Char(';') || c.isSpace()) {
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else
            word += c;
    }
    return words;
}

QString coreKeywords(const QStringList& keywords)
{
    for (const QString& k : keywords)
        if (keywordsFromCore(k) != QStringList{k})
            throw Error(Refusal::NotStored,
                        QStringLiteral("The keyword \"%1\" holds a space or a semicolon; an Office Open XML document "
                                       "stores its keywords as one text, which LibreOffice would read as several keywords.")
                            .arg(k.left(100)));
    return keywords.join(Separator);
}

Properties readCore(const QByteArray& core)
{
    Properties p;
    bool title = false, subject = false, description = false, keywords = false;
    SpareReader reader(core);
    QXmlStreamReader& r = *reader;
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        xml::refuseOwnEntities(r, Refusal::MalformedMeta, CoreWhat);
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1 && !is(r, CpNs, QLatin1StringView("coreProperties")))
                xml::malformed(r, Refusal::MalformedMeta, CoreWhat);
            if (depth != 2)
                continue;
            QString* into = nullptr; // none for the keywords, which are split
            bool* seen = nullptr;
            if (is(r, DcNs, QLatin1StringView("title")))
                into = &p.title, seen = &title;
            else if (is(r, DcNs, QLatin1StringView("subject")))
                into = &p.subject, seen = &subject;
            else if (is(r, DcNs, QLatin1StringView("description")))
                into = &p.description, seen = &description;
            else if (is(r, CpNs, QLatin1StringView("keywords")))
                seen = &keywords;
            if (!seen)
                continue;
            const QString text = xml::propertyText(r, Refusal::MalformedMeta, CoreWhat);
            --depth;
            if (!*seen && into)
                *into = text;
            else if (!*seen)
                p.keywords = keywordsFromCore(text);
            *seen = true;
        } else if (r.isEndElement())
            --depth;
    }
    if (r.hasError())
        xml::malformed(r, Refusal::MalformedMeta, CoreWhat);
    return p;
}

QByteArray rewriteCore(const QByteArray& core, const Changes& changes)
{
    if (changes.keywords)
        coreKeywords(*changes.keywords);
    QByteArray out;
    out.reserve(core.size() + 1024);
    SpareReader reader(core);
    QXmlStreamReader& r = *reader;
    Copier copier(r, out);
    std::vector<Target> all = targets(changes);
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1 && !is(r, CpNs, QLatin1StringView("coreProperties")))
                xml::malformed(r, Refusal::MalformedMeta, CoreWhat);
            if (depth == 2) {
                const auto target = std::find_if(all.begin(), all.end(), [&](const Target& t) { return t.changed() && is(r, t.ns, t.name); });
                if (target != all.end()) {
                    // The new value takes the place of the first old one; the others go.
                    xml::writeTarget(copier, *target);
                    r.skipCurrentElement();
                    --depth;
                    continue;
                }
            }
        } else if (r.isEndElement()) {
            if (depth == 1)
                for (Target& t : all)
                    xml::writeTarget(copier, t);
            --depth;
        }
        copier.copy();
    }
    if (r.hasError())
        xml::malformed(r, Refusal::MalformedMeta, CoreWhat);
    xml::checkWriter(copier.writer());
    return out;
}

QByteArray newCore(const Changes& changes)
{
    if (changes.keywords)
        coreKeywords(*changes.keywords);
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("cp:coreProperties"));
    w.writeAttribute(QStringLiteral("xmlns:cp"), CpNs);
    w.writeAttribute(QStringLiteral("xmlns:dc"), DcNs);
    w.writeAttribute(QStringLiteral("xmlns:dcterms"), QStringLiteral("http://purl.org/dc/terms/"));
    w.writeAttribute(QStringLiteral("xmlns:dcmitype"), QStringLiteral("http://purl.org/dc/dcmitype/"));
    w.writeAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
    xml::writeNew(w, targets(changes));
    w.writeEndElement();
    w.writeEndDocument();
    xml::checkWriter(w);
    return out;
}

QByteArray addCoreRelationship(const QByteArray& relationships)
{
    // An Id that no relationship has yet.
    QSet<QString> ids;
    SpareReader reader(relationships);
    QXmlStreamReader& r = *reader;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.attributes().hasAttribute(QStringLiteral("Id")))
            ids.insert(r.attributes().value(QStringLiteral("Id")).toString());
    int n = int(ids.size()) + 1;
    while (ids.contains(QStringLiteral("rId%1").arg(n)))
        ++n;
    QXmlStreamAttributes attributes;
    attributes.append(QStringLiteral("Id"), QStringLiteral("rId%1").arg(n));
    attributes.append(QStringLiteral("Type"), CoreType);
    attributes.append(QStringLiteral("Target"), QString::fromLatin1(DefaultCoreName));
    return appendToRoot(relationships, RelationshipsNs, QLatin1StringView("Relationships"), QStringLiteral("Relationship"),
                        attributes, QStringLiteral("The package relationships"));
}

QByteArray addCoreOverride(const QByteArray& contentTypes)
{
    const QString part = QLatin1Char('/') + QString::fromLatin1(DefaultCoreName);
    SpareReader reader(contentTypes);
    QXmlStreamReader& r = *reader;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && is(r, ContentTypesNs, QLatin1StringView("Override"))
            && r.attributes().value(QStringLiteral("PartName")).compare(part, Qt::CaseInsensitive) == 0)
            return contentTypes;
    QXmlStreamAttributes attributes;
    attributes.append(QStringLiteral("PartName"), part);
    attributes.append(QStringLiteral("ContentType"), CoreContentType);
    return appendToRoot(contentTypes, ContentTypesNs, QLatin1StringView("Types"), QStringLiteral("Override"), attributes,
                        QStringLiteral("The package's content types"));
}

} // namespace package::ooxml
