/*
 * Changes an XML part by replacing only chosen byte ranges, using a byte scan of its tags that is
 * kept in step with a QXmlStreamReader pass. mapPart reads the part once and records where the
 * root, the container and the container's property children lie. applyTargets turns changed
 * targets into ascending, non-overlapping edits at those positions and applies them.
 * changedProperties checks that a result differs from the part only by whole-property edits, and
 * reads just those edit texts instead of the whole part. spliceTargets chains mapPart and
 * applyTargets, and appendToRoot adds one empty element at the root's end.
 */
#include "package/XmlSplice.h"

#include <algorithm>
#include <cstring>

namespace package::xml {

namespace {

// Text as element content: the characters markup would take, and carriage returns (which a
// reader would take for line ends), as references.
QByteArray escaped(const QString& text, bool attribute = false)
{
    QString t = text;
    // '&' is replaced first so the '&' of references added afterwards is not escaped again;
    // attribute mode also escapes the double quote, because values are written between double
    // quotes here.
    if (attribute)
        t.replace(QLatin1Char('&'), QLatin1String("&amp;")).replace(QLatin1Char('"'), QLatin1String("&quot;"));
    else
        t.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    t.replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"))
        .replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return t.toUtf8();
}

// Searches from the innermost binding, so an inner redeclaration of a prefix hides outer ones; an
// unbound prefix gives a default-constructed QString, which startTag tells apart with isNull.
QString boundUri(const Scope& scope, const QString& prefix)
{
    for (auto it = scope.rbegin(); it != scope.rend(); ++it)
        if (it->first == prefix)
            return it->second;
    return {};
}

// The start of an element of namespace ns in scope: under the prefix bound to ns there, or
// under a new one that it declares itself (and adds to inside, when given). Its end tag goes to end.
QByteArray startTag(const Scope& scope, const QString& ns, const QString& name, const QString& preferred, QByteArray& end,
                    Scope* inside = nullptr)
{
    // A prefix is reused only if its innermost binding is still ns. With scope
    // [("p","A"),("p","B")] and ns A, the entry ("p","A") matches, but boundUri gives B, so it is
    // skipped and a new prefix is made.
    for (auto it = scope.rbegin(); it != scope.rend(); ++it)
        if (it->second == ns && boundUri(scope, it->first) == ns) {
            // An empty prefix is the default namespace, so the name stays unqualified.
            const QByteArray q = (it->first.isEmpty() ? name : it->first + QLatin1Char(':') + name).toUtf8();
            end = "</" + q + ">";
            return "<" + q + ">";
        }
    QString prefix = preferred;
    // Numbers are appended until the candidate is bound to nothing: with "p" and "p1" bound,
    // preferred "p" becomes "p2".
    for (int i = 1; !boundUri(scope, prefix).isNull(); ++i)
        prefix = preferred + QString::number(i);
    const QByteArray q = (prefix + QLatin1Char(':') + name).toUtf8();
    end = "</" + q + ">";
    // The caller gets the new binding so that content written inside this element can use the
    // prefix.
    if (inside)
        inside->emplace_back(prefix, ns);
    return "<" + q + " xmlns:" + prefix.toUtf8() + "=\"" + escaped(ns) + "\">";
}

// A target's new elements, one per value.
QByteArray elements(const Target& t, const Scope& scope)
{
    QByteArray out;
    for (const QString& value : t.values()) {
        if (!storableText(value))
            throw Error(Refusal::NotStored, QStringLiteral("A property value holds characters that a document cannot store."));
        QByteArray end;
        // Every value gets its own start tag, worked out against the same scope, so a newly
        // declared prefix is declared again on each element.
        out += startTag(scope, t.ns, QString(t.name), t.prefix, end) + escaped(value) + end;
    }
    return out;
}

// Whether at begins with name, a qualified name as the reader gives it, in UTF-8.
bool namedAt(QByteArrayView at, QStringView name)
{
    // Compares byte by byte while the name is ASCII, and converts the whole name to UTF-8 only
    // when it meets a non-ASCII character.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c >= 0x80)
            return at.startsWith(name.toUtf8());
        // Bytes that end before the name does cannot match.
        if (i >= at.size() || at[i] != char(c))
            return false;
    }
    return true;
}

} // namespace

