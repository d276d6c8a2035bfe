/*
 * Parses a compound file's header, allocation tables, directory and small-stream container into
 * File. As it goes, it checks that every sector has one holder, that every chain stays inside the
 * file and that each storage's tree is acyclic and in name order; any breach throws Damaged.
 * Streams are served as views into the held bytes through pieces, stream and sameStream.
 * withRootStream builds a new file from copies of those tables: it frees the named root stream's
 * sectors, places the new bytes in small or regular sectors, and writes back the entry, tables and
 * header. secondReaderDisagreement loads libgsf at run time and compares its reading with File's,
 * entry by entry.
 */
#include "package/CompoundFile.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include <QHash>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <type_traits>

namespace package::compound {

namespace {

// The reserved sector numbers: sectors of the DIFAT, sectors of the allocation table, the end of a
// chain, and a free sector.
constexpr quint32 DifSect = 0xFFFFFFFCu, FatSect = 0xFFFFFFFDu, EndOfChain = 0xFFFFFFFEu, FreeSect = 0xFFFFFFFFu;
// 109 allocation sector numbers fit in the header, each directory entry is 128 bytes, small
// sectors are 64 bytes, and streams shorter than 4096 bytes live in small sectors.
constexpr quint32 HeaderDifat = 109, EntrySize = 128, MiniSize = 64, Cutoff = 4096;
// Who holds a sector besides a stream (whose holder is its entry's number).
enum Holder : qint64 { Free = -1, DifatHolder = -2, FatHolder = -3, DirectoryHolder = -4, MiniFatHolder = -5, MiniStreamHolder = -6, Kept = -7 };

// Writes v little-endian, as every field of the format is stored.
void put32(QByteArray& d, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = char((v >> (8 * i)) & 0xFF);
}

[[noreturn]] void damaged(const QString& why)
{
    throw Error(Refusal::Damaged, QStringLiteral("The compound file is damaged: %1.").arg(why));
}

[[noreturn]] void notStored(const QString& why)
{
    throw Error(Refusal::NotStored, QStringLiteral("The document could not be stored: %1.").arg(why));
}

QString holderName(qint64 holder, const std::vector<Entry>& entries)
{
    switch (holder) {
    case DifatHolder:
        return QStringLiteral("the table of allocation sectors");
    case FatHolder:
        return QStringLiteral("the allocation table");
    case DirectoryHolder:
        return QStringLiteral("the directory");
    case MiniFatHolder:
        return QStringLiteral("the small-stream allocation table");
    case MiniStreamHolder:
        return QStringLiteral("the small-stream container");
    default:
        return holder >= 0 && size_t(holder) < entries.size()
                   ? QStringLiteral("the stream \"%1\"").arg(shownName(entries[size_t(holder)].name))
                   : QStringLiteral("a stream");
    }
}

// The format's order of names: shorter first, then by upper case, one UTF-16 unit at a time.
int compareNames(const QString& a, const QString& b)
{
    // Length decides first: "Zz" sorts before "Aaa". Case is ignored unit by unit, so "abc" and
    // "ABC" compare equal, which the tree check treats as the same name twice.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].toUpper().unicode(), y = b[i].toUpper().unicode();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Rounds up: 4097 bytes in 512-byte sectors need (4097 + 511) / 512 = 9 sectors.
quint64 unitsFor(quint64 size, quint32 unit) { return (size + unit - 1) / unit; }

} // namespace

QString shownName(const QString& name)
{
    QString shown;
    // Only the first 64 characters are kept, and control characters become a backslash and three
    // octal digits, so a name beginning with character 5 shows as "\005…".
    for (const QChar c : name.left(64))
        shown += c.unicode() < 0x20 ? QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QLatin1Char('0')) : QString(c);
    return shown;
}

bool isCompoundFile(const QByteArray& head) { return head.startsWith(QByteArray(Signature, 8)); }

std::vector<quint32> File::chain(quint32 start, const std::vector<quint32>& table, quint32 limit, const QString& what) const
{
    std::vector<quint32> out;
    // Follows table from start until EndOfChain. A number at or beyond limit, including FreeSect,
    // is damage. More links than limit can only come from a loop, since distinct sectors number
    // fewer than limit.
    for (quint32 s = start; s != EndOfChain; s = table[s]) {
        if (s >= limit || s >= table.size())
            damaged(QStringLiteral("the sectors of %1 point outside the file").arg(what));
        if (out.size() >= limit)
            damaged(QStringLiteral("the sectors of %1 loop").arg(what));
        out.push_back(s);
    }
    return out;
}

File::File(QByteArray data) : data_(std::move(data))
{
    // Anything shorter than the 512-byte header, or not starting with the signature, is refused
    // before any field is read.
    if (data_.size() < 512 || !isCompoundFile(data_))
        damaged(QStringLiteral("it is shorter than its header"));
    // Offset 26 holds the major version, 28 the byte order mark and 30 the sector shift. Only
    // version 3 with 512-byte sectors and version 4 with 4096-byte sectors are accepted.
    const quint16 major = u16(data_, 26), shift = u16(data_, 30);
    if (u16(data_, 28) != 0xFFFE)
        damaged(QStringLiteral("its header names an unknown byte order"));
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
        damaged(QStringLiteral("its header names an unknown version or sector size"));
    // A small-sector shift of 6 (64 bytes) and a cutoff of 4096 are the only layout the rest of
    // this code handles.
    if (u16(data_, 32) != 6 || u32(data_, 56) != Cutoff)
        damaged(QStringLiteral("its header names an unknown small-stream layout"));
    sectorSize_ = 1u << shift;
    // The header takes the first sector-sized slot, so sector n starts at (n + 1) × sectorSize,
    // and at least one sector must follow.
    if (quint64(data_.size()) < quint64(sectorSize_) * 2)
        damaged(QStringLiteral("the file ends before its first sector"));
    // Only whole sectors after the header count; trailing bytes are not a sector. For example,
    // 5000 bytes in 512-byte sectors give (5000 − 512) / 512 = 8 sectors.
    sectors_ = quint32(std::min<quint64>((quint64(data_.size()) - sectorSize_) / sectorSize_, MaxSectors));
    const quint32 perSector = sectorSize_ / 4;
    owner_.assign(sectors_, Free);
    // Each sector has one holder. Claiming it again for the same holder means its chain loops, and
    // claiming it for another means two structures overlap. The range check also guards every
    // later read at sectorAt.
    const auto claim = [&](quint32 sector, qint64 who, const QString& what) {
        if (sector >= sectors_)
            damaged(QStringLiteral("the sectors of %1 point outside the file").arg(what));
        if (owner_[sector] == who)
            damaged(QStringLiteral("the sectors of %1 loop").arg(what));
        if (owner_[sector] != Free)
            damaged(QStringLiteral("%1 and %2 share a sector").arg(what, holderName(owner_[sector], entries_)));
        owner_[sector] = who;
    };
    const auto sectorAt = [&](quint32 sector) { return qsizetype(sector + 1) * sectorSize_; };

    // The allocation table's sectors: 109 in the header, the rest in a chain of their own.
    const quint32 fatCount = u32(data_, 44), difatCount = u32(data_, 72);
    const QString fatWhat = QStringLiteral("the allocation table");
    // A table larger than the file cannot be real, and the bound keeps the later reserve and reads
    // in range.
    if (fatCount > sectors_)
        damaged(QStringLiteral("its allocation table is larger than the file"));
    for (quint32 i = 0; i < HeaderDifat; ++i) {
        // Numbers beyond the count are not taken and not checked.
        const quint32 s = u32(data_, 76 + 4 * i);
        // Readers go by the count: what lies beyond it is read by none.
        if (i < fatCount)
            fatSectors_.push_back(s);
    }
    // Each DIFAT sector holds perSector − 1 allocation sector numbers and, in its last slot, the
    // next DIFAT sector: 127 numbers plus the link with 512-byte sectors.
    quint32 next = u32(data_, 68);
    for (quint32 k = 0; k < difatCount; ++k) {
        // The claim comes before the read, so a sector outside the file or a looping DIFAT chain
        // fails here instead of reading past the data.
        claim(next, DifatHolder, QStringLiteral("the table of allocation sectors"));
        difatSectors_.push_back(next);
        for (quint32 i = 0; i + 1 < perSector; ++i) {
            const quint32 s = u32(data_, sectorAt(next) + 4 * i);
            if (fatSectors_.size() < fatCount)
                fatSectors_.push_back(s);
        }
        next = u32(data_, sectorAt(next) + 4 * (perSector - 1));
    }
    if (fatSectors_.size() < fatCount)
        damaged(QStringLiteral("its table of allocation sectors disagrees with its count"));
    // Every allocation sector is claimed, and so range-checked, before its contents are read
    // below.
    for (const quint32 s : fatSectors_)
        claim(s, FatHolder, fatWhat);
    // fat_ may hold more entries than the file has sectors; chain checks against both sizes.
    fat_.reserve(size_t(fatCount) * perSector);
    for (const quint32 s : fatSectors_)
        for (quint32 i = 0; i < perSector; ++i)
            fat_.push_back(u32(data_, sectorAt(s) + 4 * i));

    // The directory.
    const QString directoryWhat = QStringLiteral("the directory");
    // The directory chain starts at the sector named at offset 48.
    directorySectors_ = chain(u32(data_, 48), fat_, sectors_, directoryWhat);
    if (directorySectors_.empty())
        damaged(QStringLiteral("it has no directory"));
    for (const quint32 s : directorySectors_)
        claim(s, DirectoryHolder, directoryWhat);
    // This gives 4 entries per 512-byte sector and 32 per 4096-byte sector. Entry i lies in
    // directory sector i / perDirectorySector.
    const quint32 perDirectorySector = sectorSize_ / EntrySize;
    entries_.resize(directorySectors_.size() * perDirectorySector);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const qsizetype at = sectorAt(directorySectors_[i / perDirectorySector]) + qsizetype(i % perDirectorySector) * EntrySize;
        Entry& e = entries_[i];
        e.offset = quint64(at);
        e.type = quint8(data_[at + 66]);
        // An unused entry keeps its defaults, reached stays false, and it is never walked or
        // checked again.
        if (e.type == 0)
            continue;
        const quint16 length = u16(data_, at + 64);
        // The length is in bytes and includes a terminating zero unit, so it is even and at most
        // 64. For example, "Workbook" has length 18.
        if (length < 2 || length > 64 || length % 2 != 0 || u16(data_, at + length - 2) != 0)
            damaged(QStringLiteral("an entry of its directory has a malformed name"));
        e.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(data_.constData() + at), length / 2 - 1);
        e.left = u32(data_, at + 68);
        e.right = u32(data_, at + 72);
        e.child = u32(data_, at + 76);
        e.start = u32(data_, at + 116);
        // A version 3 file is read by its low 32 bits of size only.
        e.size = major == 3 ? u32(data_, at + 120) : (quint64(u32(data_, at + 124)) << 32 | u32(data_, at + 120));
    }
    if (entries_[0].type != 5)
        damaged(QStringLiteral("its directory does not begin with the root storage"));
    if (entries_[0].left != NoStream || entries_[0].right != NoStream)
        damaged(QStringLiteral("its root storage has siblings"));

    // The tree of each storage: every entry reached once, names in the format's order (so
    // that readers that search the tree and readers that walk it find the same entries).
    struct Visit {
        quint32 id, parent;
        const QString *low, *high;
    };
    // An iterative walk with an explicit stack, so a deep or lopsided tree cannot exhaust the call
    // stack. Entry 0 is the root and the parent of its children.
    std::vector<Visit> stack{{entries_[0].child, 0, nullptr, nullptr}};
    entries_[0].reached = true;
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        if (v.id == NoStream)
            continue;
        if (v.id >= entries_.size())
            damaged(QStringLiteral("its directory points outside itself"));
        Entry& e = entries_[v.id];
        // A second arrival means two links lead to one entry: a loop or a shared subtree. The root
        // is already marked, so a link back to it fails here too.
        if (e.reached)
            damaged(QStringLiteral("its directory's tree loops"));
        if (e.type != 1 && e.type != 2)
            damaged(QStringLiteral("its directory's tree holds an entry of an unknown kind"));
        // Names must lie strictly between the bounds inherited from the ancestors in this
        // storage's tree. An equal name fails as a duplicate.
        if ((v.low && compareNames(*v.low, e.name) >= 0) || (v.high && compareNames(e.name, *v.high) >= 0))
            damaged(QStringLiteral("its directory's tree is out of order or holds the name \"%1\" twice")
                        .arg(shownName(e.name)));
        e.reached = true;
        e.parent = v.parent;
        // Siblings share their storage, so parent stays. The left subtree must sort below e's name
        // and the right subtree above it.
        stack.push_back({e.left, v.parent, v.low, &e.name});
        stack.push_back({e.right, v.parent, &e.name, v.high});
        // A stream's child field is read by no reader.
        if (e.type == 1)
            stack.push_back({e.child, v.id, nullptr, nullptr});
    }

    // The small streams' table and container.
    const quint32 miniFatCount = u32(data_, 64);
    const QString miniFatWhat = QStringLiteral("the small-stream allocation table");
    // The small-sector table's chain starts at offset 60 and must have exactly the count at offset
    // 64. With a count of 0, the start must be an end or free mark.
    if (miniFatCount > 0) {
        miniFatSectors_ = chain(u32(data_, 60), fat_, sectors_, miniFatWhat);
        if (miniFatSectors_.size() != miniFatCount)
            damaged(QStringLiteral("its small-stream allocation table disagrees with its count"));
    } else if (u32(data_, 60) != EndOfChain && u32(data_, 60) != FreeSect) {
        damaged(QStringLiteral("its small-stream allocation table disagrees with its count"));
    }
    for (const quint32 s : miniFatSectors_)
        claim(s, MiniFatHolder, miniFatWhat);
    for (const quint32 s : miniFatSectors_)
        for (quint32 i = 0; i < perSector; ++i)
            miniFat_.push_back(u32(data_, sectorAt(s) + 4 * i));
    const Entry& root = entries_[0];
    const QString miniWhat = QStringLiteral("the small-stream container");
    // The root's start and size describe the small-stream container, which is held in regular
    // sectors.
    if (root.size > 0) {
        miniStreamSectors_ = chain(root.start, fat_, sectors_, miniWhat);
        if (miniStreamSectors_.size() < unitsFor(root.size, sectorSize_))
            damaged(QStringLiteral("the small-stream container is shorter than its size"));
    }
    for (const quint32 s : miniStreamSectors_)
        claim(s, MiniStreamHolder, miniWhat);
    // The number of 64-byte units in the container, so 6400 bytes give 100 units. A small stream
    // pointing past them fails in chain.
    const quint32 miniSectors = quint32(std::min<quint64>(root.size / MiniSize, MaxSectors));
    miniOwner_.assign(miniSectors, Free);

    // Every stream's sectors, held by it alone.
    for (size_t i = 1; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (!e.reached || e.type != 2 || e.size == 0)
            continue;
        const QString what = QStringLiteral("the stream \"%1\"").arg(shownName(e.name));
        // The size alone decides between small and regular sectors, as it does in pieces and
        // withRootStream.
        if (e.size < Cutoff) {
            const std::vector<quint32> units = chain(e.start, miniFat_, miniSectors, what);
            if (units.size() < unitsFor(e.size, MiniSize))
                damaged(QStringLiteral("%1 is shorter than its size").arg(what));
            for (const quint32 m : units) {
                // The same loop and overlap checks as claim, made on the small units.
                if (miniOwner_[m] == qint64(i))
                    damaged(QStringLiteral("the sectors of %1 loop").arg(what));
                if (miniOwner_[m] != Free)
                    damaged(QStringLiteral("%1 and %2 share a sector").arg(what, holderName(miniOwner_[m], entries_)));
                miniOwner_[m] = qint64(i);
            }
        } else {
            const std::vector<quint32> sectors = chain(e.start, fat_, sectors_, what);
            if (sectors.size() < unitsFor(e.size, sectorSize_))
                damaged(QStringLiteral("%1 is shorter than its size").arg(what));
            for (const quint32 s : sectors)
                claim(s, qint64(i), what);
        }
    }
}

