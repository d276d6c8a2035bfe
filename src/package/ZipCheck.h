#pragma once
// One view of a package. ZIP readers find members by different routes: libzip and LibreOffice
// by the central directory found through a backward scan for the end record, Python by the
// last end record with offsets shifted by any bytes in front, streaming readers by the local
// headers, some by a Unicode Path extra field instead of the name. A package on which these
// routes disagree could be one document to the engine and another to the office, so it is
// refused. Only headers are read, never member data.
#include <QByteArray>
#include <QString>

#include <vector>

namespace package {

// Empty when every route through the ZIP file at path finds the same members at the same
// bytes (or when it is no ZIP file at all: it has no end record); otherwise what disagrees, in
// plain words (a sentence without its end, to be placed after "The package is damaged: ").
QString zipDisagreement(const QString& path);
// The same for a package's bytes in memory.
QString zipDisagreement(const QByteArray& data);

// Where each part of a package lies, as the check proved it: what a writer needs that copies
// every member as it lies and writes only the directory's offsets anew.
struct ZipLayout {
    struct Member {
        QByteArray name;
        quint64 offset = 0;     // of its local header
        quint64 dataOffset = 0; // of its data
        quint64 end = 0;        // after its data and data descriptor
        quint64 compressedSize = 0, size = 0;
        quint32 crc = 0;
        quint16 method = 0, flags = 0;
        QByteArray entry;       // its directory entry, as it lies
    };
    bool zip = false;              // false: no ZIP file (no end record); nothing else is set
    std::vector<Member> members;   // in the directory's order
    quint64 directoryOffset = 0;
    QByteArray zip64End;           // the ZIP64 end record and its locator, as they lie (or empty)
    QByteArray end;                // the end record and the archive comment, as they lie
};
// The layout of the package at path (or in data); the same text as zipDisagreement when the
// routes disagree, and layout is then incomplete.
QString zipLayout(const QString& path, ZipLayout& layout);
QString zipLayout(const QByteArray& data, ZipLayout& layout);

} // namespace package
