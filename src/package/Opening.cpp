#include "package/Opening.h"
#include "package/Formats.h"
#include "package/Ooxml.h"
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
constexpr zip_uint64_t SmallMemberLimit = 64u << 20;

QString zipErrorText(int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

QString zipErrorText(zip_t* z) { return QString::fromUtf8(zip_error_strerror(zip_get_error(z))); }

zip_stat_t statOf(zip_t* z, zip_uint64_t index)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, 0, &st) != 0)
        throw Error(Refusal::Damaged, QStringLiteral("The package is damaged: %1.").arg(zipErrorText(z)));
    return st;
}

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

std::optional<zip_uint64_t> locate(zip_t* z, const char* name)
{
    const zip_int64_t i = zip_name_locate(z, name, ZIP_FL_ENC_RAW);
    return i < 0 ? std::nullopt : std::optional<zip_uint64_t>(zip_uint64_t(i));
}

// A small member, whole; its CRC is checked by libzip as it is read.
QByteArray readMember(zip_t* z, zip_uint64_t index)
{
    const zip_stat_t st = statOf(z, index);
    auto damaged = [&](const QString& why) {
        return Error(Refusal::Damaged, QStringLiteral("The package member \"%1\" is damaged: %2.")
                                           .arg(QString::fromUtf8(st.name), why));
    };
    if (st.size > SmallMemberLimit)
        throw damaged(QStringLiteral("it is too large"));
    zip_file_t* f = zip_fopen_index(z, index, 0);
    if (!f)
        throw damaged(zipErrorText(z));
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    // One more read reaches the end, where the CRC is compared.
    char probe;
    const bool whole = n == zip_int64_t(st.size) && zip_fread(f, &probe, 1) == 0;
    zip_error_t* error = zip_file_get_error(f);
    // A short read without an error is data that ends before its header says.
    const QString why = zip_error_code_zip(error) == ZIP_ER_OK
                            ? QStringLiteral("its data does not have the size its header gives")
                            : QString::fromUtf8(zip_error_strerror(error));
    zip_fclose(f);
    if (!whole)
        throw damaged(why);
    return data;
}

namespace {

// Whether a member is encrypted (traditional or strong encryption, AES included, set this flag).
bool encrypted(const ZipLayout::Member& m) { return m.flags & 0x0001; }

// The libzip index of a member is its place in the directory, as in the layout; a layout that
// names other members than libzip found is not spliced.
void requireSameMembers(Source& src)
{
    zip_t* z = src.zip.get();
    bool same = zip_get_num_entries(z, 0) == zip_int64_t(src.layout.members.size());
    for (size_t i = 0; same && i < src.layout.members.size(); ++i)
        same = src.layout.members[i].name == zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (!same)
        throw Error(Refusal::Damaged,
                    QStringLiteral("The package is damaged: its directory reads differently to two readers."));
}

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
    zip_t* z = s.zip.get();
    s.contentTypes = locate(z, ooxml::ContentTypesName);
    s.relationships = locate(z, ooxml::RelationshipsName);
    if (!s.relationships)
        throw Error(Refusal::Damaged, QStringLiteral("The package is damaged: it has no _rels/.rels."));
    s.relationshipsXml = readMember(z, *s.relationships);
    const QString named = ooxml::corePartName(s.relationshipsXml);
    s.coreRelated = !named.isEmpty();
    s.coreName = (named.isEmpty() ? QString::fromLatin1(ooxml::DefaultCoreName) : named).toUtf8();
    s.meta = locate(z, s.coreName.constData());
    if (locate(z, (s.coreName + '/').constData()))
        throw Error(Refusal::Damaged,
                    QStringLiteral("The package is damaged: a folder is named as its core properties part \"%1\" "
                                   "(programs could read different documents from it).").arg(QString::fromUtf8(s.coreName).left(100)));
    if (s.coreRelated && !s.meta)
        throw Error(Refusal::Damaged,
                    QStringLiteral("The package is damaged: its core properties part \"%1\" is missing.").arg(named.left(100)));
    if (s.meta) {
        s.metaXml = readMember(z, *s.meta);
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
    // Before libzip's own view: a package it would not open may still be another reader's.
    if (const QString why = inMemory ? zipLayout(s.bytes, s.layout) : zipLayout(path, s.layout); !why.isEmpty())
        throw Error(Refusal::Damaged,
                    QStringLiteral("The package is damaged: %1 (programs could read different documents from it).").arg(why));
    int code = 0;
    errno = 0;
    if (inMemory && s.bytes.isEmpty()) {
        // libzip takes an empty buffer for an empty archive, an empty file for none.
        code = ZIP_ER_NOZIP;
    } else if (inMemory) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* bytes = zip_source_buffer_create(s.bytes.constData(), zip_uint64_t(s.bytes.size()), 0, &error);
        if (bytes) {
            s.zip.reset(zip_open_from_source(bytes, ZIP_RDONLY, &error));
            if (!s.zip)
                zip_source_free(bytes);
        }
        code = zip_error_code_zip(&error);
        zip_error_fini(&error);
    } else {
        s.zip.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code));
    }
    if (!s.zip) {
        if (code == ZIP_ER_NOZIP) {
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
        if (code == ZIP_ER_OPEN || code == ZIP_ER_READ)
            throw Error(Refusal::Unreadable,
                        QStringLiteral("The document cannot be read: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))));
        throw Error(Refusal::Damaged, QStringLiteral("The package is damaged: %1.").arg(zipErrorText(code)));
    }
    requireSameMembers(s);
    zip_t* z = s.zip.get();
    s.mimetype = locate(z, MimetypeName);
    s.meta = locate(z, MetaName);
    s.manifest = locate(z, ManifestName);
    if (!s.mimetype && !s.manifest && locate(z, ooxml::ContentTypesName))
        return openOoxml(s);
    if (s.manifest) {
        s.manifestXml = readMember(z, *s.manifest);
        s.facts = xml::readManifest(s.manifestXml);
    }
    s.mediaType = s.mimetype ? QString::fromUtf8(readMember(z, *s.mimetype)) : s.facts.rootMediaType;
    // Only a media type: the office calls it damaged, where a change would add a meta.xml.
    if (isOdfMediaType(s.mediaType) && !s.manifest && !locate(z, "content.xml"))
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
            s.metaXml = readMember(z, *s.meta);
            s.properties = xml::readMeta(s.metaXml, &s.metaMap);
        }
    };
    if (locate(z, SignaturesName)) {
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