// Works only because the input is already known to be well-formed: a raw '<' can then only start
// markup. Processing instructions, comments, CDATA and declarations are skipped whole.
std::vector<Tag> tags(const QByteArray& x)
{
    std::vector<Tag> found;
    const auto after = [&](qsizetype from, const char* closing) {
        const qsizetype at = x.indexOf(closing, from);
        // An unterminated construct runs to the end of x, which ends the scan.
        return at < 0 ? x.size() : at + qsizetype(std::strlen(closing));
    };
    // The ">" that ends a tag or declaration from at: quoted text and, in a declaration, its
    // internal subset may hold ">".
    const auto tagEnd = [&](qsizetype at) {
        char quote = 0;
        int brackets = 0;
        for (; at < x.size(); ++at) {
            const char c = x[at];
            if (quote)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '[')
                ++brackets;
            else if (c == ']')
                --brackets;
            else if (c == '>' && brackets <= 0)
                return at + 1;
        }
        return x.size();
    };
    // The scan also stops at x.size(), which after and tagEnd return for unterminated input.
    for (qsizetype i = x.indexOf('<'); i >= 0 && i < x.size(); i = x.indexOf('<', i)) {
        const QByteArrayView rest = QByteArrayView(x).sliced(i);
        if (rest.startsWith("<?")) {
            i = after(i, "?>");
        } else if (rest.startsWith("<!--")) {
            i = after(i, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            i = after(i, "]]>");
        } else if (rest.startsWith("<!")) {
            i = tagEnd(i);
        } else {
            // An end tag holds no quoted text, so its first '>' ends it.
            const qsizetype end = rest.startsWith("</") ? after(i, ">") : tagEnd(i);
            // A tag is Empty when the byte before its closing '>' is '/'. For "<a/>" at 0..4, x[2]
            // is '/'.
            const Tag::Kind kind = rest.startsWith("</") ? Tag::End : x[end - 2] == '/' ? Tag::Empty : Tag::Start;
            found.push_back({i, end, kind});
            i = end;
        }
    }
    return found;
}

// Skips the element name, then reads each attribute as name, optional spaces, '=', spaces and a
// quoted value. The value ends at the next matching quote, since a well-formed value cannot hold
// its own quote. For <a x="1" y='2'>, asking for "y" gives the offsets around 2.
std::optional<std::pair<qsizetype, qsizetype>> attributeValue(const QByteArray& x, const Tag& t, const QByteArray& name)
{
    const auto space = [&](qsizetype at) { return at < t.end && (x[at] == ' ' || x[at] == '\t' || x[at] == '\n' || x[at] == '\r'); };
    qsizetype at = t.begin + 1;
    while (at < t.end && !space(at) && x[at] != '/' && x[at] != '>')
        ++at; // the element's name
    for (;;) {
        while (space(at))
            ++at;
        const qsizetype nameBegin = at;
        while (at < t.end && !space(at) && x[at] != '=' && x[at] != '/' && x[at] != '>')
            ++at;
        // No name characters here means the attributes have run out at '/', '>' or the tag's end.
        if (at == nameBegin)
            return std::nullopt;
        const QByteArrayView attribute = QByteArrayView(x).sliced(nameBegin, at - nameBegin);
        while (space(at))
            ++at;
        if (at >= t.end || x[at] != '=')
            return std::nullopt;
        ++at;
        while (space(at))
            ++at;
        if (at >= t.end || (x[at] != '"' && x[at] != '\''))
            return std::nullopt;
        const qsizetype valueEnd = x.indexOf(x[at], at + 1);
        if (valueEnd < 0 || valueEnd >= t.end)
            return std::nullopt;
        // The raw bytes of the qualified name are compared, so a prefixed attribute must be asked
        // for with the prefix as written.
        if (attribute == name)
            return std::pair(at + 1, valueEnd);
        at = valueEnd + 1;
    }
}

