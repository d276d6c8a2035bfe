#pragma once
// RTF documents: the {\info} group's {\title}, {\subject}, {\keywords} and {\doccomm} entries
// hold the four properties. A change replaces those entries' bytes only (or adds them, or an
// {\info} group where RTF readers expect it); every other byte is copied as it was.
#include "package/Package.h"

#include <QByteArray>

namespace package::rtf {

// The four entries, in the order Word writes them.
enum Entry { Title, Subject, Keywords, Comments, EntryCount };

struct Document {
    Properties properties;
    int codePage = 1252;
    // The {\info} group; begin < 0 when the document has none.
    qsizetype infoBegin = -1, infoEnd = -1;
    qsizetype infoHead = -1; // just after \info: where a first entry goes
    int infoHeadUc = 1;      // the \uc count in effect there
    // Each entry's bytes (an {\upr} group that holds both its versions, where it is one);
    // begin < 0 when the entry is absent. uc: the \uc count in effect around it.
    qsizetype entryBegin[EntryCount] = {-1, -1, -1, -1};
    qsizetype entryEnd[EntryCount] = {-1, -1, -1, -1};
    int entryUc[EntryCount] = {1, 1, 1, 1};
    QString text[EntryCount];
    // Where a new {\info} group goes when there is none: after the header's tables.
    qsizetype newInfoAt = -1;
    int newInfoUc = 1;
};

// Throws Error(MalformedMeta) with the reason when readers could read the document differently
// (or it is no RTF after its header).
Document parse(const QByteArray& data);

// data with the changes applied to its {\info} entries. Throws Error(NotStored) for a value
// that RTF's properties cannot hold.
QByteArray change(const QByteArray& data, const Document& document, const Changes& changes);

// What change made of data reads back as these properties, and every byte outside the entries
// is data's. Throws Error(NotStored) when it does not.
void verifyChange(const QByteArray& data, const Document& document, const QByteArray& changed, const Properties& expected);

} // namespace package::rtf