std::optional<quint32> File::rootChild(const QString& name) const
{
    // Only reached children of the root count, names are matched case-insensitively, and the
    // lowest entry number wins.
    for (size_t i = 1; i < entries_.size(); ++i)
        if (entries_[i].reached && entries_[i].parent == 0 && compareNames(entries_[i].name, name) == 0)
            return quint32(i);
    return std::nullopt;
}

bool File::holdsAnywhere(const QString& name) const
{
    for (size_t i = 1; i < entries_.size(); ++i)
        if (entries_[i].reached && compareNames(entries_[i].name, name) == 0)
            return true;
    return false;
}

QString File::path(quint32 entry) const
{
    QString p = entries_[entry].name;
    // The path is built upward with '/' and leaves out the root's name, so a stream inside the
    // storage "A" reads "A/B".
    for (quint32 up = entries_[entry].parent; up != 0 && up != NoStream; up = entries_[up].parent)
        p = entries_[up].name + QLatin1Char('/') + p;
    return p;
}

std::vector<QByteArrayView> File::pieces(quint32 entry) const
{
    const Entry& e = entries_[entry];
    std::vector<QByteArrayView> out;
    // The chain length was verified in the constructor, which is why the walk below follows the
    // table without bounds checks.
    const bool small = e.size < Cutoff;
    const quint32 unit = small ? MiniSize : sectorSize_;
    out.reserve(size_t(unitsFor(e.size, unit)));
    quint64 left = e.size;
    for (quint32 u = e.start; left > 0; u = small ? miniFat_[u] : fat_[u]) {
        qsizetype at;
        if (small) {
            const quint64 inMini = quint64(u) * MiniSize;
            // Small unit u lies at byte u × 64 of the container. With 512-byte sectors, u = 9 is
            // byte 576: the container's second sector (index 1), at offset 64.
            at = qsizetype(miniStreamSectors_[inMini / sectorSize_] + 1) * sectorSize_ + qsizetype(inMini % sectorSize_);
        } else {
            at = qsizetype(u + 1) * sectorSize_;
        }
        const qsizetype n = qsizetype(std::min<quint64>(left, unit));
        out.emplace_back(data_.constData() + at, n);
        left -= quint64(n);
    }
    return out;
}

