/*
 * Turns a change into a member-by-member plan for the output package, and checks the built package
 * against that plan. odfPlan and ooxmlPlan walk the source's members in order, keep each one as a
 * raw copy by index or replace it with new bytes, and add a properties part the source lacks.
 * parts hands the plan to the splicer. verify reads the result back as it would read any source.
 * Rewriting the properties part here also fills src.metaEdits, which verify then uses to read the
 * new part's properties from those edits alone.
 */
#include "package/Plans.h"
#include "package/Formats.h"
#include "package/MetaXml.h"
#include "package/Ooxml.h"

#include <QFile>

namespace package {

namespace {

void checkValue(const QString& value, const QString& what)
{
    if (!storableText(value))
        throw Error(Refusal::NotStored,
                    QStringLiteral("The %1 holds a control character that a document cannot store.").arg(what));
}

} // namespace

// Each field the change sets is checked, and each keyword on its own. An unset field is skipped,
// and the first value that fails throws.
void checkValues(const Changes& c)
{
    if (c.title)
        checkValue(*c.title, QStringLiteral("title"));
    if (c.subject)
        checkValue(*c.subject, QStringLiteral("subject"));
    if (c.keywords)
        for (const QString& k : *c.keywords)
            checkValue(k, QStringLiteral("keyword list"));
    if (c.description)
        checkValue(*c.description, QStringLiteral("comment"));
}

std::vector<splice::Part> parts(const std::vector<Planned>& plan)
{
    std::vector<splice::Part> parts;
    parts.reserve(plan.size());
    for (const Planned& m : plan) {
        splice::Part p;
        // A copied member carries only its source index and leaves the rest of the Part at its
        // defaults. A new one carries its name, bytes, storage and the index it replaces.
        if (m.from)
            p.from = size_t(*m.from);
        else
            p = {std::nullopt, m.name, m.data, m.stored, m.replaces ? std::optional<size_t>(size_t(*m.replaces)) : std::nullopt};
        parts.push_back(std::move(p));
    }
    return parts;
}

void verify(Source& src, const std::vector<Planned>& plan, const QByteArray& built, const QString& file,
            const Properties& expected)
{
    auto fail = [](const QString& why) {
        throw Error(Refusal::NotStored, QStringLiteral("The stored copy did not read back correctly (%1); "
                                                       "nothing was stored.").arg(why));
    };
    ZipLayout out;
    // The layout is read from the bytes when the package was built in memory, and from the file
    // otherwise. A layout that reads without error but finds no ZIP fails too.
    if (const QString why = built.isNull() ? zipLayout(file, out) : zipLayout(built, out); !why.isEmpty() || !out.zip)
        fail(why.isEmpty() ? QStringLiteral("no package") : why);
    // Checking the count first lets the loop index out.members by plan position; an extra or lost
    // member fails here.
    if (out.members.size() != plan.size())
        fail(QStringLiteral("member count"));
    QFile read(file);
    if (built.isNull() && !read.open(QIODevice::ReadOnly))
        fail(read.errorString());
    const bool ooxml = src.family == Family::Ooxml;
    const QByteArray metaName = ooxml ? src.coreName : QByteArray(MetaName);
    std::optional<QByteArray> xml;
    for (size_t i = 0; i < plan.size(); ++i) {
        const ZipLayout::Member& got = out.members[i];
        if (plan[i].name != got.name)
            fail(QStringLiteral("member order"));
        if (plan[i].from) {
            const ZipLayout::Member& was = src.layout.members[*plan[i].from];
            // A copied member must match its source entry in checksum, both sizes, method and the
            // length of its whole stored span.
            if (got.crc != was.crc || got.size != was.size || got.compressedSize != was.compressedSize ||
                got.method != was.method || got.end - got.offset != was.end - was.offset)
                fail(QStringLiteral("member \"%1\"").arg(QString::fromUtf8(got.name)));
            continue;
        }
        // New bytes are unpacked by the entry's own method, size and checksum, and must equal the
        // planned bytes exactly.
        if (splice::entryData(splice::rawData(got, built, read), got.method, got.size, got.crc) != plan[i].data)
            fail(QStringLiteral("member \"%1\"").arg(QString::fromUtf8(got.name)));
        if (plan[i].name == metaName)
            xml = plan[i].data;
    }
    // A part copied as it lies reads as it did when the document was opened; a rewritten one is
    // read in its edits alone where they prove it, a new one whole.
    Properties stored;
    // A properties part that was not rewritten was copied raw. It must still be found in the
    // source, and its properties are those read at opening.
    if (!xml) {
        const auto meta = locate(src, metaName.constData());
        if (!meta)
            fail(QStringLiteral("properties"));
        stored = src.properties;
    } else if (src.metaEdits) {
        stored = ooxml ? ooxml::readChangedCore(src.metaXml, src.metaMap, *src.metaEdits, *xml)
                       : xml::readChangedMeta(src.metaXml, src.metaMap, *src.metaEdits, *xml);
    } else {
        stored = ooxml ? ooxml::readCore(*xml) : xml::readMeta(*xml);
    }
    if (!(stored == expected))
        fail(QStringLiteral("properties"));
}

std::vector<Planned> odfPlan(Source& src, const Changes& changes)
{
    // Only a template asked to become a document is retyped. Its mimetype member then takes the
    // document's media type, and so does the manifest.
    const bool retype = changes.asDocument && isOdfTemplate(src.mediaType);
    const QString documentType = documentMediaType(src.mediaType);
    const bool metaChanged = changes.changesAny();
    // A package without meta.xml gets a new one built from the changes. An existing one is
    // rewritten only when some property changes, and is otherwise copied raw.
    const bool addMeta = !src.meta;
    QByteArray meta;
    if (addMeta)
        meta = xml::newMeta(changes, src.facts.version);
    else if (metaChanged)
        meta = xml::rewriteMeta(src.metaXml, changes, &src.metaMap, &src.metaEdits.emplace());
    QByteArray manifest;
    // The manifest is rewritten only to retype it or to list a new meta.xml it does not already
    // list.
    if (src.manifest && (retype || (addMeta && !src.facts.metaListed)))
        manifest = xml::rewriteManifest(src.manifestXml, retype ? documentType : QString(), addMeta && !src.facts.metaListed);

    std::vector<Planned> plan;
    const size_t count = src.layout.members.size();
    plan.reserve(count + 1);
    for (size_t i = 0; i < count; ++i) {
        Planned m{src.layout.members[i].name, i, {}, false, std::nullopt};
        // Replacements are tried in this order. A new mimetype is marked stored, uncompressed, and
        // each new member keeps the index it replaces.
        if (retype && i == src.mimetype)
            m = {m.name, std::nullopt, documentType.toUtf8(), true, i};
        else if (!meta.isNull() && i == src.meta)
            m = {m.name, std::nullopt, meta, false, i};
        else if (!manifest.isNull() && i == src.manifest)
            m = {m.name, std::nullopt, manifest, false, i};
        // A new meta.xml goes before the manifest, where the office puts its own.
        if (addMeta && i == src.manifest)
            plan.push_back({MetaName, std::nullopt, meta, false, std::nullopt});
        plan.push_back(std::move(m));
    }
    // With no manifest to stand before, a new meta.xml goes last.
    if (addMeta && !src.manifest)
        plan.push_back({MetaName, std::nullopt, meta, false, std::nullopt});
    return plan;
}

// The members of a changed Office Open XML package: core.xml rewritten, or added with its
// relationship and content type.
std::vector<Planned> ooxmlPlan(Source& src, const Changes& changes)
{
    // With no core part, one is made from the changes and appended last under src.coreName, and
    // the content types gain an override for it.
    const bool addCore = !src.meta;
    // A part no property of which changes is copied as it is, as meta.xml is.
    const QByteArray core = addCore               ? ooxml::newCore(changes)
                          : changes.changesAny() ? ooxml::rewriteCore(src.metaXml, changes, &src.metaMap, &src.metaEdits.emplace())
                                                  : QByteArray();
    QByteArray relationships, contentTypes;
    // The relationship is added whenever the source's relationships do not point at the core part,
    // even when that part is present.
    if (!src.coreRelated)
        relationships = ooxml::addCoreRelationship(src.relationshipsXml);
    if (addCore && src.contentTypes)
        contentTypes = ooxml::addCoreOverride(readMember(src, *src.contentTypes));
    std::vector<Planned> plan;
    const size_t count = src.layout.members.size();
    plan.reserve(count + 1);
    for (size_t i = 0; i < count; ++i) {
        Planned m{src.layout.members[i].name, i, {}, false, std::nullopt};
        if (!core.isNull() && i == src.meta)
            m = {m.name, std::nullopt, core, false, i};
        else if (!relationships.isNull() && i == src.relationships)
            m = {m.name, std::nullopt, relationships, false, i};
        else if (!contentTypes.isNull() && i == src.contentTypes)
            m = {m.name, std::nullopt, contentTypes, false, i};
        plan.push_back(std::move(m));
    }
    if (addCore)
        plan.push_back({src.coreName, std::nullopt, core, false, std::nullopt});
    return plan;
}

} // namespace package
