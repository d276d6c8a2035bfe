#include "package/Package.h"
#include "package/CompoundDocument.h"
#include "package/FlatOdf.h"
#include "package/Formats.h"
#include "package/MetaXml.h"
#include "package/Ooxml.h"
#include "package/Rtf.h"
#include "package/Splice.h"
#include "package/ZipCheck.h"
#include "shell/ChangingInPlace.h"
#include "shell/OwnedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace package {

namespace {

const char* const MimetypeName = "mimetype";
const char* const MetaName = "meta.xml";
const char* const ManifestName = "META-INF/manifest.xml";
const char* const SignaturesName = "META-INF/documentsignatures.xml";
// meta.xml and the manifest are read whole; anything larger than this is no real one.
constexpr zip_uint64_t SmallMemberLimit = 64u << 20;

struct Discard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, Discard>;

QString zipErrorText(int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

QString zipErrorText(zip_t* z) { return QString::fromUtf8(zip_error_strerror(zip_get_error(z))); }

[[noreturn]] void notStored(const QString& why)
{
    throw Error(Refusal::NotStored, QStringLiteral("The document could not be stored: %1.").arg(why));
}

std::optional<zip_uint64_t> locate(zip_t* z, const char* name)
{
    const zip_int64_t i = zip_name_locate(z, name, ZIP_FL_ENC_RAW);
    return i < 0 ? std::nullopt : std::optional<zip_uint64_t>(zip_uint64_t(i));
}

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

// A source document opened, with the facts the engine decides on.
struct Source {
    // The whole file when it is small enough to be read at once (null otherwise): the package
    // is examined and copied from these bytes, with no further reads of the file. First, so
    // that it outlives the archive read from it.
    QByteArray bytes;
    Family family = Family::Odf;
    ZipPtr zip;
    QString mediaType;
    std::optional<zip_uint64_t> mimetype, meta, manifest;
    QByteArray metaXml, manifestXml;
    xml::ManifestFacts facts;
    Properties properties;
    // Office Open XML: the core properties part (meta stands for it), the relationships (and
    // their bytes) and content types that a new one is named in.
    QByteArray coreName;
    bool coreRelated = false;
    std::optional<zip_uint64_t> relationships, contentTypes;
    QByteArray relationshipsXml;
    // Flat ODF and RTF: the whole file.
    QByteArray flatData;
    flat::Document flatDocument;
    rtf::Document rtfDocument;
    // A compound file (.doc .xls .ppt): the whole file, checked.
    std::optional<compound::Document> compound;
    // Where each member lies, as the ZIP check proved it: what a change copies.
    ZipLayout layout;
    // Signed: refused for a change, but its properties were read (a read leaves the signature
    // whole), or why they could not be.
    bool signedButRead = false;
    std::optional<Error> signedReadError;
    // The file's status when its bytes were read: a later use of them checks it is still the same file.
    struct stat status {};
};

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
        s.properties = ooxml::readCore(s.metaXml);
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
            s.properties = xml::readMeta(s.metaXml);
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

// The document that this thread opened last, with the refusal it met, if any: the run inspects
// a document, reads it and changes it, and each may find it here instead of examining it again.
struct LastOpened {
    QString path;
    std::unique_ptr<Source> source;
    std::optional<Error> error;
};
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
Source& opened(const QString& path, Bytes bytes = Bytes::ReadAgain)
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

void checkValue(const QString& value, const QString& what)
{
    if (!storableText(value))
        throw Error(Refusal::NotStored,
                    QStringLiteral("The %1 holds a control character that a document cannot store.").arg(what));
}

void checkValues(const Changes& c)
{
    if (c.title)
        checkValue(*c.title, QStringLiteral("title"));
    if (c.subject)
        checkValue(*c.subject, QStringLiteral("subject"));
    if (c.keywords)
        for (const QString& k : *c.keywords)
            checkValue(k, QStringLiteral("keyword list"));
    if (c.description)
        checkValue(*c.description, QStringLiteral("comment"));
}

// The mode for a file created under the user's umask, read without changing it (umask() would
// race with other threads creating files).
mode_t newFileMode()
{
    mode_t mask = 022;
    // One read of the small file, without the checks a QFile makes on each of its reads.
    char text[4096];
    ssize_t size = -1;
    if (const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC); fd >= 0) {
        do
            size = ::read(fd, text, sizeof text);
        while (size < 0 && errno == EINTR);
        ::close(fd);
    }
    const QByteArray status = QByteArray::fromRawData(text, qsizetype(std::max<ssize_t>(size, 0)));
    if (const qsizetype at = status.indexOf("\nUmask:"); at >= 0) {
        const qsizetype end = status.indexOf('\n', at + 1);
        bool ok = false;
        const uint value = status.mid(at + 7, end < 0 ? -1 : end - at - 7).trimmed().toUInt(&ok, 8);
        if (ok)
            mask = mode_t(value);
    }
    return 0666 & ~mask;
}

// A member as the output must hold it: copied raw from the source, or new bytes.
struct Planned {
    QByteArray name;
    std::optional<zip_uint64_t> from; // source index when copied raw
    QByteArray data;                  // otherwise
    bool stored = false;              // new bytes written uncompressed
    std::optional<zip_uint64_t> replaces; // the source member that new bytes replace
};

// The temporary output, removed again unless it was renamed to its final name: hidden, in the
// same file system as the output, named so that a later run can tell that its writer is gone,
// and named only when it is first asked for.
class Temporary {
public:
    explicit Temporary(QString output) : output_(std::move(output)) {}
    ~Temporary()
    {
        if (!path_.isEmpty())
            ::unlink(QFile::encodeName(path_).constData());
        // The run's record in the folder may go once nothing of ours is left there.
        if (named_)
            releaseRunFolder(QFileInfo(output_).absolutePath());
    }
    const QString& path()
    {
        if (path_.isEmpty() && !named_) {
            path_ = temporaryBeside(output_);
            named_ = true;
        }
        return path_;
    }
    void release() { path_.clear(); }

private:
    const QString output_;
    QString path_;
    bool named_ = false;
};

using splice::DamagedMember;

std::vector<splice::Part> parts(const std::vector<Planned>& plan)
{
    std::vector<splice::Part> parts;
    parts.reserve(plan.size());
    for (const Planned& m : plan) {
        splice::Part p;
        if (m.from)
            p.from = size_t(*m.from);
        else
            p = {std::nullopt, m.name, m.data, m.stored, m.replaces ? std::optional<size_t>(size_t(*m.replaces)) : std::nullopt};
        parts.push_back(std::move(p));
    }
    return parts;
}

// The source a large package is spliced from: its file, which must still be the one examined.
int openUnchanged(const QString& path, const struct stat& then)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat now {};
    if (fd >= 0 && ::fstat(fd, &now) == 0 && sameFileState(now, then))
        return fd;
    if (fd >= 0)
        ::close(fd);
    notStored(QStringLiteral("the document changed while it was read"));
}