void requireUtf8(const QXmlStreamReader& r, Refusal refusal, const QString& what)
{
    // Acts only on the start-document event; a document without an encoding declaration gives an
    // empty encoding and passes as UTF-8.
    if (r.isStartDocument() && !r.documentEncoding().isEmpty() &&
        r.documentEncoding().compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
        malformed(r, refusal, what, QStringLiteral("it is not in UTF-8"));
}

PartMap mapPart(const QByteArray& part, const std::vector<PropertyKind>& kinds, const IsContainer& isContainer,
                Refusal refusal, const QString& what)
{
    const std::vector<Tag> all = tags(part);
    std::vector<size_t> starts, ends;
    for (size_t i = 0; i < all.size(); ++i)
        (all[i].kind == Tag::End ? ends : starts).push_back(i);
    size_t nextStart = 0, nextEnd = 0;
    SpareReader reader(part);
    QXmlStreamReader& r = *reader;
    PartMap map;
    Scope scope;
    std::vector<size_t> marks;
    std::vector<Tag> open; // the start tags of the elements the reader is in
    QString rootName, containerName;
    // The end tag of the element just ended: where it begins and ends.
    const auto endOf = [&](const Tag& t) -> std::pair<qsizetype, qsizetype> {
        if (t.kind == Tag::Empty)
            return {t.end, t.end};
        if (nextEnd >= ends.size())
            malformed(r, refusal, what);
        const Tag& end = all[ends[nextEnd++]];
        return {end.begin, end.end};
    };
    bool found = false, inContainer = false;
    int depth = 0, containerDepth = 0;
    while (!r.atEnd()) {
        r.readNext();
        refuseOwnEntities(r, refusal, what);
        // A part in another encoding is still mapped so it can be read; the error is kept and
        // thrown only when applyTargets is asked to change the part.
        if (r.isStartDocument() && !map.unchangeable) {
            try {
                requireUtf8(r, refusal, what);
            } catch (const Error& e) {
                map.unchangeable = e;
            }
        }
        if (r.isStartElement()) {
            ++depth;
            // Checking that the next start tag's bytes begin with the reader's qualified name
            // keeps the scan and the reader in step; any mismatch makes the positions
            // untrustworthy, so the part is refused.
            if (nextStart >= starts.size() || !namedAt(QByteArrayView(part).sliced(all[starts[nextStart]].begin + 1), r.qualifiedName()))
                malformed(r, refusal, what);
            const Tag& t = all[starts[nextStart++]];
            // Only direct children of the container count as properties; matching elements deeper
            // down take the ordinary path.
            if (inContainer && depth == containerDepth + 1) {
                const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const PropertyKind& k) { return is(r, k.first, k.second); });
                if (kind != kinds.end()) {
                    // Its text, up to its end: it holds no element, so no other tag lies between.
                    QString text = propertyText(r, refusal, what);
                    const qsizetype end = endOf(t).second;
                    map.properties.push_back({kind->first, kind->second, t.begin, end, std::move(text)});
                    // The reader is already past this element's end, so no end-element event comes
                    // for it: depth is restored here, and there is no scope mark or open entry to
                    // undo.
                    --depth;
                    continue;
                }
            }
            // The scope length is saved so that this element's own declarations are dropped at its
            // end.
            marks.push_back(scope.size());
            for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
                scope.emplace_back(d.prefix().isEmpty() ? QStringLiteral("") : d.prefix().toString(), d.namespaceUri().toString());
            open.push_back(t);
            if (depth == 1)
                rootName = r.qualifiedName().toString();
            // found keeps the first element that isContainer accepts; later matches are ignored,
            // even after it has closed.
            if (!found && isContainer(r, depth)) {
                found = inContainer = true;
                containerDepth = depth;
                containerName = r.qualifiedName().toString();
            }
        } else if (r.isEndElement()) {
            const Tag t = open.back();
            open.pop_back();
            const qsizetype endBegin = endOf(t).first;
            if (inContainer && depth == containerDepth) {
                // Scope is still unshrunk here, so the saved scope includes the element's own
                // declarations.
                map.container = PartMap::Element{t, endBegin, containerName, scope};
                inContainer = false;
            }
            if (depth == 1)
                map.root = PartMap::Element{t, endBegin, rootName, scope};
            scope.resize(marks.back());
            marks.pop_back();
            --depth;
        }
    }
    // Leftover tags on either queue mean the scan and the reader saw different elements.
    if (r.hasError() || nextStart != starts.size() || nextEnd != ends.size())
        malformed(r, refusal, what);
    return map;
}

