#pragma once
// Flat ODF documents (.fodt, .fods, .fodp, .fodg): one XML file whose office:meta element holds
// the properties. A change replaces that element's bytes only; every byte before and after it
// is copied as it was.
#include "package/Package.h"
#include "package/XmlSplice.h"

#include <QByteArray>
#include <QString>

namespace package::flat {

struct Document {
    QString mediaType;     // office:mimetype of the root
    Properties properties;
    qsizetype begin = 0;   // the bytes of office:meta; begin == end where a new one goes
    qsizetype end = 0;
    QByteArray meta;       // office:meta in a small meta.xml of its own (with the root's namespaces)
    xml::PartMap map;      // where the properties lie in meta
    QByteArray wrapperHead, wrapperTail; // what meta holds around the element
};

// Whether data looks like an XML file at all (before any parse).
bool looksLikeXml(const QByteArray& head);

// Throws Error: NotZip when the root is no office:document, MalformedMeta when the file does
// not parse or is not UTF-8.
Document parse(const QByteArray& data);

// data with the changes applied to its office:meta. Throws Error.
QByteArray change(const QByteArray& data, const Document& document, const Changes& changes);

// The properties that changed (what change made of data) reads back: every byte outside
// office:meta is data's, and the new element, in the same namespaces, is a whole element
// that reads as these properties. Nothing else differs, so a whole parse would find no more.
// Throws Error(NotStored) when it does not.
void verifyChange(const QByteArray& data, const Document& document, const QByteArray& changed, const Properties& expected);

} // namespace package::flat
