#include "package/Splice.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace package::splice {

namespace {

constexpr quint32 LocalSig = 0x04034b50, CentralSig = 0x02014b50;
constexpr quint64 Max32 = 0xffffffffu, Max16 = 0xffffu;
constexpr quint16 Zip64Extra = 0x0001;

quint64 get(const QByteArray& b, qsizetype at, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

void set(QByteArray& b, qsizetype at, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char((value >> (8 * i)) & 0xff);
}

void append(QByteArray& b, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((value >> (8 * i)) & 0xff));
}

[[noreturn]] void notStored(const QString& why)
{
    throw Error(Refusal::NotStored, QStringLiteral("The document could not be stored: %1.").arg(why));
}

[[noreturn]] void needsZip64()
{
    notStored(QStringLiteral("the changed package would need ZIP64 fields that the document does not have"));
}

quint32 crcOf(const char* data, quint64 length, quint32 crc = 0)
{
    // zlib takes at most 4 GB at a time.
    while (length > 0) {
        const uInt piece = uInt(std::min<quint64>(length, 1u << 30));
        crc = quint32(::crc32(crc, reinterpret_cast<const Bytef*>(data), piece));
        data += piece;
        length -= piece;
    }
    return crc;
}

// Raw deflate with a window no larger than the part: the few KB of a properties part then cost
// no more than their own size in tables (zlib's default sets up 256 KB for each).
QByteArray deflated(const QByteArray& data)
{
    int bits = 9;
    while (bits < 15 && (qsizetype(1) << bits) < data.size())
        ++bits;
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -bits, std::clamp(bits - 7, 1, 8), Z_DEFAULT_STRATEGY) != Z_OK)
        notStored(QStringLiteral("out of memory"));
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        notStored(QStringLiteral("a part could not be compressed"));
    return out;
}

