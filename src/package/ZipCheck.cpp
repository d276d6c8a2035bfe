#include "package/ZipCheck.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace package {

namespace {

constexpr quint32 LocalSig = 0x04034b50, CentralSig = 0x02014b50, Zip64EndSig = 0x06064b50,
                  Zip64LocatorSig = 0x07064b50, DescriptorSig = 0x08074b50;
constexpr quint32 Max32 = 0xffffffffu;
constexpr quint16 Max16 = 0xffffu;
constexpr quint16 Zip64Extra = 0x0001, UnicodePathExtra = 0x7075;
// Flags that change how a reader reads the member: encryption, data descriptor, UTF-8 name.
constexpr quint16 MeaningfulFlags = 0x0001 | 0x0008 | 0x0800;

// What disagrees; thrown inside this file only.
struct Disagreement {
    QString what;
};

[[noreturn]] void disagree(const QString& what) { throw Disagreement{what}; }

// No end record at all: no ZIP file, nothing for readers to disagree on.
struct NoZip {};

QString shown(const QByteArray& name)
{
    QString text = QString::fromUtf8(name.left(100));
    for (QChar& c : text)
        if (c.unicode() < 0x20)
            c = QChar(0xfffd);
    return QLatin1Char('"') + text + QLatin1Char('"');
}

quint64 le(const QByteArray& b, qsizetype at, int bytes)
{
    if (at < 0 || at + bytes > b.size())
        disagree(QStringLiteral("a header is cut short"));
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}
quint16 u16(const QByteArray& b, qsizetype at) { return quint16(le(b, at, 2)); }
quint32 u32(const QByteArray& b, qsizetype at) { return quint32(le(b, at, 4)); }
quint64 u64(const QByteArray& b, qsizetype at) { return le(b, at, 8); }

// The package's bytes: read from its file as the headers are needed, or all in memory already.
class File {
public:
    explicit File(const QString& path) : f_(path) {}
    explicit File(const QByteArray& data) : data_(data), inMemory_(true) {}
    bool open() { return inMemory_ || f_.open(QIODevice::ReadOnly); }
    quint64 size() const { return inMemory_ ? quint64(data_.size()) : quint64(f_.size()); }
    // Exactly length bytes at offset; fewer means the headers point past the end. what() names
    // them, made only when it is needed.
    template <class What>
    QByteArray read(quint64 offset, quint64 length, What what)
    {
        if (offset > size() || length > size() - offset || (!inMemory_ && !f_.seek(qint64(offset))))
            disagree(QStringLiteral("%1 lies beyond the end of the file").arg(what()));
        // A piece of the bytes in memory shares them; nothing is copied.
        QByteArray b = inMemory_ ? QByteArray::fromRawData(data_.constData() + offset, qsizetype(length)) : f_.read(qint64(length));
        if (quint64(b.size()) != length)
            disagree(QStringLiteral("%1 cannot be read").arg(what()));
        return b;
    }
    QByteArray read(quint64 offset, quint64 length, const QString& what)
    {
        return read(offset, length, [&] { return what; });
    }

private:
    QFile f_;
    QByteArray data_;
    bool inMemory_ = false;
};

struct Extras {
    std::vector<quint64> zip64; // the values of the ZIP64 field, in order
    bool hasZip64 = false;
    std::optional<QByteArray> unicodePath;
};

Extras parseExtras(const QByteArray& block, const QByteArray& name, const QString& where)
{
    const auto malformed = [&] { disagree(QStringLiteral("%1 of %2 has malformed extra fields").arg(where, shown(name))); };
    Extras e;
    qsizetype at = 0;
    while (at < block.size()) {
        if (at + 4 > block.size())
            malformed();
        const quint16 id = u16(block, at), length = u16(block, at + 2);
        at += 4;
        if (at + length > block.size())
            malformed();
        const QByteArray data = block.mid(at, length);
        at += length;
        if (id == Zip64Extra) {
            if (e.hasZip64 || length % 8 > 4)
                malformed();
            e.hasZip64 = true;
            for (qsizetype i = 0; i + 8 <= data.size(); i += 8)
                e.zip64.push_back(u64(data, i));
        } else if (id == UnicodePathExtra) {
            if (e.unicodePath || data.size() < 5)
                malformed();
            e.unicodePath = data.mid(5);
        }
    }
    // Readers that honour a Unicode Path field take it for the name; the others do not.
    if (e.unicodePath && *e.unicodePath != name)
        disagree(QStringLiteral("the member %1 carries a second name, %2, that some programs read instead")
                     .arg(shown(name), shown(*e.unicodePath)));
    return e;
}

// A ZIP64 field's values stand in for the header's maximal ones, in the order of the format.
struct Sizes {
    quint64 uncompressed, compressed, offset;
};
Sizes widened(Sizes s, bool offsetToo, const Extras& e, const QByteArray& name, const QString& where)
{
    size_t next = 0;
    auto take = [&](quint64& v) {
        if (v != Max32)
            return;
        if (next >= e.zip64.size())
            disagree(QStringLiteral("%1 of %2 lacks its ZIP64 sizes").arg(where, shown(name)));
        v = e.zip64[next++];
    };
    take(s.uncompressed);
    take(s.compressed);
    if (offsetToo)
        take(s.offset);
    return s;
}

// Names that readers could turn into different paths (or none).
bool plainName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains('\0'))
        return false;
    const QList<QByteArray> parts = name.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if ((parts[i].isEmpty() && !last) || parts[i] == "." || parts[i] == "..")
            return false;
    }
    return true;
}