QByteArray applyTargets(const QByteArray& part, const PartMap& map, std::vector<Target>& targets,
                        const std::optional<NewContainer>& missing, std::vector<PartEdit>* made)
{
    // This is thrown before any target is marked written.
    if (map.unchangeable)
        throw *map.unchangeable;
    std::vector<PartEdit> edits;
    // The elements of the changed targets not yet written.
    const auto pending = [&](const Scope& in) {
        QByteArray text;
        for (Target& target : targets)
            if (target.changed() && !target.written) {
                text += elements(target, in);
                target.written = true;
            }
        return text;
    };
    // text before the end of element (<x/> becomes <x>...</x>).
    const auto beforeEnd = [&](const PartMap::Element& e, const QByteArray& text) {
        if (text.isEmpty())
            return;
        // For <x/>, the final "/>" becomes ">" + text + "</name>". "<c/>" at 10..14 has bytes
        // 12..14 replaced, giving "<c>…</c>"; the edit is not whole, so changedProperties will not
        // prove it.
        if (e.start.kind == Tag::Empty)
            edits.push_back({e.start.end - 2, e.start.end, ">" + text + "</" + e.name.toUtf8() + ">"});
        else
            edits.push_back({e.endBegin, e.endBegin, text, map.container && &e == &*map.container, &e.scope});
    };
    if (map.container) {
        // The first element of a property takes all its values; the others go.
        for (const PartMap::Property& p : map.properties)
            for (Target& target : targets)
                if (target.changed() && target.ns == p.ns && target.name == p.name) {
                    // A target's first matching element gets all its values; its later elements
                    // get empty text and are removed. A changed target with no values removes them
                    // all. Through the break, each property takes at most one target.
                    edits.push_back({p.begin, p.end, target.written ? QByteArray() : elements(target, map.container->scope), true,
                                     &map.container->scope});
                    target.written = true;
                    break;
                }
        beforeEnd(*map.container, pending(map.container->scope));
    } else if (missing) {
        // No container: a new one before the root's end.
        QByteArray end;
        // Starts from the root's scope so startTag can add the new container's prefix for its
        // children to use.
        Scope inside = map.root.scope;
        const QByteArray start = startTag(map.root.scope, missing->ns, missing->name, missing->prefix, end, &inside);
        const QByteArray text = pending(inside);
        // With nothing pending, no container is added.
        beforeEnd(map.root, text.isEmpty() ? text : start + text + end);
    }
    QByteArray out = part;
    // Edits are collected in ascending order and applied from the last one, so earlier offsets
    // stay valid.
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit)
        out.replace(edit->begin, edit->end - edit->begin, edit->text);
    if (made)
        *made = std::move(edits);
    return out;
}