// The package spliced in memory (file empty: returned) or into file (created there).
QByteArray build(Source& src, const std::vector<Planned>& plan, const QString& source, const QString& file)
{
    if (file.isEmpty())
        return splice::spliced(src.layout, src.bytes, parts(plan));
    const int in = openUnchanged(source, src.status);
    const int out = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        notStored(QString::fromLocal8Bit(std::strerror(error)));
    }
    const auto closeBoth = [&] {
        const bool closed = ::close(out) == 0;
        ::close(in);
        return closed;
    };
    try {
        splice::splicedToFile(src.layout, in, parts(plan), out);
    } catch (...) {
        closeBoth();
        throw;
    }
    if (!closeBoth())
        notStored(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// The built package read back by the ZIP check, as any source is: every route through it finds
// the planned members, the copied ones with the source's facts, the new ones with the planned
// bytes; and the properties read back as intended.
void verify(Source& src, const std::vector<Planned>& plan, const QByteArray& built, const QString& file,
            const Properties& expected)
{
    auto fail = [](const QString& why) {
        throw Error(Refusal::NotStored, QStringLiteral("The stored copy did not read back correctly (%1); "
                                                       "nothing was stored.").arg(why));
    };
    ZipLayout out;
    if (const QString why = built.isNull() ? zipLayout(file, out) : zipLayout(built, out); !why.isEmpty() || !out.zip)
        fail(why.isEmpty() ? QStringLiteral("no package") : why);
    if (out.members.size() != plan.size())
        fail(QStringLiteral("member count"));
    QFile read(file);
    if (built.isNull() && !read.open(QIODevice::ReadOnly))
        fail(read.errorString());
    const bool ooxml = src.family == Family::Ooxml;
    const QByteArray metaName = ooxml ? src.coreName : QByteArray(MetaName);
    std::optional<QByteArray> xml;
    for (size_t i = 0; i < plan.size(); ++i) {
        const ZipLayout::Member& got = out.members[i];
        if (plan[i].name != got.name)
            fail(QStringLiteral("member order"));
        if (plan[i].from) {
            const ZipLayout::Member& was = src.layout.members[*plan[i].from];
            if (got.crc != was.crc || got.size != was.size || got.compressedSize != was.compressedSize ||
                got.method != was.method || got.end - got.offset != was.end - was.offset)
                fail(QStringLiteral("member \"%1\"").arg(QString::fromUtf8(got.name)));
            continue;
        }
        QByteArray raw;
        if (built.isNull()) {
            read.seek(qint64(got.dataOffset));
            raw = read.read(qint64(got.compressedSize));
        } else {
            raw = QByteArray::fromRawData(built.constData() + got.dataOffset, qsizetype(got.compressedSize));
        }
        if (splice::entryData(raw, got.method, got.size, got.crc) != plan[i].data)
            fail(QStringLiteral("member \"%1\"").arg(QString::fromUtf8(got.name)));
        if (plan[i].name == metaName)
            xml = plan[i].data;
    }
    if (!xml) {
        const auto meta = locate(src.zip.get(), metaName.constData());
        if (!meta)
            fail(QStringLiteral("properties"));
        xml = src.metaXml;
    }
    if (!((ooxml ? ooxml::readCore(*xml) : xml::readMeta(*xml)) == expected))
        fail(QStringLiteral("properties"));
}

// Writes size bytes; 0 or the error number.
int writeAll(int fd, const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno != EINTR)
            return errno;
        // Nothing taken and no error: asking again would never end.
        if (n == 0)
            return EIO;
        if (n > 0)
            done += size_t(n);
    }
    return 0;
}