// A name that is a file's and a folder's at once ("meta.xml" and "meta.xml/", or "a" and "a/b"),
// or a folder named as a part that readers look for ("meta.xml/" alone): one reader takes the
// part, another the folder, and a change adds a second "meta.xml" that the office ignores.
void refuseFoldersNamedAsFiles(const QSet<QByteArray>& names)
{
    static const QSet<QByteArray> parts{"mimetype", "meta.xml", "content.xml", "styles.xml", "settings.xml",
                                         "META-INF/manifest.xml", "META-INF/documentsignatures.xml",
                                         "[Content_Types].xml", "_rels/.rels", "docProps/core.xml"};
    for (const QByteArray& name : names) {
        if (name.endsWith('/') && parts.contains(name.chopped(1)))
            disagree(QStringLiteral("the folder %1 is named as its part %2").arg(shown(name), shown(name.chopped(1))));
        for (qsizetype slash = name.indexOf('/'); slash > 0 && slash + 1 <= name.size(); slash = name.indexOf('/', slash + 1))
            if (names.contains(name.left(slash)))
                disagree(QStringLiteral("%1 is the name of a member and of a folder").arg(shown(name.left(slash))));
    }
}

struct Entry {
    QByteArray name;
    quint16 flags, method;
    quint32 crc;
    Sizes sizes;
    quint64 dataStart = 0;
    quint64 end = 0;    // of its local header, data and descriptor
    quint64 altEnd = 0; // the end with a descriptor of the other width, when both read alike
    qsizetype entryAt = 0, entryLength = 0; // its directory entry's bytes
    size_t index = 0;   // in the directory
};

struct End {
    quint64 position;   // of the end record
    quint64 directoryEnd; // where the directory must end (the ZIP64 record or the end record)
    quint64 count, directorySize, directoryOffset;
};

// An end record at e of a file that ends at size: whether readers that scan for one could take it.
bool plausibleEnd(const QByteArray& tail, qsizetype e, quint64 tailStart, quint64 size)
{
    const quint64 at = tailStart + quint64(e);
    const quint64 comment = u16(tail, e + 20);
    const quint64 cdSize = u32(tail, e + 12), cdOffset = u32(tail, e + 16);
    return at + 22 + comment == size || cdOffset + cdSize == at || cdSize == Max32 || cdOffset == Max32;
}

// The last place at or before from where an end record's signature starts; -1 when none. The
// whole tail of the file is searched, so the search goes by the C library's fast byte search.
qsizetype lastEndSignature(const QByteArray& b, qsizetype from)
{
    static constexpr char Signature[] = {'P', 'K', 5, 6};
    const char* data = b.constData();
    for (qsizetype i = std::min(from, b.size() - 4); i >= 0; --i) {
        const void* p = ::memrchr(data, Signature[0], size_t(i) + 1);
        if (!p)
            return -1;
        i = static_cast<const char*>(p) - data;
        if (std::memcmp(data + i, Signature, sizeof Signature) == 0)
            return i;
    }
    return -1;
}

