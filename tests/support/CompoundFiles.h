#pragma once
// Compound files (.doc .xls .ppt) made by hand for tests and benchmarks: the container written
// by libgsf, the summary property set and the application streams built byte by byte.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <vector>

struct CompoundStream {
    QString path;    // "Storage/Stream" below the root
    QByteArray data; // a storage when path ends with "/"
};

// A compound file holding the streams (and storages) in this order, in sectors of 512 bytes
// (version 3) or 4096 (version 4).
QByteArray compoundFile(const std::vector<CompoundStream>& streams, int sectorSize = 512);

// A summary property set: the code page first (none when codePage is 0), then each property's
// id and its whole value (type included); sets > 1 lists the section that many times.
QByteArray summarySet(int codePage, const QList<QPair<quint32, QByteArray>>& properties, int sets = 1);
// A VT_LPSTR value of bytes already in the set's code page (a zero is added).
QByteArray textValue(const QByteArray& bytes);

// A Word document's streams: a file information block (encrypted or not), its table stream
// and the given summary set (none when empty).
std::vector<CompoundStream> wordStreams(const QByteArray& summary, bool encrypted = false);

// Python's olefile on a file: its summary values (decoded with the set's code page) and the
// SHA-256 of every stream, as JSON ({"title":..., "streams": {"path": "hex"}}); empty when
// olefile is not installed.
QByteArray olefileView(const QString& path);