QByteArray File::stream(quint32 entry, quint64 length) const
{
    QByteArray out;
    out.reserve(qsizetype(std::min(entries_[entry].size, length)));
    for (const QByteArrayView piece : pieces(entry)) {
        // Whole pieces are appended until length is reached and the excess is cut. A length of 12
        // from a regular stream copies one 512-byte piece and keeps 12 bytes.
        if (quint64(out.size()) >= length)
            break;
        out.append(piece);
    }
    if (quint64(out.size()) > length)
        out.truncate(qsizetype(length));
    return out;
}

bool sameStream(const File& a, quint32 i, const File& b, quint32 j)
{
    // Equal sizes are needed first. The two piece lists are then walked in step, each round
    // comparing the overlap of the current pieces, so 64-byte units can be compared with 512-byte
    // sectors.
    if (a.entries()[i].size != b.entries()[j].size)
        return false;
    const std::vector<QByteArrayView> x = a.pieces(i), y = b.pieces(j);
    size_t p = 0, q = 0;
    qsizetype at = 0, bt = 0; // within x[p], y[q]
    while (p < x.size() && q < y.size()) {
        const qsizetype n = std::min(x[p].size() - at, y[q].size() - bt);
        if (x[p].sliced(at, n) != y[q].sliced(bt, n))
            return false;
        at += n;
        bt += n;
        if (at == x[p].size())
            ++p, at = 0;
        if (bt == y[q].size())
            ++q, bt = 0;
    }
    return true;
}

