#pragma once
// The summary property set of a compound file (the stream "\005SummaryInformation"): Title,
// Subject, Keywords and Comments are its properties 2, 3, 5 and 6. It is read and written here,
// not by a library, so that every other property (author, dates, template, code page, a
// dictionary, properties nobody knows) keeps its bytes.
#include "package/Package.h"

#include <QByteArray>
#include <QString>

namespace package::propertyset {

// The name of the stream that holds the set.
QString summaryStreamName();

// The four properties. Throws Error(MalformedMeta) for a set that readers could read
// differently: not exactly one section of the summary set, offsets outside it, a property
// twice, two properties on the same bytes, a text that does not end where its size says or
// is no text in the set's code page.
Properties read(const QByteArray& stream);

// The set with the changes applied; every other byte of it kept. Throws Error(MalformedMeta)
// as read does, and Error(NotStored) for a value that the set's code page cannot hold.
QByteArray rewrite(const QByteArray& stream, const Changes& changes);

// A new set holding the changed properties, as Office makes one: the code page first
// (Windows-1252, or UTF-8 when a value needs more), then the texts.
QByteArray make(const Changes& changes);

} // namespace package::propertyset