End findEnd(File& f)
{
    const quint64 size = f.size();
    if (size < 22)
        throw NoZip();
    const quint64 tailLength = std::min<quint64>(size, 22 + 0xffff + 20);
    const quint64 tailStart = size - tailLength;
    const QByteArray tail = f.read(tailStart, tailLength, QStringLiteral("its end record"));
    const qsizetype e = lastEndSignature(tail, tail.size() - 22);
    if (e < 0)
        throw NoZip();
    End end{tailStart + quint64(e), 0, 0, 0, 0};
    if (end.position + 22 + u16(tail, e + 20) != size)
        disagree(QStringLiteral("bytes follow its end record"));
    for (qsizetype i = lastEndSignature(tail, e - 1); i >= 0; i = lastEndSignature(tail, i - 1))
        if (i + 22 <= tail.size() && plausibleEnd(tail, i, tailStart, size))
            disagree(QStringLiteral("it has more than one end record"));
    const quint16 disk = u16(tail, e + 4), directoryDisk = u16(tail, e + 6);
    const quint64 onDisk = u16(tail, e + 8), total = u16(tail, e + 10);
    const quint64 cdSize = u32(tail, e + 12), cdOffset = u32(tail, e + 16);
    end.directoryEnd = end.position;
    end.count = total;
    end.directorySize = cdSize;
    end.directoryOffset = cdOffset;
    if (end.position >= 20) {
        const QByteArray locator = f.read(end.position - 20, 20, QStringLiteral("its ZIP64 locator"));
        if (u32(locator, 0) == Zip64LocatorSig) {
            if (u32(locator, 4) != 0 || u32(locator, 16) > 1)
                disagree(QStringLiteral("it spans several disks"));
            const quint64 z = u64(locator, 8);
            const QByteArray record = f.read(z, 56, QStringLiteral("its ZIP64 end record"));
            if (u32(record, 0) != Zip64EndSig)
                disagree(QStringLiteral("its ZIP64 end record is missing"));
            if (z + 12 + u64(record, 4) != end.position - 20)
                disagree(QStringLiteral("bytes lie between its end records"));
            if (u32(record, 16) != 0 || u32(record, 20) != 0)
                disagree(QStringLiteral("it spans several disks"));
            const quint64 onDisk64 = u64(record, 24), total64 = u64(record, 32);
            const quint64 cdSize64 = u64(record, 40), cdOffset64 = u64(record, 48);
            // Readers take one record or the other; both must say the same.
            auto same = [](quint64 narrow, quint64 wide, quint64 max) { return narrow == max || narrow == wide; };
            if (!same(onDisk, onDisk64, Max16) || !same(total, total64, Max16) || !same(cdSize, cdSize64, Max32) ||
                !same(cdOffset, cdOffset64, Max32) || onDisk64 != total64)
                disagree(QStringLiteral("its two end records disagree"));
            end = {end.position, z, total64, cdSize64, cdOffset64};
            return end;
        }
    }
    if (disk != 0 || directoryDisk != 0 || onDisk != total)
        disagree(QStringLiteral("it spans several disks"));
    return end;
}

std::vector<Entry> readDirectory(File& f, const End& end)
{
    if (end.directoryOffset > end.directoryEnd || end.directoryEnd - end.directoryOffset != end.directorySize)
        disagree(QStringLiteral("its directory is not where its end record says, since bytes were added before "
                                "or inside it"));
    const QByteArray cd = f.read(end.directoryOffset, end.directorySize, QStringLiteral("its directory"));
    std::vector<Entry> entries;
    QSet<QByteArray> names;
    qsizetype at = 0;
    while (at < cd.size()) {
        if (u32(cd, at) != CentralSig)
            disagree(QStringLiteral("its directory holds bytes that are no member's entry"));
        Entry m;
        m.flags = u16(cd, at + 8);
        m.method = u16(cd, at + 10);
        m.crc = u32(cd, at + 16);
        const quint64 nameLength = u16(cd, at + 28), extraLength = u16(cd, at + 30), commentLength = u16(cd, at + 32);
        const quint16 disk = u16(cd, at + 34);
        m.sizes = {u32(cd, at + 24), u32(cd, at + 20), u32(cd, at + 42)};
        if (at + 46 + qsizetype(nameLength + extraLength + commentLength) > cd.size())
            disagree(QStringLiteral("its directory is cut short"));
        m.name = cd.mid(at + 46, qsizetype(nameLength));
        m.entryAt = at;
        m.entryLength = 46 + qsizetype(nameLength + extraLength + commentLength);
        m.index = entries.size();
        const Extras extras = parseExtras(cd.mid(at + 46 + qsizetype(nameLength), qsizetype(extraLength)), m.name,
                                          QStringLiteral("the directory entry"));
        m.sizes = widened(m.sizes, true, extras, m.name, QStringLiteral("the directory entry"));
        if (disk != 0 && disk != Max16)
            disagree(QStringLiteral("it spans several disks"));
        if (!plainName(m.name))
            disagree(QStringLiteral("the member name %1 is not a plain path").arg(shown(m.name)));
        if (names.contains(m.name))
            disagree(QStringLiteral("two members are named %1").arg(shown(m.name)));
        names.insert(m.name);
        entries.push_back(std::move(m));
        at += 46 + qsizetype(nameLength + extraLength + commentLength);
    }
    if (quint64(entries.size()) != end.count)
        disagree(QStringLiteral("its directory does not hold as many members as its end record says"));
    refuseFoldersNamedAsFiles(names);
    return entries;
}