std::optional<std::vector<PartMap::Property>> changedProperties(const QByteArray& part, const PartMap& map,
                                                                const std::vector<PartEdit>& edits,
                                                                const QByteArray& changed,
                                                                const std::vector<PropertyKind>& kinds)
{
    const QByteArrayView was(part), now(changed);
    // Every byte outside the edits is part's, and each edit's text lies where it was put.
    qsizetype from = 0, shift = 0; // in part; changed's offset from part there
    const Scope* scope = nullptr;
    for (const PartEdit& edit : edits) {
        // Edits must all be whole, share one scope, be ascending and non-overlapping, and lie
        // within part.
        if (!edit.whole || !edit.scope || (scope && edit.scope != scope) || edit.begin < from || edit.end < edit.begin ||
            edit.end > part.size())
            return std::nullopt;
        scope = edit.scope;
        // at is where the edit's text lies in changed. If an edit replaces 10..20 with 4 bytes,
        // shift becomes -6, so a later edit at 30 is looked for at 24.
        const qsizetype at = edit.begin + shift;
        if (at + edit.text.size() > now.size() || now.sliced(from + shift, edit.begin - from) != was.sliced(from, edit.begin - from) ||
            now.sliced(at, edit.text.size()) != QByteArrayView(edit.text))
            return std::nullopt;
        shift += edit.text.size() - (edit.end - edit.begin);
        from = edit.end;
    }
    // Whatever follows the last edit must be equal in length and bytes.
    if (now.size() - (from + shift) != was.size() - from || now.sliced(from + shift) != was.sliced(from))
        return std::nullopt;

    // The edits' elements, read at once: each edit's text in an element of its own, in a wrapper
    // that declares the namespaces in scope there whose prefixes the texts name.
    std::vector<std::vector<PartMap::Property>> added(edits.size());
    // Without edits nothing is read, and the map's properties come back unchanged.
    if (scope) {
        QByteArray texts;
        for (const PartEdit& edit : edits)
            texts += "<e>" + edit.text + "</e>";
        QByteArray wrapped = "<w";
        QList<QString> declared;
        // The innermost binding of each prefix wins. The default namespace is always declared, but
        // a prefix only when some text holds "<prefix:".
        for (auto it = scope->rbegin(); it != scope->rend(); ++it) {
            if (declared.contains(it->first))
                continue;
            declared << it->first;
            if (it->first.isEmpty())
                wrapped += " xmlns=\"" + escaped(it->second, true) + "\"";
            else if (texts.contains("<" + it->first.toUtf8() + ":"))
                wrapped += " xmlns:" + it->first.toUtf8() + "=\"" + escaped(it->second, true) + "\"";
        }
        wrapped += ">" + texts + "</w>";
        SpareReader reader(wrapped);
        QXmlStreamReader& r = *reader;
        int depth = 0;
        size_t edit = 0;
        try {
            while (!r.atEnd()) {
                r.readNext();
                // A DTD, an entity reference or non-space text means the texts are not only
                // property elements.
                if (r.isDTD() || r.isEntityReference() || (r.isCharacters() && !r.isWhitespace()))
                    return std::nullopt;
                // Depth 1 is the wrapper, 2 an edit's element, and 3 a property, whose text read
                // takes the reader past its end; any other element at depth 3, or more elements
                // than edits, leaves nothing proven.
                if (r.isStartElement() && ++depth == 3) {
                    const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const PropertyKind& k) { return is(r, k.first, k.second); });
                    if (kind == kinds.end() || edit >= edits.size())
                        return std::nullopt;
                    added[edit].push_back({kind->first, kind->second, 0, 0, propertyText(r, Refusal::NotStored, QString())});
                    --depth;
                } else if (r.isEndElement() && --depth == 1) {
                    // An edit's element closing moves on to the next edit, so later properties are
                    // filed under it.
                    ++edit; // an edit's own element ends
                }
            }
        } catch (const Error&) {
            return std::nullopt;
        }
        if (r.hasError() || edit != edits.size())
            return std::nullopt;
    }

    // The part's properties that no edit took out, and the edits' in their places.
    std::vector<PartMap::Property> properties;
    // Merges in order: map properties that end before an edit are kept, those beginning inside it
    // must lie wholly inside it, and then the edit's own properties follow.
    auto kept = map.properties.cbegin();
    for (size_t e = 0; e < edits.size(); ++e) {
        for (; kept != map.properties.cend() && kept->end <= edits[e].begin; ++kept)
            properties.push_back(*kept);
        // What the edit takes out is whole property elements (or nothing).
        for (; kept != map.properties.cend() && kept->begin < edits[e].end; ++kept)
            if (kept->begin < edits[e].begin || kept->end > edits[e].end)
                return std::nullopt;
        for (PartMap::Property& p : added[e])
            properties.push_back(std::move(p));
    }
    properties.insert(properties.end(), kept, map.properties.cend());
    return properties;
}

