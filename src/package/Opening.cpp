#include "package/Opening.h"
#include "package/Formats.h"
#include "package/Ooxml.h"
#include "package/Splice.h"
#include "shell/ChangingInPlace.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace package {

namespace {

const char* const SignaturesName = "META-INF/documentsignatures.xml";
// meta.xml and the manifest are read whole; anything larger than this is no real one.
constexpr quint64 SmallMemberLimit = 64u << 20;

Error passwordProtected()
{
    return Error(Refusal::PasswordProtected,
                 QStringLiteral("The document is protected by a password; its properties cannot be changed without it."));
}

Error digitallySigned()
{
    return Error(Refusal::Signed, QStringLiteral("The document is digitally signed; a change would break the signature."));
}

} // namespace

std::optional<size_t> locate(const Source& s, const char* name)
{
    // The ZIP check refused a package that names a member twice.
    const QByteArrayView wanted(name);
    for (size_t i = 0; i < s.layout.members.size(); ++i)
        if (s.layout.members[i].name == wanted)
            return i;
    return std::nullopt;
}

// Where the ZIP check proved the member lies: its data is read from there, inflated and checked
// against its size and CRC, as the office reads it.
QByteArray readMember(const Source& s, size_t index)
{
    const ZipLayout::Member& m = s.layout.members[index];
    auto damaged = [&](const QString& why) {
        return Error(Refusal::Damaged, QStringLiteral("The package member \"%1\" is damaged: %2.")
                                           .arg(QString::fromUtf8(m.name).left(100), why));
    };
    if (m.size > SmallMemberLimit || m.compressedSize > SmallMemberLimit)
        throw damaged(QStringLiteral("it is too large"));
    if (m.method != 0 && m.method != 8)
        throw damaged(QStringLiteral("it is compressed by a method (%1) that the office does not read").arg(m.method));
    QFile file(s.path);
    if (s.bytes.isNull() && !file.open(QIODevice::ReadOnly))
        throw Error(Refusal::Unreadable, QStringLiteral("The document cannot be read: %1.").arg(file.errorString()));
    const QByteArray raw = splice::rawData(m, s.bytes, file);
    if (quint64(raw.size()) != m.compressedSize)
        throw damaged(QStringLiteral("its data does not have the size its header gives"));
    const QByteArray data = splice::entryData(raw, m.method, m.size, m.crc);
    // Nothing read is a failure, but for an empty member, whose CRC is that of nothing.
    if (quint64(data.size()) != m.size || (m.size == 0 && m.crc != 0))
        throw damaged(QStringLiteral("its data does not match its checksum"));
    return data;
}