QByteArray File::withRootStream(const QString& name, const QByteArray& bytes) const
{
    // Every table is copied, so this File stays unchanged and the result is a new byte array.
    QByteArray out = data_;
    const quint32 ss = sectorSize_, perSector = ss / 4;
    std::vector<quint32> fat = fat_, miniFat = miniFat_, fatSectors = fatSectors_, miniFatSectors = miniFatSectors_,
                         miniStream = miniStreamSectors_, directory = directorySectors_;
    std::vector<qint64> owner = owner_, miniOwner = miniOwner_;
    quint32 sectors = sectors_;
    quint64 rootSize = entries_[0].size;
    const auto sectorAt = [&](quint32 s) { return qsizetype(s + 1) * ss; };
    // Bytes after the last whole sector are kept where they are, as a sector of their own.
    const auto wholeFile = [&] {
        if (out.size() > sectorAt(sectors)) {
            out.append(QByteArray(sectorAt(sectors + 1) - out.size(), '\0'));
            owner.push_back(Kept);
            ++sectors;
        }
    };
    size_t searchFrom = 0;
    const auto unusedSector = [&]() -> quint32 {
        // A sector is reused only if both the table and owner call it free; the table check keeps
        // sectors that unreached entries still chain. searchFrom moves each search past the last
        // sector handed out, and when none is free a sector is appended.
        for (size_t s = searchFrom; s < std::min<size_t>(sectors, fat.size()); ++s)
            if (fat[s] == FreeSect && owner[s] == Free) {
                searchFrom = s + 1;
                return quint32(s);
            }
        wholeFile();
        out.append(QByteArray(ss, '\0'));
        owner.push_back(Free);
        return sectors++;
    };
    const auto allocate = [&](qint64 who) -> quint32 {
        const quint32 s = unusedSector();
        owner[s] = who;
        // Every sector of the file gets an entry in the allocation table.
        while (fat.size() < sectors) {
            if (fatSectors.size() >= HeaderDifat || !difatSectors_.empty())
                notStored(QStringLiteral("its allocation table would outgrow its header"));
            wholeFile();
            const quint32 f = quint32(sectors);
            out.append(QByteArray(ss, '\0'));
            owner.push_back(FatHolder);
            ++sectors;
            fatSectors.push_back(f);
            fat.resize(fat.size() + perSector, FreeSect);
            fat[f] = FatSect;
        }
        // The whole sector is zeroed, so the unused tail of a stream's last sector holds no old
        // bytes.
        std::memset(out.data() + sectorAt(s), 0, ss);
        fat[s] = EndOfChain;
        return s;
    };
    const auto release = [&](quint32 s) {
        fat[s] = FreeSect;
        owner[s] = Free;
        std::memset(out.data() + sectorAt(s), 0, ss); // no trace of the old values stays behind
    };
    const auto link = [&](std::vector<quint32>& chainOf, std::vector<quint32>& table, quint32 s) {
        // Appends s to the chain, pointing the previous tail at it.
        if (!chainOf.empty())
            table[chainOf.back()] = s;
        chainOf.push_back(s);
        table[s] = EndOfChain;
    };
    const auto miniAt = [&](quint32 m) {
        const quint64 at = quint64(m) * MiniSize;
        return sectorAt(miniStream[at / ss]) + qsizetype(at % ss);
    };
    const auto allocateMini = [&](qint64 who) -> quint32 {
        quint32 m = 0;
        // This finds the first unit that is free in both the table and the owners. The container
        // then grows by regular sectors until it covers the unit, and the small table grows a
        // sector at a time until it does too. With 512-byte sectors, m = 8 lies at bytes 512 to
        // 575 and needs a second container sector.
        while (!((m >= miniFat.size() || miniFat[m] == FreeSect) && (m >= miniOwner.size() || miniOwner[m] == Free)))
            ++m;
        while (quint64(m) * MiniSize >= quint64(miniStream.size()) * ss)
            link(miniStream, fat, allocate(MiniStreamHolder));
        while (m >= miniFat.size()) {
            link(miniFatSectors, fat, allocate(MiniFatHolder));
            miniFat.resize(miniFat.size() + perSector, FreeSect);
        }
        if (m >= miniOwner.size())
            miniOwner.resize(m + 1, Free);
        miniOwner[m] = who;
        miniFat[m] = EndOfChain;
        // The root's size only grows; released units stay inside the container.
        rootSize = std::max<quint64>(rootSize, quint64(m + 1) * MiniSize);
        std::memset(out.data() + miniAt(m), 0, MiniSize);
        return m;
    };
    const auto releaseMini = [&](quint32 m) {
        miniFat[m] = FreeSect;
        miniOwner[m] = Free;
        std::memset(out.data() + miniAt(m), 0, MiniSize);
    };

    // The entry: the one there, or a new one in a free place of the directory.
    std::optional<quint32> existing = rootChild(name);
    quint32 id;
    if (existing) {
        id = *existing;
        const Entry& e = entries_[id];
        if (e.type != 2)
            notStored(QStringLiteral("\"%1\" is a storage, not a stream").arg(shownName(name)));
        // The old sectors are let go; the new stream takes them first, so that a stream that
        // fits stays where it was.
        if (e.size > 0 && e.size < Cutoff) {
            // The old chain is walked by the count its size implies, and each next link is read
            // before release overwrites it.
            for (quint64 m = e.start, n = unitsFor(e.size, MiniSize), k = 0; k < n; ++k) {
                const quint32 nextUnit = miniFat[m];
                releaseMini(quint32(m));
                m = nextUnit;
            }
        } else if (e.size >= Cutoff) {
            for (quint64 s = e.start, n = unitsFor(e.size, ss), k = 0; k < n; ++k) {
                const quint32 nextUnit = fat[s];
                release(quint32(s));
                s = nextUnit;
            }
            // Resetting the search lets the freed sectors, wherever they lie, be reused first.
            searchFrom = 0;
        }
    } else {
        std::optional<quint32> free;
        // The first unused entry is taken. Without one, a new directory sector is added with
        // all-ones bytes in the three link fields of each of its entries.
        for (size_t i = 1; i < entries_.size() && !free; ++i)
            if (entries_[i].type == 0)
                free = quint32(i);
        if (!free) {
            const quint32 s = allocate(DirectoryHolder);
            link(directory, fat, s);
            for (quint32 k = 0; k < ss / EntrySize; ++k)
                for (int f = 68; f < 80; ++f)
                    out[sectorAt(s) + qsizetype(k * EntrySize) + f] = char(0xFF);
            // The new sector's first entry: with 512-byte sectors and 3 directory sectors, entry
            // 8.
            free = quint32((directory.size() - 1) * (ss / EntrySize));
        }
        id = *free;
    }
    // This is computed after the directory may have grown, so directory covers id.
    const qsizetype entryAt = sectorAt(directory[id / (ss / EntrySize)]) + qsizetype(id % (ss / EntrySize)) * EntrySize;

    // The new stream's sectors.
    quint32 start = EndOfChain;
    // Empty bytes take no sectors: the start stays EndOfChain and the size 0.
    if (!bytes.isEmpty() && bytes.size() < qsizetype(Cutoff)) {
        std::vector<quint32> units;
        // Each 64-byte piece gets its own unit, linked through miniFat. The last piece copies only
        // what is left, and the rest stays zero from allocateMini.
        for (qsizetype done = 0; done < bytes.size(); done += MiniSize) {
            const quint32 m = allocateMini(qint64(id));
            if (!units.empty())
                miniFat[units.back()] = m;
            units.push_back(m);
            std::memcpy(out.data() + miniAt(m), bytes.constData() + done, size_t(std::min<qsizetype>(MiniSize, bytes.size() - done)));
        }
        start = units.front();
    } else if (!bytes.isEmpty()) {
        std::vector<quint32> chainOf;
        for (qsizetype done = 0; done < bytes.size(); done += ss) {
            const quint32 s = allocate(qint64(id));
            link(chainOf, fat, s);
            std::memcpy(out.data() + sectorAt(s), bytes.constData() + done, size_t(std::min<qsizetype>(ss, bytes.size() - done)));
        }
        start = chainOf.front();
    }

    // The entry, and for a new one its place in the root storage's tree.
    if (!existing) {
        // A new entry gets its name, its length with the terminator, the stream type, the colour
        // black and empty links. It is then hung as a leaf into the root's tree.
        std::memset(out.data() + entryAt, 0, EntrySize);
        const QString named = name;
        std::memcpy(out.data() + entryAt, named.utf16(), size_t(named.size()) * 2);
        out[entryAt + 64] = char((named.size() + 1) * 2);
        out[entryAt + 66] = 2; // a stream
        out[entryAt + 67] = 1; // black
        put32(out, entryAt + 68, NoStream);
        put32(out, entryAt + 72, NoStream);
        put32(out, entryAt + 76, NoStream);
        // The walk starts at the root's child field (offset 76) and descends by compareNames. slot
        // ends as the link field of the last node passed, or the root's child field for an empty
        // tree.
        quint32 at = entries_[0].child;
        qsizetype slot = qsizetype(entries_[0].offset) + 76;
        while (at != NoStream) {
            const Entry& node = entries_[at];
            const bool left = compareNames(named, node.name) < 0;
            slot = qsizetype(node.offset) + (left ? 68 : 72);
            at = left ? node.left : node.right;
        }
        put32(out, slot, id);
    }
    put32(out, entryAt + 116, start);
    // The size's high word is cleared.
    put32(out, entryAt + 120, quint32(bytes.size()));
    put32(out, entryAt + 124, 0);
    // The small-stream container and the tables.
    const qsizetype rootAt = qsizetype(entries_[0].offset);
    // The root's start and size follow the container, which may have gained sectors or units
    // above.
    put32(out, rootAt + 116, miniStream.empty() ? EndOfChain : miniStream.front());
    put32(out, rootAt + 120, quint32(rootSize));
    if (entries_[0].size != rootSize)
        put32(out, rootAt + 124, quint32(rootSize >> 32));
    // The whole table is written back from the copy, new sectors included; the small table follows
    // the same way.
    for (size_t i = 0; i < fatSectors.size(); ++i)
        for (quint32 k = 0; k < perSector; ++k)
            put32(out, sectorAt(fatSectors[i]) + 4 * k, fat[i * perSector + k]);
    for (size_t i = 0; i < miniFatSectors.size(); ++i)
        for (quint32 k = 0; k < perSector; ++k)
            put32(out, sectorAt(miniFatSectors[i]) + 4 * k, miniFat[i * perSector + k]);
    // The header's count and its 109 slots are rewritten, with unused slots set to FreeSect.
    put32(out, 44, quint32(fatSectors.size()));
    for (quint32 i = 0; i < HeaderDifat; ++i)
        put32(out, 76 + 4 * i, i < fatSectors.size() ? fatSectors[i] : FreeSect);
    put32(out, 60, miniFatSectors.empty() ? EndOfChain : miniFatSectors.front());
    put32(out, 64, quint32(miniFatSectors.size()));
    // Only version 4 records the count of directory sectors, at offset 40.
    if (u16(out, 26) == 4)
        put32(out, 40, quint32(directory.size()));
    return out;
}

