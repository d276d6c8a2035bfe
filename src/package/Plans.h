#pragma once
// What a change writes: the members of the changed package (each copied as it lies, or new
// bytes for the parts that change), and the check that the built package reads back as planned.
// Internal to the package engine.
#include "package/Opening.h"
#include "package/Splice.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace package {

// The values a change writes are ones a document can store. Throws Error(NotStored).
void checkValues(const Changes& c);

// A member as the output must hold it: copied raw from the source, or new bytes.
struct Planned {
    QByteArray name;
    std::optional<size_t> from; // source index when copied raw
    QByteArray data;                  // otherwise
    bool stored = false;              // new bytes written uncompressed
    std::optional<size_t> replaces; // the source member that new bytes replace
};

std::vector<splice::Part> parts(const std::vector<Planned>& plan);

// The built package read back by the ZIP check, as any source is: every route through it finds
// the planned members, the copied ones with the source's facts, the new ones with the planned
// bytes; and the properties read back as intended.
void verify(Source& src, const std::vector<Planned>& plan, const QByteArray& built, const QString& file,
            const Properties& expected);

// The members of a changed ODF package.
std::vector<Planned> odfPlan(Source& src, const Changes& changes);

// The members of a changed Office Open XML package: core.xml rewritten, or added with its
// relationship and content type.
std::vector<Planned> ooxmlPlan(Source& src, const Changes& changes);

} // namespace package
