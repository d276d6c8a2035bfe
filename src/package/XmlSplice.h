#pragma once
// Changes of an XML part in its own bytes: the reader proves the part well-formed and finds what
// changes, and only those bytes are replaced; every other byte (declaration, line breaks, quotes,
// references, spacing) stays as it was. Internal to the package engine.
#include "package/XmlCopy.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace package::xml {

// An element tag of a document that a reader has found well-formed, as it lies in its bytes.
struct Tag {
    qsizetype begin, end; // from its "<" to after its ">"
    enum Kind { Start, End, Empty } kind;
};
// The element tags in order (declarations, comments, CDATA and processing instructions passed over).
std::vector<Tag> tags(const QByteArray& x);
// Where the value of the attribute with this qualified name lies in the start tag t (between its quotes).
std::optional<std::pair<qsizetype, qsizetype>> attributeValue(const QByteArray& x, const Tag& t, const QByteArray& name);

// The element that holds the properties: the start element the reader is at, at depth (1 for
// the root), is it? Asked until one is.
using IsContainer = std::function<bool(const QXmlStreamReader& r, int depth)>;
// The container that a part without one gets before its root's end tag.
struct NewContainer {
    QString ns;
    QString name, prefix;
};

// Changes in a part's bytes write UTF-8: a part that declares another encoding is refused
// (Error(refusal) naming what) when the reader is at its start.
void requireUtf8(const QXmlStreamReader& r, Refusal refusal, const QString& what);

// Namespaces in scope: prefix and URI, innermost last.
using Scope = std::vector<std::pair<QString, QString>>;

// What a read of a part found, as it lies in the part's bytes: what a change replaces without
// reading the part again.
struct PartMap {
    struct Element {
        Tag start;
        qsizetype endBegin = 0; // where its end tag begins (its start tag's end when it is <x/>)
        QString name;           // qualified
        Scope scope;            // the namespaces in scope inside it
    };
    std::optional<Element> container; // none: the part has none
    Element root;
    // Each property element among the container's children, in order, with its text.
    struct Property {
        QString ns;
        QLatin1StringView name;
        qsizetype begin = 0, end = 0;
        QString text;
    };
    std::vector<Property> properties;
    // Why the part may be read but not changed (it is not UTF-8).
    std::optional<Error> unchangeable;
};
// A property element's namespace and local name.
using PropertyKind = std::pair<QString, QLatin1StringView>;

// Reads part once: proves it well-formed and maps its container and, among the container's
// children, the elements of these kinds (whose text is read: one that holds elements is
// refused). Throws Error(refusal) naming what.
PartMap mapPart(const QByteArray& part, const std::vector<PropertyKind>& kinds, const IsContainer& isContainer,
                Refusal refusal, const QString& what);

// A change that applyTargets made: the part's bytes from begin to end replaced by text. Whole:
// text is whole property elements, in the namespaces of the container it is in (scope), and
// nothing else.
struct PartEdit {
    qsizetype begin = 0, end = 0;
    QByteArray text;
    bool whole = false;
    const Scope* scope = nullptr;
};

// part, which map maps, with each changed target's value(s) in the place of its first element
// among the container's children (its other elements removed), or, for one it lacks, before
// the container's end tag (in a new container before the root's end tag, when missing is
// given and the part has none). Every other byte stays; the edits made go to made, when given.
// Throws Error(NotStored) for a value a document cannot hold, and the map's unchangeable error.
QByteArray applyTargets(const QByteArray& part, const PartMap& map, std::vector<Target>& targets,
                        const std::optional<NewContainer>& missing, std::vector<PartEdit>* made = nullptr);

// The properties of changed, which applyTargets made of part (mapped as map) with edits, when
// the edits alone prove them: every other byte of changed is part's, and each edit is whole
// property elements of these kinds that read in their place's namespaces (only they are read,
// all in one read). Positions are not kept.
// Nothing is proven for an edit of another kind, or one that does not read: nullopt, and the
// part is to be read whole.
std::optional<std::vector<PartMap::Property>> changedProperties(const QByteArray& part, const PartMap& map,
                                                                const std::vector<PartEdit>& edits,
                                                                const QByteArray& changed,
                                                                const std::vector<PropertyKind>& kinds);

// The same, part read as it is changed.
QByteArray spliceTargets(const QByteArray& part, std::vector<Target>& targets, const IsContainer& isContainer,
                         const std::optional<NewContainer>& missing, Refusal refusal, const QString& what);

// part with a new element (name in ns, with the given unprefixed attributes) at the end of its
// root, which must be root in ns; every other byte stays. Throws Error(refusal) naming what.
QByteArray appendToRoot(const QByteArray& part, const QString& ns, QLatin1StringView root, const QString& name,
                        const std::vector<std::pair<QString, QString>>& attributes, Refusal refusal, const QString& what);

} // namespace package::xml