// The clock time in the form of ZIP headers (local time, two-second steps, from 1980).
struct DosTime {
    quint16 time = 0, date = (1 << 5) | 1;
};
DosTime dosNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    DosTime d;
    if (::localtime_r(&now, &t) && t.tm_year >= 80 && t.tm_year < 80 + 128) {
        d.time = quint16((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
        d.date = quint16(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    }
    return d;
}

// A moved member's directory entry: the source's bytes with the new offset of its local header.
QByteArray movedEntry(const QByteArray& entry, quint64 offset)
{
    QByteArray moved = entry;
    if (get(entry, 42, 4) != Max32) {
        if (offset >= Max32)
            needsZip64();
        set(moved, 42, offset, 4);
        return moved;
    }
    // The offset is in the ZIP64 field, after the sizes that the header leaves to it.
    const qsizetype nameLength = qsizetype(get(entry, 28, 2)), extraLength = qsizetype(get(entry, 30, 2));
    qsizetype at = 46 + nameLength;
    const qsizetype end = at + extraLength;
    while (at + 4 <= end) {
        const quint64 id = get(entry, at, 2), length = get(entry, at + 2, 2);
        if (id == Zip64Extra) {
            const qsizetype field = at + 4 + (get(entry, 24, 4) == Max32 ? 8 : 0) + (get(entry, 20, 4) == Max32 ? 8 : 0);
            // The check has read the offset there.
            Q_ASSERT(field + 8 <= at + 4 + qsizetype(length));
            set(moved, field, offset, 8);
            return moved;
        }
        at += 4 + qsizetype(length);
    }
    needsZip64(); // not reached: the check has found the field
}

// A new entry: its local header and data, and its directory entry.
struct NewEntry {
    QByteArray local, central;
};

NewEntry newEntry(const ZipLayout& layout, const Part& part, quint64 offset, const DosTime& now)
{
    const QByteArray raw = part.stored ? part.data : deflated(part.data);
    const quint32 crc = crcOf(part.data.constData(), quint64(part.data.size()));
    const quint16 method = part.stored ? 0 : 8;
    if (quint64(part.data.size()) >= Max32 || quint64(raw.size()) >= Max32)
        needsZip64();
    const QByteArray* replaced = part.replaces ? &layout.members[*part.replaces].entry : nullptr;
    const bool ascii = std::all_of(part.name.cbegin(), part.name.cend(), [](char c) { return quint8(c) < 0x80; });
    // Only the flag that tells how the name reads is kept (no descriptor, no encryption).
    const quint16 flags = replaced ? quint16(get(*replaced, 8, 2) & 0x0800) : ascii ? 0 : 0x0800;
    const bool wideOffset = offset >= Max32;
    NewEntry e;
    const auto common = [&](QByteArray& h, quint64 version) {
        append(h, version, 2);
        append(h, flags, 2);
        append(h, method, 2);
        append(h, now.time, 2);
        append(h, now.date, 2);
        append(h, crc, 4);
        append(h, quint64(raw.size()), 4);
        append(h, quint64(part.data.size()), 4);
        append(h, quint64(part.name.size()), 2);
    };
    e.local.reserve(30 + part.name.size() + raw.size());
    append(e.local, LocalSig, 4);
    common(e.local, 20);
    append(e.local, 0, 2);
    e.local += part.name;
    e.local += raw;

    const QByteArray comment = replaced ? replaced->mid(46 + qsizetype(get(*replaced, 28, 2) + get(*replaced, 30, 2)))
                                        : QByteArray();
    append(e.central, CentralSig, 4);
    append(e.central, replaced ? get(*replaced, 4, 2) : 0x0314, 2); // made by: Unix, 2.0
    common(e.central, wideOffset ? 45 : 20);
    append(e.central, wideOffset ? 12 : 0, 2);
    append(e.central, quint64(comment.size()), 2);
    append(e.central, 0, 2);
    append(e.central, replaced ? get(*replaced, 36, 2) : 0, 2);
    append(e.central, replaced ? get(*replaced, 38, 4) : quint64(0100644) << 16, 4);
    append(e.central, wideOffset ? Max32 : offset, 4);
    e.central += part.name;
    if (wideOffset) {
        append(e.central, Zip64Extra, 2);
        append(e.central, 8, 2);
        append(e.central, offset, 8);
    }
    e.central += comment;
    return e;
}

// The end records with the new directory's place, size and count. A count or offset that the
// narrow record cannot hold goes to the ZIP64 record, which the narrow one then points to.
QByteArray endRecords(const ZipLayout& layout, quint64 count, quint64 directoryOffset, quint64 directorySize)
{
    const bool zip64 = !layout.zip64End.isEmpty();
    QByteArray tail = layout.zip64End + layout.end;
    const qsizetype end = layout.zip64End.size();
    const auto narrow = [&](qsizetype at, quint64 value, quint64 max, int bytes) {
        if (zip64 && get(tail, at, bytes) == max)
            return;
        if (value < max)
            set(tail, at, value, bytes);
        else if (zip64)
            set(tail, at, max, bytes);
        else
            needsZip64();
    };
    narrow(end + 8, count, Max16, 2);
    narrow(end + 10, count, Max16, 2);
    narrow(end + 12, directorySize, Max32, 4);
    narrow(end + 16, directoryOffset, Max32, 4);
    if (zip64) {
        set(tail, 24, count, 8);
        set(tail, 32, count, 8);
        set(tail, 40, directorySize, 8);
        set(tail, 48, directoryOffset, 8);
        // The locator, the last 20 bytes before the end record, points at the ZIP64 record.
        set(tail, end - 20 + 8, directoryOffset + directorySize, 8);
    }
    return tail;
}

// The output, part by part, into out: out.put(bytes) appends, out.copy(member) appends the
// member's bytes as they lie (checking a stored member's CRC), out.size() is what it holds.
template <class Out>
void write(const ZipLayout& layout, const std::vector<Part>& parts, Out& out)
{
    const DosTime now = dosNow();
    QByteArray directory;
    for (const Part& part : parts) {
        const quint64 offset = out.size();
        if (part.from) {
            const ZipLayout::Member& m = layout.members[*part.from];
            out.copy(m);
            directory += movedEntry(m.entry, offset);
        } else {
            const NewEntry e = newEntry(layout, part, offset, now);
            out.put(e.local);
            directory += e.central;
        }
    }
    const quint64 directoryOffset = out.size();
    out.put(directory);
    out.put(endRecords(layout, parts.size(), directoryOffset, quint64(directory.size())));
}

// A stored member's data must match its CRC; a compressed one's is left to its readers, as
// the source's own is.
bool storedDataDamaged(const ZipLayout::Member& m, const char* data)
{
    return m.method == 0 && crcOf(data, m.compressedSize) != m.crc;
}

class MemoryOut {
public:
    MemoryOut(const QByteArray& source, qsizetype reserve) : source_(source) { out_.reserve(reserve); }
    quint64 size() const { return quint64(out_.size()); }
    void put(const QByteArray& bytes) { out_ += bytes; }
    void copy(const ZipLayout::Member& m)
    {
        if (storedDataDamaged(m, source_.constData() + m.dataOffset))
            throw DamagedMember();
        out_.append(source_.constData() + m.offset, qsizetype(m.end - m.offset));
    }
    QByteArray take() { return std::move(out_); }

private:
    const QByteArray& source_;
    QByteArray out_;
};

class FileOut {
public:
    FileOut(int in, int out) : in_(in), out_(out) { buffer_.reserve(Block); }
    ~FileOut() = default;
    quint64 size() const { return written_ + quint64(buffer_.size()); }
    void put(const QByteArray& bytes)
    {
        buffer_ += bytes;
        if (buffer_.size() >= Block)
            flush();
    }
    void copy(const ZipLayout::Member& m)
    {
        quint32 crc = 0;
        const quint64 dataEnd = m.dataOffset + m.compressedSize;
        for (quint64 at = m.offset; at < m.end;) {
            if (buffer_.size() >= Block)
                flush();
            const qsizetype room = Block - buffer_.size();
            const size_t want = size_t(std::min<quint64>(quint64(room), m.end - at));
            const qsizetype start = buffer_.size();
            buffer_.resize(start + qsizetype(want));
            const ssize_t n = ::pread(in_, buffer_.data() + start, want, off_t(at));
            if (n < 0 && errno == EINTR) {
                buffer_.truncate(start);
                continue;
            }
            if (n <= 0)
                notStored(n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("the document grew shorter"));
            buffer_.truncate(start + n);
            // The part of what was read that is the member's data.
            const quint64 from = std::max(at, m.dataOffset), to = std::min(at + quint64(n), dataEnd);
            if (m.method == 0 && from < to)
                crc = crcOf(buffer_.constData() + start + (from - at), to - from, crc);
            at += quint64(n);
        }
        if (m.method == 0 && crc != m.crc)
            throw DamagedMember();
    }
    void flush()
    {
        for (qsizetype done = 0; done < buffer_.size();) {
            const ssize_t n = ::write(out_, buffer_.constData() + done, size_t(buffer_.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                notStored(QString::fromLocal8Bit(std::strerror(errno)));
            done += n;
        }
        written_ += quint64(buffer_.size());
        buffer_.clear();
    }

private:
    static constexpr qsizetype Block = qsizetype(1) << 20;
    int in_, out_;
    QByteArray buffer_;
    quint64 written_ = 0;
};

} // namespace

QByteArray spliced(const ZipLayout& layout, const QByteArray& source, const std::vector<Part>& parts)
{
    qsizetype extra = 0;
    for (const Part& p : parts)
        extra += p.data.size() + p.name.size() + 200;
    MemoryOut out(source, source.size() + extra);
    write(layout, parts, out);
    return out.take();
}

void splicedToFile(const ZipLayout& layout, int in, const std::vector<Part>& parts, int out)
{
    FileOut file(in, out);
    write(layout, parts, file);
    file.flush();
}

QByteArray rawData(const ZipLayout::Member& m, const QByteArray& bytes, QFile& file)
{
    // A copy: the data a stored member is read as must outlive the package's bytes.
    if (!bytes.isNull())
        return bytes.mid(qsizetype(m.dataOffset), qsizetype(m.compressedSize));
    return file.seek(qint64(m.dataOffset)) ? file.read(qint64(m.compressedSize)) : QByteArray();
}

QByteArray entryData(const QByteArray& raw, quint16 method, quint64 size, quint32 crc)
{
    QByteArray data;
    if (method == 0) {
        data = raw;
    } else if (method == 8 && size < Max32) {
        data = QByteArray(qsizetype(size), Qt::Uninitialized);
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK)
            return {};
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
        z.avail_in = uInt(raw.size());
        z.next_out = reinterpret_cast<Bytef*>(data.data());
        z.avail_out = uInt(data.size());
        const int result = inflate(&z, Z_FINISH);
        const bool whole = result == Z_STREAM_END && z.total_out == size && z.avail_in == 0;
        inflateEnd(&z);
        if (!whole)
            return {};
    }
    if (quint64(data.size()) != size || crcOf(data.constData(), quint64(data.size())) != crc)
        return {};
    return data;
}

} // namespace package::splice
