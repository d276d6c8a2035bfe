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

// part with each changed target's value(s) in the place of its first element among the
// container's children (its other elements removed), or, for one it lacks, before the
// container's end tag. Every other byte stays. Throws Error(refusal) naming what.
QByteArray spliceTargets(const QByteArray& part, std::vector<Target>& targets, const IsContainer& isContainer,
                         const std::optional<NewContainer>& missing, Refusal refusal, const QString& what);

// part with a new element (name in ns, with the given unprefixed attributes) at the end of its
// root, which must be root in ns; every other byte stays. Throws Error(refusal) naming what.
QByteArray appendToRoot(const QByteArray& part, const QString& ns, QLatin1StringView root, const QString& name,
                        const std::vector<std::pair<QString, QString>>& attributes, Refusal refusal, const QString& what);

} // namespace package::xml