// Reads the member's local header (and data descriptor) and sets where the member ends.
void checkLocal(File& f, Entry& m)
{
    const QString where = QStringLiteral("the local header");
    const auto header = [&] { return QStringLiteral("the local header of %1").arg(shown(m.name)); };
    const QByteArray h = f.read(m.sizes.offset, 30, header);
    if (u32(h, 0) != LocalSig)
        disagree(QStringLiteral("the member %1 has no local header where its directory entry says").arg(shown(m.name)));
    const quint16 flags = u16(h, 6), method = u16(h, 8);
    const quint32 crc = u32(h, 14);
    const quint64 nameLength = u16(h, 26), extraLength = u16(h, 28);
    const QByteArray rest = f.read(m.sizes.offset + 30, nameLength + extraLength, header);
    const QByteArray name = rest.left(qsizetype(nameLength));
    if (name != m.name)
        disagree(QStringLiteral("the member %1 is named %2 in its local header").arg(shown(m.name), shown(name)));
    const Extras extras = parseExtras(rest.mid(qsizetype(nameLength)), m.name, where);
    Sizes local{u32(h, 22), u32(h, 18), 0};
    if (local.uncompressed == Max32 || local.compressed == Max32) {
        // A local ZIP64 field holds both sizes.
        if (extras.zip64.size() < 2)
            disagree(QStringLiteral("the local header of %1 lacks its ZIP64 sizes").arg(shown(m.name)));
        local = {extras.zip64[0], extras.zip64[1], 0};
    }
    const auto differs = [&](const QString& what) {
        disagree(QStringLiteral("the local header of %1 gives another %2 than its directory entry")
                     .arg(shown(m.name), what));
    };
    // The UTF-8 flag changes only how a name with bytes beyond ASCII reads.
    const bool ascii = std::all_of(m.name.cbegin(), m.name.cend(), [](char c) { return quint8(c) < 0x80; });
    const quint16 meaningful = ascii ? quint16(MeaningfulFlags & ~0x0800) : MeaningfulFlags;
    if ((flags & meaningful) != (m.flags & meaningful))
        differs(QStringLiteral("kind of entry"));
    if (method != m.method)
        differs(QStringLiteral("compression method"));
    const bool descriptor = flags & 0x0008;
    // With a data descriptor the local header may leave CRC and sizes at zero.
    const auto check = [&](quint64 value, quint64 expected, const QString& what) {
        if (value != expected && !(descriptor && value == 0))
            differs(what);
    };
    check(crc, m.crc, QStringLiteral("CRC"));
    check(local.compressed, m.sizes.compressed, QStringLiteral("size"));
    check(local.uncompressed, m.sizes.uncompressed, QStringLiteral("size"));
    const quint64 dataStart = m.sizes.offset + 30 + nameLength + extraLength;
    if (m.sizes.compressed > f.size() || dataStart > f.size() - m.sizes.compressed)
        disagree(QStringLiteral("the data of %1 lies beyond the end of the file").arg(shown(m.name)));
    m.dataStart = dataStart;
    m.end = dataStart + m.sizes.compressed;
    if (!descriptor)
        return;
    // A descriptor: optional signature, CRC, then both sizes in 4 or 8 bytes each.
    const quint64 available = std::min<quint64>(24, f.size() - m.end);
    const QByteArray d = f.read(m.end, available, [&] { return QStringLiteral("the data descriptor of %1").arg(shown(m.name)); });
    const qsizetype skip = d.size() >= 4 && u32(d, 0) == DescriptorSig ? 4 : 0;
    const auto matches = [&](int width) {
        if (d.size() < skip + 4 + 2 * width)
            return false;
        return le(d, skip, 4) == m.crc && le(d, skip + 4, width) == m.sizes.compressed &&
               le(d, skip + 4 + width, width) == m.sizes.uncompressed;
    };
    // Writers differ on when the sizes take 8 bytes; either reads the same.
    const quint64 data = m.end;
    if (matches(4))
        m.end = data + quint64(skip) + 12;
    if (matches(8))
        (m.end == data ? m.end : m.altEnd) = data + quint64(skip) + 20;
    if (m.end == data)
        disagree(QStringLiteral("the data descriptor of %1 disagrees with its directory entry").arg(shown(m.name)));
}

