#pragma once
// Texts of the hand-made packages of test_package (kept apart: moc does not read raw strings).
#include <QByteArray>

// A flat XML text document with the given office:meta children and body.
QByteArray flatXml(const QByteArray& meta, const QByteArray& body,
                   const QByteArray& type = "application/vnd.oasis.opendocument.text");
// A package member's XML (root "document-content" or "document-meta") with the flat document's
// namespaces around inner, of the version that manifestXml declares.
QByteArray memberXml(const QByteArray& root, const QByteArray& inner);
// A manifest with the root entry's type, content.xml and the given entries.
QByteArray manifestXml(const QByteArray& type, const QByteArray& entries);

extern const QByteArray ContentXml;
// A text document's manifest whose content.xml is encrypted, as the office writes it for a password.
extern const QByteArray EncryptedManifest;
// A meta.xml with other prefixes than the office's, a default namespace, user-defined
// properties, statistics, dates, a comment and two title elements.
extern const QByteArray PrefixedMeta;
// PrefixedMeta with a new title, two keywords and a comment added.
extern const QByteArray PrefixedMetaChanged;
// A form with an image control whose picture is Pictures/form.png.
extern const QByteArray FormContent;