namespace {

// libgsf, loaded with the first compound file: a run of other documents starts without it and
// the libraries it brings (GObject, GIO, libxml2), whose loading took a fifth of every start.
struct Gsf {
    decltype(&::gsf_init) init = nullptr;
    decltype(&::gsf_input_memory_new) inputMemoryNew = nullptr;
    decltype(&::gsf_infile_msole_new) msoleNew = nullptr;
    decltype(&::gsf_infile_msole_get_type) msoleType = nullptr;
    decltype(&::gsf_infile_msole_get_class_id) classId = nullptr;
    decltype(&::gsf_infile_get_type) infileType = nullptr;
    decltype(&::gsf_infile_num_children) numChildren = nullptr;
    decltype(&::gsf_infile_name_by_index) nameByIndex = nullptr;
    decltype(&::gsf_infile_child_by_index) childByIndex = nullptr;
    decltype(&::gsf_input_size) inputSize = nullptr;
    decltype(&::gsf_input_read) inputRead = nullptr;
    decltype(&::g_object_unref) unref = nullptr;
    decltype(&::g_clear_error) clearError = nullptr;
    decltype(&::g_type_check_instance_is_a) isA = nullptr;
    QString error; // why it could not be loaded

    // A null object counts as no match, so callers need not check for null first.
    bool is(gpointer object, GType type) const { return object && isA(static_cast<GTypeInstance*>(object), type); }
};

const Gsf& gsf()
{
    // The library is loaded once, by thread-safe static initialisation. A failure is kept in error
    // and returned to every later caller.
    static const Gsf loaded = [] {
        Gsf g;
        // By its name in the system's library folders, as the linker would have found it.
        void* handle = ::dlopen(HV_GSF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            g.error = QString::fromLocal8Bit(::dlerror());
            return g;
        }
        bool complete = true;
        const auto take = [&](auto& function, const char* name) {
            // Each pointer is cast to its field's own type, and only the first missing symbol is
            // named in error.
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
            if (!function && complete) {
                complete = false;
                g.error = QStringLiteral("%1 has no %2").arg(QLatin1String(HV_GSF_LIBRARY), QLatin1String(name));
            }
        };
        take(g.init, "gsf_init");
        take(g.inputMemoryNew, "gsf_input_memory_new");
        take(g.msoleNew, "gsf_infile_msole_new");
        take(g.msoleType, "gsf_infile_msole_get_type");
        take(g.classId, "gsf_infile_msole_get_class_id");
        take(g.infileType, "gsf_infile_get_type");
        take(g.numChildren, "gsf_infile_num_children");
        take(g.nameByIndex, "gsf_infile_name_by_index");
        take(g.childByIndex, "gsf_infile_child_by_index");
        take(g.inputSize, "gsf_input_size");
        take(g.inputRead, "gsf_input_read");
        take(g.unref, "g_object_unref");
        take(g.clearError, "g_clear_error");
        take(g.isA, "g_type_check_instance_is_a");
        if (!complete)
            return g;
        // gsf_init runs only once every function has been found.
        g.init();
        return g;
    }();
    return loaded;
}

// libgsf's view of a storage, compared with ours as it is read: its streams' bytes and its
// storages' class ids, by path. Paths it finds go to seen; the first that differs to differs.
bool gsfWalk(const Gsf& gsf, const File& file, const QHash<QString, quint32>& ours, GsfInfile* storage,
             const QString& prefix, qsizetype& seen, QString& differs)
{
    // The walk stops once one difference is found. A false return means libgsf could not give a
    // child or its name.
    for (int i = 0, n = gsf.numChildren(storage); i < n && differs.isEmpty(); ++i) {
        const char* name = gsf.nameByIndex(storage, i);
        GsfInput* child = gsf.childByIndex(storage, i);
        if (!child || !name) {
            if (child)
                gsf.unref(child);
            return false;
        }
        const QString path = prefix + QString::fromUtf8(name);
        const auto entry = ours.constFind(path);
        const Entry* e = entry == ours.constEnd() ? nullptr : &file.entries()[*entry];
        ++seen;
        auto* childStorage = reinterpret_cast<GsfInfile*>(child);
        // A child that is an infile is a storage. Its class id is compared with the 16 bytes at
        // offset 80 of our entry, and an entry that is missing or is a stream counts as a
        // difference.
        if (gsf.is(child, gsf.infileType()) && gsf.numChildren(childStorage) >= 0) {
            guint8 id[16] = {};
            if (gsf.is(child, gsf.msoleType()))
                gsf.classId(reinterpret_cast<GsfInfileMSOle*>(child), id);
            if (!e || e->type == 2 ||
                QByteArrayView(reinterpret_cast<const char*>(id), 16) != file.data().mid(qsizetype(e->offset) + 80, 16))
                differs = path;
            else if (!gsfWalk(gsf, file, ours, childStorage, path + QLatin1Char('/'), seen, differs)) {
                gsf.unref(child);
                return false;
            }
        } else if (!e || e->type != 2 || quint64(gsf.inputSize(child)) != e->size) {
            differs = path;
        } else {
            // Read in large pieces (a small stream at once), compared with ours sector by sector.
            const std::vector<QByteArrayView> pieces = file.pieces(*entry);
            size_t p = 0;
            qsizetype at = 0; // within pieces[p]
            for (quint64 left = e->size; left > 0 && differs.isEmpty();) {
                // At most 1 MiB is read at a time. With 512-byte pieces, a 1 MiB read is checked
                // in 2048 steps, p and at carrying over between reads.
                const size_t n = size_t(std::min<quint64>(left, 1u << 20));
                const guint8* read = gsf.inputRead(child, n, nullptr);
                if (!read) {
                    differs = path;
                    break;
                }
                for (size_t done = 0; done < n;) {
                    const qsizetype k = std::min(qsizetype(n - done), pieces[p].size() - at);
                    if (QByteArrayView(reinterpret_cast<const char*>(read) + done, k) != pieces[p].sliced(at, k)) {
                        differs = path;
                        break;
                    }
                    done += size_t(k);
                    at += k;
                    if (at == pieces[p].size())
                        ++p, at = 0;
                }
                left -= n;
            }
        }
        gsf.unref(child);
    }
    return true;
}

} // namespace

