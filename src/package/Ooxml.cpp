/*
 * Reads and rewrites the Office Open XML core properties part and the package entries that point
 * to it. corePartName finds the part through the package relationships. readCore maps dc:title,
 * dc:subject, dc:description and cp:keywords inside cp:coreProperties, and rewriteCore applies
 * changes at those mapped byte positions. This format holds keywords as one text, so coreKeywords
 * turns a keyword list into that text. Where the list still matches the old text, its pieces and
 * separators are kept. addCoreRelationship and addCoreOverride register a newly added core part in
 * the relationships and content types.
 */
#include "package/Ooxml.h"

#include "package/XmlCopy.h"
#include "package/XmlSplice.h"

#include <QSet>

namespace package::ooxml {

namespace {

using xml::is;
using xml::SpareReader;
using xml::Target;

const QString CpNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
const QString DcNs = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString RelationshipsNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString ContentTypesNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
// The only relationship type that is written; the two below are accepted when read.
const QString CoreType = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties");
// The types other producers write: the transitional office namespace, and the same with a small
// d, as LibreOffice Calc stores .xlsx.
const QString OtherCoreType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/metadata/core-properties");
const QString CalcCoreType =
    QStringLiteral("http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/core-properties");
const QString CoreContentType = QStringLiteral("application/vnd.openxmlformats-package.core-properties+xml");
// Used only when the old keywords text has no separator of its own.
const QString Separator = QStringLiteral(", ");

// keywords: the text that cp:keywords gets.
std::vector<Target> targets(const Changes& c, const std::optional<QString>& keywords)
{
    // keywords points at the caller's optional, which must outlive the returned vector. Its
    // element holds one text, not a list.
    return {{DcNs, QLatin1StringView("title"), QStringLiteral("dc"), &c.title, nullptr},
            {DcNs, QLatin1StringView("subject"), QStringLiteral("dc"), &c.subject, nullptr},
            {CpNs, QLatin1StringView("keywords"), QStringLiteral("cp"), &keywords, nullptr},
            {DcNs, QLatin1StringView("description"), QStringLiteral("dc"), &c.description, nullptr}};
}

// These five characters separate keywords, both when splitting and when checking a single keyword.
bool splitsKeywords(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char(':')
        || c == QLatin1Char('\t');
}

// A run of separators between two words of a keywords text.
struct Gap {
    // A half-open range [from, to) in the text.
    qsizetype from, to;
    bool listing; // holds a comma or a semicolon: it parts keywords as Word shows them
    bool spaced;  // holds a space or a tab
};

// Leading separators are skipped, and a final run is not kept, so each gap lies between two words.
// For example, "a, b c;" gives the gaps ", " (listing, spaced) and " " (spaced).
std::vector<Gap> gapsOf(const QString& text)
{
    std::vector<Gap> gaps;
    qsizetype i = 0;
    while (i < text.size() && splitsKeywords(text[i]))
        ++i;
    while (i < text.size()) {
        if (!splitsKeywords(text[i])) {
            ++i;
            continue;
        }
        Gap gap{i, i, false, false};
        for (; i < text.size() && splitsKeywords(text[i]); ++i) {
            gap.listing = gap.listing || text[i] == QLatin1Char(',') || text[i] == QLatin1Char(';');
            gap.spaced = gap.spaced || text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t');
        }
        gap.to = i;
        if (i < text.size())
            gaps.push_back(gap);
    }
    return gaps;
}

// The pieces of text that Word shows as keywords: parted at commas and semicolons where it has
// any, at spaces where it has none. separator: the document's own, as first written.
QStringList piecesOf(const QString& text, QString* separator)
{
    const std::vector<Gap> gaps = gapsOf(text);
    // If any gap holds a comma or semicolon, only such gaps split; spaces then stay inside pieces.
    const bool listing = std::any_of(gaps.begin(), gaps.end(), [](const Gap& g) { return g.listing; });
    QStringList pieces;
    qsizetype start = 0;
    for (const Gap& g : gaps) {
        // For example, "a, b c" gives pieces "a" and "b c" with separator ", ", while "a b" gives
        // "a" and "b" with separator " ".
        if (listing ? !g.listing : !g.spaced)
            continue;
        // Set once, from the first gap used, and only if the caller passed a null string.
        if (separator->isNull())
            *separator = text.mid(g.from, g.to - g.from);
        pieces << text.mid(start, g.from - start);
        start = g.to;
    }
    pieces << text.mid(start);
    return pieces;
}

const QString CoreWhat = QStringLiteral("docProps/core.xml");

} // namespace

QString corePartName(const QByteArray& relationships)
{
    SpareReader reader(relationships);
    QXmlStreamReader& r = *reader;
    int depth = 0;
    // Counts every core relationship, external ones included, so a second one is refused either
    // way.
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
                // External targets are counted but never taken, so the name stays empty when there
                // is no internal one.
                if (core && external != QLatin1String("External")) {
                    name = r.attributes().value(QStringLiteral("Target")).toString();
                    // Leading slashes are stripped, so "/docProps/core.xml" and
                    // "docProps/core.xml" give the same name.
                    while (name.startsWith(QLatin1Char('/')))
                        name.remove(0, 1);
                }
            }
        } else if (r.isEndElement())
            --depth;
    }
    if (r.hasError())
        xml::malformed(r, Refusal::Damaged, QStringLiteral("The package relationships"));
    // Empty when no internal core relationship exists.
    return name;
}