// The document under a new name (written unless it is there already), with the given mode or,
// without one, the mode the user's umask gives a new file; on disk before this returns when
// sync is asked for.
void writeFile(const QByteArray& data, bool written, const QString& path, std::optional<mode_t> mode,
               bool sync)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          written ? O_RDONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0)
        notStored(QString::fromLocal8Bit(std::strerror(errno)));
    // A package built in its file was created under a mode of its own.
    int error = 0;
    if ((mode || written) && ::fchmod(fd, mode ? *mode : newFileMode()) != 0)
        error = errno;
    if (error == 0 && !written)
        error = writeAll(fd, data.constData(), size_t(data.size()));
    if (error == 0 && sync && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        notStored(QString::fromLocal8Bit(std::strerror(error)));
}

// A new document stored under its name at once whole: written unnamed in the output's folder,
// then linked under its name. Taken when a file took the name meanwhile; NotThisWay, with
// nothing left behind, when the folder's file system cannot make unnamed files, /proc is
// missing, or anything else fails: the caller then stores it the usual way (temporary name and
// rename), which also tells what went wrong. A link that fails for another reason than a taken
// name fails for every document of the process (no /proc, say), so later ones are not written
// twice.
enum class Unnamed { Stored, Taken, NotThisWay };

Unnamed storeUnnamed(const QByteArray& data, const QString& output)
{
    static std::atomic<bool> linkable{true};
    if (!linkable.load(std::memory_order_relaxed))
        return Unnamed::NotThisWay;
    const QByteArray path = QFile::encodeName(output);
    const int fd = ::open(QFile::encodeName(QFileInfo(output).path()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return Unnamed::NotThisWay;
    bool linked = false, taken = false;
    if (writeAll(fd, data.constData(), size_t(data.size())) == 0) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        linked = ::linkat(AT_FDCWD, self, AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0;
        taken = !linked && errno == EEXIST;
        if (!linked && !taken)
            linkable.store(false, std::memory_order_relaxed);
    }
    if (::close(fd) == 0)
        return linked ? Unnamed::Stored : taken ? Unnamed::Taken : Unnamed::NotThisWay;
    // The name is ours: the link made it, and only a name that was free takes one.
    if (linked)
        ::unlink(path.constData());
    return Unnamed::NotThisWay;
}

// The source is still the file whose bytes were changed: otherwise another program wrote it
// meanwhile, and storing the change would lose what it wrote.
void requireSourceUnchanged(const QString& source, const struct stat& then)
{
    if (!unchangedSince(source, then))
        throw Error(Refusal::SourceChanged,
                    QStringLiteral("The document was changed by another program while it was being changed; nothing was stored."));
}

[[noreturn]] void outputExists(const QString& output)
{
    throw Error(Refusal::OutputExists, QStringLiteral("The output \"%1\" exists; it is not replaced.").arg(output));
}

// The temporary file under the output's name, which it takes only while no file has it: a
// rename that does not replace; where the file system knows none (FUSE, NFS), a second link
// (which no POSIX file system makes over a taken name) and the temporary name's removal; where
// it knows no links either, the name claimed by an empty file made exclusively, which the
// document then replaces. The temporary name is gone when this returns.
void publishNew(const QString& temporary, const QString& output)
{
    const QByteArray from = QFile::encodeName(temporary), to = QFile::encodeName(output);
    const auto failed = [&](int error) {
        if (error == EEXIST)
            outputExists(output);
        notStored(QString::fromLocal8Bit(std::strerror(error)));
    };
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        failed(errno);
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
        failed(errno);
    const int claim = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (claim < 0)
        failed(errno);
    ::close(claim);
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        failed(error);
    }
}

// The members of a changed ODF package.
std::vector<Planned> odfPlan(Source& src, const Changes& changes)
{
    zip_t* z = src.zip.get();
    const bool retype = changes.asDocument && isOdfTemplate(src.mediaType);
    const QString documentType = documentMediaType(src.mediaType);
    const bool metaChanged = changes.changesAny();
    const bool addMeta = !src.meta;
    QByteArray meta;
    if (addMeta)
        meta = xml::newMeta(changes, src.facts.version);
    else if (metaChanged)
        meta = xml::rewriteMeta(src.metaXml, changes);
    QByteArray manifest;
    if (src.manifest && (retype || (addMeta && !src.facts.metaListed)))
        manifest = xml::rewriteManifest(src.manifestXml, retype ? documentType : QString(), addMeta && !src.facts.metaListed);

    std::vector<Planned> plan;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    plan.reserve(size_t(count) + 1);
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        Planned m{QByteArray(zip_get_name(z, i, ZIP_FL_ENC_RAW)), i, {}, false, std::nullopt};
        if (retype && i == src.mimetype)
            m = {m.name, std::nullopt, documentType.toUtf8(), true, i};
        else if (!meta.isNull() && i == src.meta)
            m = {m.name, std::nullopt, meta, false, i};
        else if (!manifest.isNull() && i == src.manifest)
            m = {m.name, std::nullopt, manifest, false, i};
        // A new meta.xml goes before the manifest, where the office puts its own.
        if (addMeta && i == src.manifest)
            plan.push_back({MetaName, std::nullopt, meta, false, std::nullopt});
        plan.push_back(std::move(m));
    }
    if (addMeta && !src.manifest)
        plan.push_back({MetaName, std::nullopt, meta, false, std::nullopt});
    return plan;
}