namespace {

// Whether a member is encrypted (traditional or strong encryption, AES included, set this flag).
bool encrypted(const ZipLayout::Member& m) { return m.flags & 0x0001; }

// Packages up to this size are read whole and built in memory, larger ones in their file, so
// that a large document never needs its size in memory.
constexpr qint64 InMemoryLimit = qint64(64) << 20;

// The file at path, whole, when it is a regular file of at most InMemoryLimit bytes; null
// bytes otherwise. Throws Error(Unreadable) for a file that is missing, not regular or unreadable.
// The file's status as it was read goes to status, when given.
QByteArray readWhole(const QString& path, struct stat* status = nullptr)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            throw Error(Refusal::Unreadable, QStringLiteral("The document does not exist."));
        throw Error(Refusal::Unreadable,
                    QStringLiteral("The document cannot be read: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (status)
        *status = info;
    if (!regular || info.st_size > InMemoryLimit) {
        ::close(fd);
        if (!regular)
            throw Error(Refusal::Unreadable, QStringLiteral("The document is not a regular file."));
        return {};
    }
    // One byte more than the file holds tells that it grew while it was read.
    QByteArray data(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    int error = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        done += n;
        // A regular file reads short only at its end: no further read is needed to find it.
        if (done == info.st_size)
            break;
    }
    ::close(fd);
    if (error != 0)
        throw Error(Refusal::Unreadable,
                    QStringLiteral("The document cannot be read: %1.").arg(QString::fromLocal8Bit(std::strerror(error))));
    if (done > info.st_size)
        return {}; // growing: read from the file as a large one
    data.truncate(done);
    return data;
}

// The first bytes of a file; empty when it cannot be read.
QByteArray headOf(const QString& path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(size) : QByteArray();
}

// A document of one file (flat ODF, RTF), whole: its bytes as read, or the file read whole.
void readOneFile(const QString& path, Source& s)
{
    if (!s.bytes.isNull()) {
        s.flatData = s.bytes;
    } else {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw Error(Refusal::Unreadable, QStringLiteral("The document cannot be read: %1.").arg(f.errorString()));
        s.flatData = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw Error(Refusal::Unreadable, QStringLiteral("The document cannot be read: %1.").arg(f.errorString()));
    }
}

void openFlat(const QString& path, Source& s)
{
    s.family = Family::FlatOdf;
    readOneFile(path, s);
    s.flatDocument = flat::parse(s.flatData);
    s.mediaType = s.flatDocument.mediaType;
    s.properties = s.flatDocument.properties;
}

void openRtf(const QString& path, Source& s)
{
    s.family = Family::Rtf;
    readOneFile(path, s);
    s.rtfDocument = rtf::parse(s.flatData);
    s.properties = s.rtfDocument.properties;
}

// A signed package's properties, for reading: what does not read leaves them unread, and the
// package is refused as signed all the same.
template <class Read>
void readSignedProperties(Source& s, Read&& read)
{
    try {
        read();
        s.signedButRead = true;
    } catch (const Error& e) {
        s.properties = {};
        s.signedReadError = e;
    }
}

// A Word, Excel or PowerPoint 97-2003 document: its bytes whole, however large.
void openCompound(const QString& path, Source& s)
{
    s.family = Family::Compound;
    QByteArray data = s.bytes;
    if (data.isNull()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || (data = f.readAll(), f.error() != QFileDevice::NoError))
            throw Error(Refusal::Unreadable, QStringLiteral("The document cannot be read: %1.").arg(f.errorString()));
    }
    s.compound.emplace(std::move(data));
    s.mediaType = s.compound->mediaType;
    if (s.compound->encrypted)
        throw passwordProtected();
    if (s.compound->signedDocument) {
        readSignedProperties(s, [&] { s.properties = s.compound->read(); });
        throw digitallySigned();
    }
    s.properties = s.compound->read();
}

void openOoxmlCore(Source& s);

void openOoxml(Source& s)
{
    s.family = Family::Ooxml;
    s.mediaType.clear();
    bool signedPackage = false;
    for (const ZipLayout::Member& m : s.layout.members) {
        if (encrypted(m))
            throw passwordProtected();
        signedPackage = signedPackage || m.name.startsWith(ooxml::SignaturesFolder);
    }
    if (signedPackage) {
        readSignedProperties(s, [&] { openOoxmlCore(s); });
        throw digitallySigned();
    }
    openOoxmlCore(s);
}

// The core properties part of an Office Open XML package, found through its relationships.
void openOoxmlCore(Source& s)
{
    s.contentTypes = locate(s, ooxml::ContentTypesName);
    s.relationships = locate(s, ooxml::RelationshipsName);
    if (!s.relationships)
        throw Error(Refusal::Damaged, QStringLiteral("The package is damaged: it has no _rels/.rels."));
    s.relationshipsXml = readMember(s, *s.relationships);
    const QString named = ooxml::corePartName(s.relationshipsXml);
    s.coreRelated = !named.isEmpty();
    s.coreName = (named.isEmpty() ? QString::fromLatin1(ooxml::DefaultCoreName) : named).toUtf8();
    s.meta = locate(s, s.coreName.constData());
    if (locate(s, (s.coreName + '/').constData()))
        throw Error(Refusal::Damaged,
                    QStringLiteral("The package is damaged: a folder is named as its core properties part \"%1\" "
                                   "(programs could read different documents from it).").arg(QString::fromUtf8(s.coreName).left(100)));
    if (s.coreRelated && !s.meta)
        throw Error(Refusal::Damaged,
                    QStringLiteral("The package is damaged: its core properties part \"%1\" is missing.").arg(named.left(100)));
    if (s.meta) {
        s.metaXml = readMember(s, *s.meta);
        s.properties = ooxml::readCore(s.metaXml, &s.metaMap);
    }
}

// Opens path, whose bytes s holds already (null bytes: too large, read from the file as it is
// used), and refuses, with its reason, what the engine must not change.
void openPackage(const QString& path, Source& s)
{
    const bool inMemory = !s.bytes.isNull();
    // RTF by its content, whatever its name.
    if (looksLikeRtf(inMemory ? QByteArrayView(s.bytes) : QByteArrayView(headOf(path, 8))))
        return openRtf(path, s);
    // Where every reader's route through the package agrees, members are read where the check
    // proved they lie; a file with no ZIP end record at all is no package.
    s.path = path;
    if (const QString why = inMemory ? zipLayout(s.bytes, s.layout) : zipLayout(path, s.layout); !why.isEmpty())
        throw Error(Refusal::Damaged,
                    QStringLiteral("The package is damaged: %1 (programs could read different documents from it).").arg(why));
    if (!s.layout.zip) {
        if (!inMemory) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw Error(Refusal::Unreadable, QStringLiteral("The document cannot be read: %1.").arg(file.errorString()));
        }
        const QByteArray head = inMemory ? s.bytes.left(512) : headOf(path, 512);
        if (flat::looksLikeXml(head))
            return openFlat(path, s);
        // A password-protected Office Open XML document is an encrypted compound file.
        if (compound::isCompoundFile(head) && familyOfPath(path) == Family::Ooxml)
            throw passwordProtected();
        if (compound::isCompoundFile(head))
            return openCompound(path, s);
        if (familyOfPath(path) == Family::Compound)
            throw Error(Refusal::NotZip, QStringLiteral("The document is not a Word, Excel or PowerPoint 97-2003 document "
                                                        "(it is no compound file)."));
        if (familyOfPath(path) == Family::Rtf)
            throw Error(Refusal::NotZip, QStringLiteral("The document is not an RTF document (it does not begin with {\\rtf)."));
        throw Error(Refusal::NotZip, QStringLiteral("The document is not an ODF package (it is no ZIP file)."));
    }
    s.mimetype = locate(s, MimetypeName);
    s.meta = locate(s, MetaName);
    s.manifest = locate(s, ManifestName);
    if (!s.mimetype && !s.manifest && locate(s, ooxml::ContentTypesName))
        return openOoxml(s);
    if (s.manifest) {
        s.manifestXml = readMember(s, *s.manifest);
        s.facts = xml::readManifest(s.manifestXml);
    }
    s.mediaType = s.mimetype ? QString::fromUtf8(readMember(s, *s.mimetype)) : s.facts.rootMediaType;
    // Only a media type: the office calls it damaged, where a change would add a meta.xml.
    if (isOdfMediaType(s.mediaType) && !s.manifest && !locate(s, "content.xml"))
        throw Error(Refusal::Damaged, QStringLiteral("The package is damaged: it has neither a manifest nor content.xml."));
    if (!isOdfMediaType(s.mediaType))
        throw Error(Refusal::NotTextDocument,
                    s.mediaType.isEmpty()
                        ? QStringLiteral("The document is not an ODF document (it has no media type).")
                        : QStringLiteral("The document is not an ODF document of a type the engine changes (its type is \"%1\").")
                              .arg(s.mediaType.left(100)));
    if (s.facts.encrypted || std::any_of(s.layout.members.cbegin(), s.layout.members.cend(), encrypted))
        throw passwordProtected();
    const auto readMetaXml = [&] {
        if (s.meta) {
            s.metaXml = readMember(s, *s.meta);
            s.properties = xml::readMeta(s.metaXml, &s.metaMap);
        }
    };
    if (locate(s, SignaturesName)) {
        readSignedProperties(s, readMetaXml);
        throw digitallySigned();
    }
    readMetaXml();
}