QStringList keywordsFromCore(const QString& text)
{
    QStringList words;
    QString word;
    // The appended space flushes the last word, and empty runs are dropped. For example, "a,,b ;c"
    // gives [a, b, c].
    for (const QChar c : text + QLatin1Char(' ')) {
        if (splitsKeywords(c)) {
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else
            word += c;
    }
    return words;
}

QString coreKeywords(const QStringList& keywords, const QString& old)
{
    // A keyword passes only if it splits into exactly itself. "red car" splits into two words and
    // is refused, and an empty keyword splits into none and is refused too.
    for (const QString& k : keywords)
        if (keywordsFromCore(k) != QStringList{k})
            throw Error(Refusal::NotStored,
                        QStringLiteral("The keyword \"%1\" holds a space, comma, semicolon, colon or tab; an Office Open "
                                       "XML document stores its keywords as one text, which LibreOffice would read as "
                                       "several keywords.")
                            .arg(k.left(100)));
    // An unchanged list keeps the old text byte for byte, odd separators included.
    if (keywordsFromCore(old) == keywords)
        return old;
    QString separator;
    const QStringList pieces = piecesOf(old, &separator);
    // A null separator means piecesOf found no gap to use.
    if (separator.isNull())
        separator = Separator;
    // Each keyword goes in order; where the next ones are the words of a piece of the old text,
    // that piece is written as it was.
    QStringList out;
    // For example, old text "red car, blue" with keywords [red, car, green] gives pieces "red car"
    // and "blue" with separator ", ". The first two keywords reuse "red car" and green is new, so
    // the result is "red car, green".
    for (qsizetype k = 0; k < keywords.size();) {
        qsizetype taken = 1;
        QString text = keywords[k];
        for (const QString& piece : pieces) {
            const QStringList words = keywordsFromCore(piece);
            // Only pieces of several words are reused, since a one-word piece equals its keyword
            // anyway.
            if (words.size() > 1 && keywords.mid(k, words.size()) == words) {
                text = piece;
                // The first piece keeps any leading separators of the old text, so they are
                // trimmed at both ends.
                while (splitsKeywords(text.front()))
                    text.remove(0, 1);
                while (splitsKeywords(text.back()))
                    text.chop(1);
                taken = words.size();
                break;
            }
        }
        out << text;
        k += taken;
    }
    return out.join(separator);
}

namespace {

const std::vector<xml::PropertyKind>& coreKinds()
{
    static const std::vector<xml::PropertyKind> kinds{{DcNs, QLatin1StringView("title")},
                                                      {DcNs, QLatin1StringView("subject")},
                                                      {DcNs, QLatin1StringView("description")},
                                                      {CpNs, QLatin1StringView("keywords")}};
    return kinds;
}

bool coreContainer(const QXmlStreamReader& r, int depth)
{
    if (depth == 1 && !is(r, CpNs, QLatin1StringView("coreProperties")))
        xml::malformed(r, Refusal::MalformedMeta, CoreWhat);
    // Unlike meta.xml, the root itself is the container, at depth 1.
    return depth == 1;
}

// The properties that these elements of cp:coreProperties hold, in their order.
Properties coreProperties(const std::vector<xml::PartMap::Property>& properties)
{
    Properties p;
    bool title = false, subject = false, description = false, keywords = false;
    for (const xml::PartMap::Property& property : properties) {
        // Only the four core kinds are mapped, so any name other than title, subject or
        // description is keywords. The first element of each kind wins.
        QString* into = nullptr; // none for the keywords, which are split
        bool* seen = &keywords;
        if (property.name == QLatin1StringView("title"))
            into = &p.title, seen = &title;
        else if (property.name == QLatin1StringView("subject"))
            into = &p.subject, seen = &subject;
        else if (property.name == QLatin1StringView("description"))
            into = &p.description, seen = &description;
        if (!*seen && into)
            *into = property.text;
        else if (!*seen)
            p.keywords = keywordsFromCore(property.text);
        *seen = true;
    }
    return p;
}

} // namespace

Properties readCore(const QByteArray& core, xml::PartMap* map)
{
    xml::PartMap found = xml::mapPart(core, coreKinds(), coreContainer, Refusal::MalformedMeta, CoreWhat);
    const Properties p = coreProperties(found.properties);
    if (map)
        *map = std::move(found);
    return p;
}

Properties readChangedCore(const QByteArray& core, const xml::PartMap& map, const std::vector<xml::PartEdit>& edits,
                           const QByteArray& changed)
{
    // If the edits do not prove the result, the whole changed part is parsed.
    if (const auto properties = xml::changedProperties(core, map, edits, changed, coreKinds()))
        return coreProperties(*properties);
    return readCore(changed);
}

QByteArray rewriteCore(const QByteArray& core, const Changes& changes, const xml::PartMap* map,
                       std::vector<xml::PartEdit>* edits)
{
    xml::PartMap read;
    // Without a map, the part is parsed once here, for both the old keywords text and the edit
    // positions.
    if (!map) {
        readCore(core, &read);
        map = &read;
    }
    std::optional<QString> keywords;
    if (changes.keywords) {
        // The keywords' text as it is, to keep its separators.
        QString old;
        // Takes the first cp:keywords, the same one that coreProperties reads.
        for (const xml::PartMap::Property& property : map->properties)
            if (property.name == QLatin1StringView("keywords")) {
                old = property.text;
                break;
            }
        keywords = coreKeywords(*changes.keywords, old);
    }
    std::vector<Target> all = targets(changes, keywords);
    // No new container is needed, because coreContainer refuses any part whose root is not
    // cp:coreProperties.
    return xml::applyTargets(core, *map, all, std::nullopt, edits);
}

QByteArray newCore(const Changes& changes)
{
    std::optional<QString> keywords;
    if (changes.keywords)
        keywords = coreKeywords(*changes.keywords);
    QByteArray out;
    QXmlStreamWriter w(&out);
    // Written with standalone="yes" in the XML declaration.
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("cp:coreProperties"));
    w.writeAttribute(QStringLiteral("xmlns:cp"), CpNs);
    w.writeAttribute(QStringLiteral("xmlns:dc"), DcNs);
    w.writeAttribute(QStringLiteral("xmlns:dcterms"), QStringLiteral("http://purl.org/dc/terms/"));
    w.writeAttribute(QStringLiteral("xmlns:dcmitype"), QStringLiteral("http://purl.org/dc/dcmitype/"));
    w.writeAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
    xml::writeNew(w, targets(changes, keywords));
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
    // Starts at the Id count plus one and steps up until the Id is free. For example, {rId1, rId3}
    // tries rId3 and then takes rId4. Id attributes are gathered from every element, not only
    // Relationship.
    int n = int(ids.size()) + 1;
    while (ids.contains(QStringLiteral("rId%1").arg(n)))
        ++n;
    return xml::appendToRoot(relationships, RelationshipsNs, QLatin1StringView("Relationships"), QStringLiteral("Relationship"),
                             {{QStringLiteral("Id"), QStringLiteral("rId%1").arg(n)},
                              {QStringLiteral("Type"), CoreType},
                              {QStringLiteral("Target"), QString::fromLatin1(DefaultCoreName)}},
                             Refusal::Damaged, QStringLiteral("The package relationships"));
}

QByteArray addCoreOverride(const QByteArray& contentTypes)
{
    // Content types name parts with a leading slash.
    const QString part = QLatin1Char('/') + QString::fromLatin1(DefaultCoreName);
    SpareReader reader(contentTypes);
    QXmlStreamReader& r = *reader;
    // An existing Override for the part, compared without case, returns the input unchanged
    // whatever its ContentType is.
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && is(r, ContentTypesNs, QLatin1StringView("Override"))
            && r.attributes().value(QStringLiteral("PartName")).compare(part, Qt::CaseInsensitive) == 0)
            return contentTypes;
    return xml::appendToRoot(contentTypes, ContentTypesNs, QLatin1StringView("Types"), QStringLiteral("Override"),
                             {{QStringLiteral("PartName"), part}, {QStringLiteral("ContentType"), CoreContentType}},
                             Refusal::Damaged, QStringLiteral("The package's content types"));
}

} // namespace package::ooxml
