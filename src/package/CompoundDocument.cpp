/*
 * Opens an Office 97-2003 compound file through File, refusing it when libgsf reads it differently
 * or when a summary set lies outside the directory tree. It then sets the media type and the
 * encrypted and signed flags from the streams it holds. read decodes the root's summary property
 * set. change rewrites or creates that set and has File put it into a copy of the file. It then
 * parses the copy again with both readers and throws NotStored unless every reached entry kept its
 * place and fields, and, other than the summary stream, its bytes.
 */
#include "package/CompoundDocument.h"
#include "package/PropertySet.h"

#include <QStringList>

namespace package::compound {

namespace {


// Word's file information block: fEncrypted in its flags.
bool wordEncrypted(const QByteArray& word) { return word.size() >= 12 && (u16(word, 10) & 0x0100) != 0; }

// Excel's workbook globals: a FILEPASS record before their end.
bool excelEncrypted(const QByteArray& book)
{
    // Each record is a 2-byte type and a 2-byte length followed by that many bytes, so the next
    // record starts 4 + length further on. The end record stops the scan, so a FILEPASS after it
    // does not count.
    for (qsizetype at = 0; at + 4 <= book.size(); at += 4 + u16(book, at + 2)) {
        const quint16 type = u16(book, at);
        if (type == 0x002F)
            return true;
        if (type == 0x000A)
            break;
    }
    return false;
}

// PowerPoint's current user record names an encrypted document by its header token.
bool powerPointEncrypted(const QByteArray& currentUser) { return currentUser.size() >= 16 && u32(currentUser, 12) == 0xF3D1C4DF; }

[[noreturn]] void notReadBack(const QString& why)
{
    throw Error(Refusal::NotStored,
                QStringLiteral("The stored copy did not read back correctly (%1); nothing was stored.").arg(why));
}

} // namespace

Document::Document(QByteArray data) : file(std::make_shared<const File>(std::move(data)))
{
    // The second reader's check comes first, so the kind and encryption are decided only on bytes
    // that both readers agree on.
    if (const QString why = secondReaderDisagreement(*file); !why.isEmpty())
        throw Error(Refusal::Damaged,
                    QStringLiteral("The compound file is damaged: %1 (programs could read different documents from it).").arg(why));
    // The streams that tell the kind of document and its encryption: the first bytes are
    // enough for Word and PowerPoint.
    const auto stream = [&](const char* name, quint64 length = ~quint64(0)) -> std::optional<QByteArray> {
        // Only a stream directly under the root counts; a storage of the same name gives nullopt,
        // as does a missing entry.
        const std::optional<quint32> id = file->rootChild(QString::fromLatin1(name));
        if (!id || file->entries()[*id].type != 2)
            return std::nullopt;
        return file->stream(*id, length);
    };
    // A summary set outside the directory's tree would be another set to a reader that lists
    // the directory instead of walking it.
    for (const Entry& e : file->entries())
        if (!e.reached && e.type != 0 && e.name == propertyset::summaryStreamName())
            throw Error(Refusal::Damaged, QStringLiteral("The compound file is damaged: it holds a second summary property set "
                                                         "outside its directory's tree (programs could read different documents from it)."));
    // These names count wherever they lie in the tree. They are checked before the kind, so an
    // encrypted package holding no Word, Excel or PowerPoint stream is let through at the last
    // branch instead of being refused.
    for (const char* name : {"EncryptionInfo", "EncryptedPackage", "\006DataSpaces", "EncryptedSummary"})
        encrypted = encrypted || file->holdsAnywhere(QString::fromLatin1(name));
    for (const char* name : {"_signatures", "\005DigitalSignature", "_xmlsignatures"})
        signedDocument = signedDocument || file->holdsAnywhere(QString::fromLatin1(name));
    if (const auto word = stream("WordDocument", 12)) {
        mediaType = QStringLiteral("application/msword");
        encrypted = encrypted || wordEncrypted(*word);
    } else if (auto book = stream("Workbook"); book || (book = stream("Book"))) {
        mediaType = QStringLiteral("application/vnd.ms-excel");
        encrypted = encrypted || excelEncrypted(*book);
    } else if (stream("PowerPoint Document", 0)) {
        mediaType = QStringLiteral("application/vnd.ms-powerpoint");
        const auto user = stream("Current User", 16);
        encrypted = encrypted || (user && powerPointEncrypted(*user));
    } else if (!encrypted) {
        throw Error(Refusal::NotTextDocument,
                    QStringLiteral("The document is a compound file, but no Word, Excel or PowerPoint document."));
    }
}

Properties Document::read() const
{
    // A document with no summary set reads as empty Properties. One whose summary entry is a
    // storage is refused.
    const std::optional<quint32> id = file->rootChild(propertyset::summaryStreamName());
    if (!id)
        return {};
    if (file->entries()[*id].type != 2)
        throw Error(Refusal::MalformedMeta, QStringLiteral("The document's summary properties are no stream."));
    return propertyset::read(file->stream(*id));
}

QByteArray Document::change(const Changes& changes) const
{
    const QString name = propertyset::summaryStreamName();
    const std::optional<quint32> id = file->rootChild(name);
    const Properties before = read();
    const Properties expected = applied(before, changes);
    // A document without the set that would get only empty values gets none.
    if (!changes.changesAny() || (!id && expected == Properties{}))
        return file->data();
    // An existing set is rewritten from its own bytes; a missing one is made from the changes
    // alone.
    const QByteArray set = id ? propertyset::rewrite(file->stream(*id), changes) : propertyset::make(changes);
    const QByteArray out = file->withRootStream(name, set);

    // Read back by both readers: every entry as it was, every other stream the same bytes.
    try {
        const File back(out);
        if (const QString why = secondReaderDisagreement(back); !why.isEmpty())
            notReadBack(why);
        const auto& was = file->entries();
        const auto& now = back.entries();
        qsizetype reached = 0, reachedBack = 0;
        for (const Entry& e : now)
            reachedBack += e.reached ? 1 : 0;
        // withRootStream keeps every existing entry at its number, so index i names the same entry
        // in both files. The root (0) is skipped because its start and size follow the
        // small-stream container.
        for (quint32 i = 1; i < was.size(); ++i) {
            if (!was[i].reached)
                continue;
            ++reached;
            const auto same = [&](int from, int to) {
                return file->data().mid(qsizetype(was[i].offset) + from, to - from) ==
                       out.mid(qsizetype(now[i].offset) + from, to - from);
            };
            // Bytes 0 to 68 hold the name, its length, the type and the colour; 80 to 116 hold the
            // class id and what follows up to the start sector. The link fields and the start and
            // size are left out because the rewrite may relink them. The summary stream itself is
            // exempt from the byte comparison.
            if (!now[i].reached || now[i].parent != was[i].parent || !same(0, 68) || !same(80, 116) ||
                (i != id && was[i].type == 2 && !sameStream(*file, i, back, i)))
                notReadBack(QStringLiteral("\"%1\"").arg(shownName(file->path(i))));
        }
        const std::optional<quint32> newId = back.rootChild(name);
        // reachedBack counts the root too. For example, with 5 reached entries besides the root,
        // the copy must reach 6 when the set existed, or 7 when it was added.
        if (reachedBack != reached + 1 + (id ? 0 : 1) || !newId || back.stream(*newId) != set ||
            !(propertyset::read(set) == expected))
            notReadBack(QStringLiteral("properties"));
    } catch (const Error& e) {
        // Any other Error from parsing the copy, such as Damaged, becomes NotStored, so the caller
        // learns that nothing was stored.
        if (e.refusal == Refusal::NotStored)
            throw;
        notReadBack(QString::fromUtf8(e.what()));
    }
    return out;
}

} // namespace package::compound