// A file named as an ODF text document that is no ODF package is a damaged one: the office
// would open it as plain text and store that as a new document. An empty file is no document
// of any format: the office would open it as a new, empty one and store that.
void open(const QString& path, Source& s)
{
    if (!s.bytes.isNull() && s.bytes.isEmpty())
        throw Error(Refusal::Damaged, QStringLiteral("The document is empty (0 bytes): no office document to change."));
    try {
        openPackage(path, s);
        if (s.family == Family::Rtf && namedAsTextDocument(path))
            throw Error(Refusal::Damaged, QStringLiteral("The document is damaged: it is named %1 but is RTF.").arg(QFileInfo(path).suffix()));
    } catch (const Error& e) {
        const bool odf = s.mediaType.startsWith(QLatin1String("application/vnd.oasis.opendocument."));
        if ((e.refusal == Refusal::NotZip || (e.refusal == Refusal::NotTextDocument && !odf)) && namedAsTextDocument(path) &&
            QFileInfo(path).size() > 0)
            throw Error(Refusal::Damaged, QStringLiteral("The document is damaged: it is named %1 but is not an ODF package.")
                                              .arg(QFileInfo(path).suffix()));
        throw;
    }
}
} // namespace

thread_local LastOpened lastOpened;

// Whether the file at path is still the one whose status was then: same file, size and times.
bool unchangedSince(const QString& path, const struct stat& then)
{
    struct stat now {};
    return ::stat(QFile::encodeName(path).constData(), &now) == 0 && sameFileState(now, then);
}

// The document at path, opened; throws its refusal. The document this thread opened last at
// the same path serves again when the file holds the same bytes, or with AsInspected when its
// status is unchanged. A large package is read from its file as it is used, so it is opened
// again in either case.
Source& opened(const QString& path, Bytes bytes)
{
    LastOpened& last = lastOpened;
    const bool held = last.source && !last.source->bytes.isNull() && last.path == path;
    const auto again = [&]() -> Source& {
        if (last.error)
            throw *last.error;
        return *last.source;
    };
    if (held && bytes == Bytes::AsInspected && unchangedSince(path, last.source->status))
        return again();
    auto fresh = std::make_unique<Source>();
    std::optional<Error> unreadable;
    try {
        fresh->bytes = readWhole(path, &fresh->status);
    } catch (const Error& e) {
        unreadable = e;
    }
    // The bytes, not the file's times or size, tell that it is the same document.
    if (held && !fresh->bytes.isNull() && fresh->bytes == last.source->bytes) {
        last.source->status = fresh->status;
        return again();
    }
    last = LastOpened{path, std::move(fresh), std::nullopt};
    try {
        if (unreadable)
            throw *unreadable;
        open(path, *last.source);
    } catch (const Error& e) {
        last.error = e;
        throw;
    }
    return *last.source;
}

// The last opened document is let go (its bytes and archive are no longer needed).
void forgetOpened() { lastOpened = LastOpened{}; }

} // namespace package
