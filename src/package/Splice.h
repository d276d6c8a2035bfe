#pragma once
// The package engine's ZIP writer. The output is the source's own bytes for every member that
// does not change (its local header, data and data descriptor copied as one range), new entries
// only for the parts that change, and the source's directory with only offsets (and the changed
// entries) new; the end records and the archive comment are the source's, their offsets mended.
// It writes only on a layout that the ZIP check has proven consistent (ZipCheck.h), so it knows
// no general ZIP: no member is ever decompressed or compressed again.
#include "package/Package.h"
#include "package/ZipCheck.h"

#include <QByteArray>
#include <QFile>

#include <optional>
#include <vector>

namespace package::splice {

// One member of the output, in the output's order.
struct Part {
    std::optional<size_t> from;     // the source member (index in the layout) copied as it lies
    QByteArray name, data;          // otherwise: a new entry with these bytes
    bool stored = false;            // the new entry uncompressed (ODF's mimetype), else deflated
    std::optional<size_t> replaces; // the source member whose place the new entry takes: its
                                    // attributes and comment are kept
};

// A stored member whose data does not match its CRC: copying it would pass on damage that no
// reader of the source could miss.
struct DamagedMember : Error {
    DamagedMember()
        : Error(Refusal::Damaged, QStringLiteral("The package is damaged: the data of a member does not match its checksum."))
    {
    }
};

// The output, whole, from the source's bytes. Throws DamagedMember, or Error(NotStored) when the
// output would need ZIP64 fields that the source does not have.
QByteArray spliced(const ZipLayout& layout, const QByteArray& source, const std::vector<Part>& parts);

// The output written to the file out, the source read from the file in (in blocks: memory does
// not grow with the package). Throws as spliced(), and Error(NotStored) for a failed write.
void splicedToFile(const ZipLayout& layout, int in, const std::vector<Part>& parts, int out);

// The bytes of a new entry as written (method 0 or 8), back: null when they do not inflate to
// size bytes with this CRC.
QByteArray entryData(const QByteArray& raw, quint16 method, quint64 size, quint32 crc);

// A member's data as it lies in its package (compressed): in bytes, the whole package, or where
// those are null in file, open on it; shorter than its compressed size where the package ends first.
QByteArray rawData(const ZipLayout::Member& m, const QByteArray& bytes, QFile& file);

} // namespace package::splice