// The members of a changed Office Open XML package: core.xml rewritten, or added with its
// relationship and content type.
std::vector<Planned> ooxmlPlan(Source& src, const Changes& changes)
{
    zip_t* z = src.zip.get();
    const bool addCore = !src.meta;
    // A part no property of which changes is copied as it is, as meta.xml is.
    const QByteArray core = addCore               ? ooxml::newCore(changes)
                          : changes.changesAny() ? ooxml::rewriteCore(src.metaXml, changes)
                                                  : QByteArray();
    QByteArray relationships, contentTypes;
    if (!src.coreRelated)
        relationships = ooxml::addCoreRelationship(src.relationshipsXml);
    if (addCore && src.contentTypes)
        contentTypes = ooxml::addCoreOverride(readMember(z, *src.contentTypes));
    std::vector<Planned> plan;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    plan.reserve(size_t(count) + 1);
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        Planned m{QByteArray(zip_get_name(z, i, ZIP_FL_ENC_RAW)), i, {}, false, std::nullopt};
        if (!core.isNull() && i == src.meta)
            m = {m.name, std::nullopt, core, false, i};
        else if (!relationships.isNull() && i == src.relationships)
            m = {m.name, std::nullopt, relationships, false, i};
        else if (!contentTypes.isNull() && i == src.contentTypes)
            m = {m.name, std::nullopt, contentTypes, false, i};
        plan.push_back(std::move(m));
    }
    if (addCore)
        plan.push_back({src.coreName, std::nullopt, core, false, std::nullopt});
    return plan;
}

} // namespace

