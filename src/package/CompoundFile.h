#pragma once
// OLE2 compound files (.doc .xls .ppt and their templates): the container read and checked in
// full, and one stream of the root storage written anew with every other sector, stream,
// storage and directory field kept as it lies. GsfOutfileMSOle would rebuild the container
// (new sector layout, directory order and times, no state bits), so the change is made here
// and libgsf reads every result back as a second reader.
#include "package/Package.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace package::compound {

// The first bytes of every compound file.
inline constexpr char Signature[] = "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1";
bool isCompoundFile(const QByteArray& head);

// Little-endian numbers at a place of data that the caller has checked is within it.
inline quint16 u16(const QByteArray& d, qsizetype at) { return quint16(uchar(d[at]) | uchar(d[at + 1]) << 8); }
inline quint32 u32(const QByteArray& d, qsizetype at) { return quint32(u16(d, at)) | quint32(u16(d, at + 2)) << 16; }

inline constexpr quint32 NoStream = 0xFFFFFFFFu;
inline constexpr quint32 MaxSectors = 0xFFFFFFF0u;

struct Entry {
    QString name;
    quint8 type = 0; // 1 storage, 2 stream, 5 root
    quint32 left = NoStream, right = NoStream, child = NoStream;
    quint32 start = 0;
    quint64 size = 0;
    quint32 parent = NoStream; // the storage it lies in (NoStream for the root)
    bool reached = false;      // part of the directory's tree
    quint64 offset = 0;        // where the entry's 128 bytes lie in the file
};

// A name as messages show it: control characters (the \005 of property set streams) escaped.
QString shownName(const QString& name);

class File {
public:
    // Reads and checks the container: throws Error(Damaged) for allocation tables that loop,
    // overlap or point outside the file, a short file, a directory whose tree is no tree or
    // holds one name twice.
    explicit File(QByteArray data);

    const QByteArray& data() const { return data_; }
    const std::vector<Entry>& entries() const { return entries_; }
    // The entry of the root storage's child called name (compared as the format compares names).
    std::optional<quint32> rootChild(const QString& name) const;
    // The entry of a child of storage called name, anywhere below it.
    bool holdsAnywhere(const QString& name) const;
    // A stream's bytes; the first length of them.
    QByteArray stream(quint32 entry, quint64 length = ~quint64(0)) const;
    // A stream's bytes where they lie in the file, sector by sector.
    std::vector<QByteArrayView> pieces(quint32 entry) const;
    // "Storage/Stream" path of an entry.
    QString path(quint32 entry) const;

    // The file with the root's stream name holding bytes (added to the root storage when it
    // has none); every other stream, storage and directory field kept. Throws Error(NotStored).
    QByteArray withRootStream(const QString& name, const QByteArray& bytes) const;

private:
    friend struct Writer;
    QByteArray data_;
    quint32 sectorSize_ = 512;
    quint32 sectors_ = 0; // whole sectors after the header
    std::vector<quint32> fat_, miniFat_;
    std::vector<quint32> fatSectors_, difatSectors_, directorySectors_, miniFatSectors_, miniStreamSectors_;
    std::vector<Entry> entries_;
    // Who holds each sector and mini sector: -1 free.
    std::vector<qint64> owner_, miniOwner_;
    std::vector<quint32> chain(quint32 start, const std::vector<quint32>& table, quint32 limit, const QString& what) const;
};

// Whether stream i of a holds the same bytes as stream j of b.
bool sameStream(const File& a, quint32 i, const File& b, quint32 j);

// Every entry of both readers (ours and libgsf's) agrees: the same paths, stream bytes and
// storage class ids. Empty when they do, otherwise what differs.
QString secondReaderDisagreement(const File& file);

} // namespace package::compound