QByteArray spliceTargets(const QByteArray& part, std::vector<Target>& targets, const IsContainer& isContainer,
                         const std::optional<NewContainer>& missing, Refusal refusal, const QString& what)
{
    // Kinds come from every target, changed or not, so unchanged properties are mapped too.
    std::vector<PropertyKind> kinds;
    for (const Target& t : targets)
        kinds.emplace_back(t.ns, t.name);
    return applyTargets(part, mapPart(part, kinds, isContainer, refusal, what), targets, missing);
}

QByteArray appendToRoot(const QByteArray& part, const QString& ns, QLatin1StringView root, const QString& name,
                        const std::vector<std::pair<QString, QString>>& attributes, Refusal refusal, const QString& what)
{
    SpareReader reader(part);
    QXmlStreamReader& r = *reader;
    Scope scope;
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        refuseOwnEntities(r, refusal, what);
        requireUtf8(r, refusal, what);
        // Only the depth-1 start element, the root, is checked and gives the scope; ++depth runs
        // only for start elements.
        if (r.isStartElement() && ++depth == 1) {
            if (!is(r, ns, root))
                malformed(r, refusal, what);
            for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
                scope.emplace_back(d.prefix().isEmpty() ? QStringLiteral("") : d.prefix().toString(), d.namespaceUri().toString());
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    if (r.hasError())
        malformed(r, refusal, what);
    const std::vector<Tag> all = tags(part);
    // The first non-End tag is the root's start; the last End tag is the root's end, since only
    // comments and processing instructions, which the scan skips, can follow the root.
    const auto first = std::find_if(all.begin(), all.end(), [](const Tag& t) { return t.kind != Tag::End; });
    const auto last = std::find_if(all.rbegin(), all.rend(), [](const Tag& t) { return t.kind == Tag::End; });
    // A root start tag with no end tag leaves no place to insert.
    if (first == all.end() || (first->kind == Tag::Start && last == all.rend()))
        malformed(r, refusal, what);
    QByteArray end;
    // The '>' is chopped so attributes can follow and the tag can close as "/>": <p:x xmlns:p="u">
    // becomes <p:x xmlns:p="u" a="v"/>.
    QByteArray element = startTag(scope, ns, name, QStringLiteral("p"), end);
    element.chop(1);
    for (const auto& [attribute, value] : attributes)
        element += " " + attribute.toUtf8() + "=\"" + escaped(value, true) + "\"";
    element += "/>";
    QByteArray out = part;
    if (first->kind == Tag::Empty) {
        qsizetype nameEnd = first->begin + 1;
        // The root's qualified name is taken from its bytes, up to whitespace, '/' or '>'.
        while (nameEnd < first->end && !QByteArrayView(" \t\r\n/>").contains(part[nameEnd]))
            ++nameEnd;
        const QByteArray rootName = part.mid(first->begin + 1, nameEnd - first->begin - 1);
        // "<r/>" becomes "<r>" + element + "</r>".
        out.replace(first->end - 2, 2, ">" + element + "</" + rootName + ">");
    } else {
        // Inserted just before the root's end tag, after all its content.
        out.insert(last->begin, element);
    }
    return out;
}

} // namespace package::xml