QString secondReaderDisagreement(const File& file)
{
    // A missing libgsf throws Unreadable instead of returning a difference. The empty result means
    // libgsf agrees.
    const Gsf& gsf = compound::gsf();
    if (!gsf.error.isEmpty())
        throw Error(Refusal::Unreadable,
                    QStringLiteral("The compound file cannot be read a second time: libgsf cannot be loaded (%1). "
                                   "Install it with: sudo apt-get install libgsf-1-114")
                        .arg(gsf.error));
    GsfInput* input =
        gsf.inputMemoryNew(reinterpret_cast<const guint8*>(file.data().constData()), file.data().size(), FALSE);
    GError* error = nullptr;
    GsfInfile* ole = gsf.msoleNew(input, &error);
    gsf.unref(input);
    if (!ole) {
        const QString why = error ? QString::fromUtf8(error->message) : QString();
        gsf.clearError(&error);
        return QStringLiteral("libgsf does not read it (%1)").arg(why);
    }
    // Our reached entries, by the same '/'-joined paths gsfWalk builds.
    QHash<QString, quint32> ours;
    const auto& entries = file.entries();
    for (quint32 i = 1; i < entries.size(); ++i)
        if (entries[i].reached)
            ours.insert(file.path(i), i);
    qsizetype seen = 0;
    QString differs;
    const bool read = gsfWalk(gsf, file, ours, ole, QString(), seen, differs);
    guint8 rootId[16] = {};
    gsf.classId(reinterpret_cast<GsfInfileMSOle*>(ole), rootId);
    gsf.unref(ole);
    if (!read)
        return QStringLiteral("libgsf cannot read all of its streams");
    if (!differs.isEmpty())
        return QStringLiteral("libgsf reads \"%1\" otherwise").arg(shownName(differs));
    if (QByteArrayView(reinterpret_cast<const char*>(rootId), 16) != file.data().mid(qsizetype(entries[0].offset) + 80, 16))
        return QStringLiteral("libgsf reads another class id of the root storage");
    // Every path libgsf listed was found in ours, or differs would be set, so a count mismatch
    // means it listed more entries or fewer.
    if (seen != ours.size())
        return QStringLiteral("libgsf finds other entries");
    return {};
}

} // namespace package::compound