bool namedAsTextDocument(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(QLatin1String("odt"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("ott"), Qt::CaseInsensitive) == 0;
}

void requireUndamaged(const QString& path)
{
    const Inspection inspection = inspect(path);
    if (inspection.refusal == Refusal::Damaged)
        throw Error(Refusal::Damaged, inspection.reason);
}

Inspection inspect(const QString& path)
{
    Inspection inspection;
    try {
        opened(path);
    } catch (const Error& e) {
        inspection.refusal = e.refusal;
        inspection.reason = QString::fromUtf8(e.what());
    }
    inspection.mediaType = lastOpened.source->mediaType;
    inspection.family = lastOpened.source->family;
    return inspection;
}

Properties readProperties(const QString& path, Bytes bytes)
{
    try {
        return opened(path, bytes).properties;
    } catch (const Error& e) {
        // A signature keeps a document from being changed, not from being read; what kept its
        // properties from being read is told instead.
        if (e.refusal == Refusal::Signed && lastOpened.source) {
            if (lastOpened.source->signedButRead)
                return lastOpened.source->properties;
            if (lastOpened.source->signedReadError)
                throw *lastOpened.source->signedReadError;
        }
        throw;
    }
}

Properties changeProperties(const QString& source, const QString& output, const Changes& changes, Bytes bytes)
{
    checkValues(changes);
    // Whatever happens, the document's bytes are let go afterwards.
    const std::unique_ptr<LastOpened, void (*)(LastOpened*)> forget(&lastOpened, [](LastOpened*) { forgetOpened(); });
    Source& src = opened(source, bytes);
    std::vector<Planned> plan;
    QByteArray flatData;
    // A whole file, not a package built member by member: flat ODF, RTF and compound files.
    const bool whole = src.family == Family::FlatOdf || src.family == Family::Rtf || src.family == Family::Compound;
    if (src.family == Family::FlatOdf)
        flatData = flat::change(src.flatData, src.flatDocument, changes);
    else if (src.family == Family::Rtf)
        flatData = rtf::change(src.flatData, src.rtfDocument, changes);
    else if (src.family == Family::Compound)
        flatData = src.compound->change(changes); // verified as it is made
    else
        plan = src.family == Family::Ooxml ? ooxmlPlan(src, changes) : odfPlan(src, changes);

    struct stat existing {};
    const bool replacing = ::stat(QFile::encodeName(output).constData(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode))
        notStored(QStringLiteral("\"%1\" is a folder").arg(output));
    if (replacing && !changes.replaceOutput)
        outputExists(output);
    Temporary temporary(output);
    try {
        // The document is built (in memory, or in its temporary file when large) and verified
        // before anything takes its name.
        const bool onDisk = !whole && src.bytes.isNull();
        // A package's bytes take the flat document's place (none when built in its file).
        if (src.family == Family::FlatOdf) {
            flat::verifyChange(src.flatData, src.flatDocument, flatData, applied(src.properties, changes));
        } else if (src.family == Family::Rtf) {
            rtf::verifyChange(src.flatData, src.rtfDocument, flatData, applied(src.properties, changes));
        } else if (src.family != Family::Compound) {
            const QString file = onDisk ? temporary.path() : QString();
            flatData = build(src, plan, source, file);
            verify(src, plan, flatData, file, applied(src.properties, changes));
        }
        // A replaced file keeps its mode; a new one gets the user's default. Replacing a file (a
        // source stored in place among them) must never lose it to a crash between the rename
        // and the write-back, so the copy is on disk first. A new output puts nothing at risk:
        // the source is untouched, and a crash costs only that output. It takes its name whole,
        // without a temporary name of its own where the file system allows.
        // A file that another program makes under the output's name meanwhile is replaced only
        // where outputs may be.
        if (!replacing && !onDisk) {
            requireSourceUnchanged(source, src.status);
            const Unnamed stored = storeUnnamed(flatData, output);
            if (stored == Unnamed::Stored)
                return src.properties;
            if (stored == Unnamed::Taken && !changes.replaceOutput)
                outputExists(output);
        }
        writeFile(flatData, onDisk, temporary.path(), replacing ? std::optional<mode_t>(existing.st_mode & 07777) : std::nullopt,
                  replacing);
        requireSourceUnchanged(source, src.status);
        if (!replacing && !changes.replaceOutput)
            publishNew(temporary.path(), output);
        else if (::rename(QFile::encodeName(temporary.path()).constData(), QFile::encodeName(output).constData()) != 0)
            notStored(QString::fromLocal8Bit(std::strerror(errno)));
    } catch (const DamagedMember&) {
        throw;
    } catch (const Error& e) {
        if (e.refusal == Refusal::NotStored || e.refusal == Refusal::OutputExists || e.refusal == Refusal::SourceChanged)
            throw;
        // A copy that does not read back is a failure of the store, whatever its cause.
        throw Error(Refusal::NotStored, QString::fromUtf8(e.what()));
    }
    // The folder is not synced: after a crash the old entry (or none) is there instead of the
    // new one, and the sync would double the cost of each document.
    temporary.release();
    return src.properties;
}

void prepareProcessForManyDocuments()
{
    // Each document takes and frees the same few hundred KB (its bytes, the new package, the
    // compressor's tables). By default the C library hands such memory back to the system after
    // each document and faults it in again for the next; with two workers each return also
    // stops the other core to flush its address cache. Kept, memory stays what one document needs.
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // the largest the C library takes
    // libzip converts each member's time through the C library's time zone; with TZ unset, each
    // conversion reads the status of /etc/localtime under a process-wide lock (some fifty times
    // a document), and workers wait on each other. The zone that file links to, named in TZ, is
    // the same zone without those reads; programs started from here see the same zone too.
    if (std::getenv("TZ") || std::getenv("TZDIR"))
        return;
    char target[PATH_MAX];
    static constexpr char Zones[] = "/usr/share/zoneinfo/";
    if (::realpath("/etc/localtime", target) && std::strncmp(target, Zones, sizeof Zones - 1) == 0 &&
        target[sizeof Zones - 1] != '\0')
        ::setenv("TZ", target + sizeof Zones - 1, 0);
}

QStringList droppedMedia(const QString& source, const QString& output)
{
    int code = 0;
    ZipPtr in(zip_open(QFile::encodeName(source).constData(), ZIP_RDONLY, &code));
    if (!in)
        return {};
    ZipPtr out(zip_open(QFile::encodeName(output).constData(), ZIP_RDONLY, &code));
    // Content is told by CRC and size; embedded objects' own XML streams are rewritten by the
    // office whenever it stores, so an object counts as kept when its folder still holds content.xml.
    QSet<QPair<quint32, quint64>> contents;
    QSet<QString> names;
    if (out)
        for (zip_int64_t i = 0, n = zip_get_num_entries(out.get(), 0); i < n; ++i) {
            zip_stat_t st;
            if (zip_stat_index(out.get(), zip_uint64_t(i), 0, &st) == 0) {
                contents.insert({st.crc, st.size});
                names.insert(QString::fromUtf8(st.name));
            }
        }
    QStringList dropped;
    for (zip_int64_t i = 0, n = zip_get_num_entries(in.get(), 0); i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(in.get(), zip_uint64_t(i), 0, &st) != 0)
            continue;
        const QString name = QString::fromUtf8(st.name);
        if (name.endsWith(QLatin1Char('/')))
            continue;
        const bool replacement = name.startsWith(QLatin1String("ObjectReplacements/"));
        const bool picture = name.startsWith(QLatin1String("Pictures/")) || replacement;
        const qsizetype slash = name.indexOf(QLatin1Char('/'));
        const bool object = name.startsWith(QLatin1String("Object ")) && slash > 0;
        if (!picture && !object)
            continue;
        if (object && name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) {
            if (!names.contains(name.left(slash + 1) + QStringLiteral("content.xml")))
                dropped << name;
        } else if (replacement && names.contains(name)) {
            // The office may draw an object's stand-in picture anew when it stores; the object
            // is kept while its stand-in is.
        } else if (!contents.contains({quint32(st.crc), quint64(st.size)}))
            dropped << name;
    }
    return dropped;
}

void requireMediaKept(const QString& stored, const QString& source)
{
    const QStringList dropped = droppedMedia(source, stored);
    if (dropped.isEmpty())
        return;
    qsizetype pictures = 0;
    for (const QString& name : dropped)
        if (name.startsWith(QLatin1String("Pictures/")))
            ++pictures;
    const qsizetype objects = dropped.size() - pictures;
    QStringList what;
    if (pictures)
        what << (pictures == 1 ? QStringLiteral("1 picture") : QStringLiteral("%1 pictures").arg(pictures));
    if (objects)
        what << (objects == 1 ? QStringLiteral("1 embedded object") : QStringLiteral("%1 embedded objects").arg(objects));
    throw Failure(QStringLiteral("the office dropped %1 of this document; nothing was stored")
                      .arg(what.join(QStringLiteral(" and "))));
}

} // namespace package
