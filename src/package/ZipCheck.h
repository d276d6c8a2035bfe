#pragma once
// One view of a package. ZIP readers find members by different routes: libzip and LibreOffice
// by the central directory found through a backward scan for the end record, Python by the
// last end record with offsets shifted by any bytes in front, streaming readers by the local
// headers, some by a Unicode Path extra field instead of the name. A package on which these
// routes disagree could be one document to the engine and another to the office, so it is
// refused. Only headers are read, never member data.
#include <QString>

namespace package {

// Empty when every route through the ZIP file at path finds the same members at the same
// bytes (or when it is no ZIP file at all: it has no end record); otherwise what disagrees, in
// plain words (a sentence without its end, to be placed after "The package is damaged: ").
QString zipDisagreement(const QString& path);
// The same for a package's bytes in memory.
QString zipDisagreement(const QByteArray& data);

} // namespace package