// The layout of a package whose routes agree, its entries in the order of their offsets.
void describe(File& f, const End& end, const std::vector<Entry>& entries, ZipLayout& layout)
{
    const QByteArray directory = f.read(end.directoryOffset, end.directorySize, QStringLiteral("its directory"));
    layout.zip = true;
    layout.directoryOffset = end.directoryOffset;
    layout.members.assign(entries.size(), {});
    for (const Entry& e : entries) {
        ZipLayout::Member& m = layout.members[e.index];
        m.name = e.name;
        m.offset = e.sizes.offset;
        m.dataOffset = e.dataStart;
        m.end = e.end;
        m.compressedSize = e.sizes.compressed;
        m.size = e.sizes.uncompressed;
        m.crc = e.crc;
        m.method = e.method;
        m.flags = e.flags;
        // A copy: the directory's bytes may be the caller's, or gone with this reader.
        m.entry = QByteArray(directory.constData() + e.entryAt, e.entryLength);
    }
    const quint64 size = f.size();
    layout.end = QByteArray(f.read(end.position, size - end.position, QStringLiteral("its end record")));
    layout.end.detach();
    if (end.directoryEnd != end.position) {
        layout.zip64End = f.read(end.directoryEnd, end.position - end.directoryEnd, QStringLiteral("its ZIP64 end record"));
        layout.zip64End.detach();
    }
}

QString disagreementIn(File& f, ZipLayout* layout = nullptr)
{
    // An empty file has no members to disagree on (it is no package at all).
    if (!f.open() || f.size() == 0)
        return {};
    try {
        const End end = findEnd(f);
        std::vector<Entry> entries = readDirectory(f, end);
        for (Entry& m : entries)
            checkLocal(f, m);
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.sizes.offset < b.sizes.offset; });
        // The members, then the directory, fill the file from its first byte without gaps: a
        // gap could hide a member that readers going by local headers find and the others not.
        quint64 expected = 0, alternative = 0;
        Entry* previous = nullptr;
        for (Entry& m : entries) {
            // A descriptor that reads alike in both widths ends where the next member begins.
            if (m.sizes.offset == alternative && alternative != 0)
                expected = previous->end = alternative;
            if (m.sizes.offset < expected)
                disagree(QStringLiteral("the members %1 and %2 overlap").arg(shown(previous->name), shown(m.name)));
            if (m.sizes.offset > expected)
                disagree(previous ? QStringLiteral("bytes between the members %1 and %2 belong to no member")
                                        .arg(shown(previous->name), shown(m.name))
                                  : QStringLiteral("it holds data before its first member"));
            expected = m.end;
            alternative = m.altEnd;
            previous = &m;
        }
        if (end.directoryOffset == alternative && alternative != 0)
            expected = previous->end = alternative;
        if (end.directoryOffset < expected)
            disagree(QStringLiteral("the member %1 overlaps its directory").arg(shown(previous->name)));
        if (end.directoryOffset > expected)
            disagree(previous ? QStringLiteral("bytes after its last member belong to no member")
                              : QStringLiteral("it holds data before its directory"));
        if (layout)
            describe(f, end, entries, *layout);
    } catch (const Disagreement& d) {
        return d.what;
    } catch (const NoZip&) {
    }
    return {};
}

} // namespace

QString zipLayout(const QString& path, ZipLayout& layout)
{
    File f(path);
    return disagreementIn(f, &layout);
}

QString zipLayout(const QByteArray& data, ZipLayout& layout)
{
    File f(data);
    return disagreementIn(f, &layout);
}

QString zipDisagreement(const QString& path)
{
    File f(path);
    return disagreementIn(f);
}

QString zipDisagreement(const QByteArray& data)
{
    File f(data);
    return disagreementIn(f);
}

} // namespace package
