#pragma once
// Flat ODF documents (.fodt, .fods, .fodp, .fodg): one XML file whose office:meta element holds
// the properties. A change replaces that element's bytes only; every byte before and after it
// is copied as it was.
#include "package/Package.h"

#include <QByteArray>
#include <QString>

namespace package::flat {

struct Document {
    QString mediaType;     // office:mimetype of the root
    Properties properties;
    qsizetype begin = 0;   // the bytes of office:meta; begin == end where a new one goes
    qsizetype end = 0;
    QByteArray meta;       // office:meta in a small meta.xml of its own (with the root's namespaces)
};

// Whether data looks like an XML file at all (before any parse).
bool looksLikeXml(const QByteArray& head);

// Throws Error: NotZip when the root is no office:document, MalformedMeta when the file does
// not parse or is not UTF-8.
Document parse(const QByteArray& data);

// data with the changes applied to its office:meta. Throws Error.
QByteArray change(const QByteArray& data, const Document& document, const Changes& changes);

} // namespace package::flat
