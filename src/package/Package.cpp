#include "package/Package.h"
#include "package/MetaXml.h"
#include "package/ZipCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace package {

namespace {

const QString TextType = QStringLiteral("application/vnd.oasis.opendocument.text");
const QString TemplateType = QStringLiteral("application/vnd.oasis.opendocument.text-template");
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

// A source package opened, with the facts the engine decides on.
struct Source {
    ZipPtr zip;
    QString mediaType;
    std::optional<zip_uint64_t> mimetype, meta, manifest;
    QByteArray metaXml, manifestXml;
    xml::ManifestFacts facts;
    Properties properties;
};

// Opens path and refuses, with its reason, what the engine must not change.
void openPackage(const QString& path, Source& s)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw Error(Refusal::Unreadable, QStringLiteral("The document does not exist."));
    if (!info.isFile())
        throw Error(Refusal::Unreadable, QStringLiteral("The document is not a regular file."));
    // Before libzip's own view: a package it would not open may still be another reader's.
    if (const QString why = zipDisagreement(path); !why.isEmpty())
        throw Error(Refusal::Damaged,
                    QStringLiteral("The package is damaged: %1 (programs could read different documents from it).").arg(why));
    int code = 0;
    errno = 0;
    s.zip.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code));
    if (!s.zip) {
        if (code == ZIP_ER_NOZIP)
            throw Error(Refusal::NotZip, QStringLiteral("The document is not an ODF package (it is no ZIP file)."));
        if (code == ZIP_ER_OPEN || code == ZIP_ER_READ)
            throw Error(Refusal::Unreadable,
                        QStringLiteral("The document cannot be read: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))));
        throw Error(Refusal::Damaged, QStringLiteral("The package is damaged: %1.").arg(zipErrorText(code)));
    }
    zip_t* z = s.zip.get();
    s.mimetype = locate(z, MimetypeName);
    s.meta = locate(z, MetaName);
    s.manifest = locate(z, ManifestName);
    if (s.manifest) {
        s.manifestXml = readMember(z, *s.manifest);
        s.facts = xml::readManifest(s.manifestXml);
    }
    s.mediaType = s.mimetype ? QString::fromUtf8(readMember(z, *s.mimetype)) : s.facts.rootMediaType;
    if (s.mediaType != TextType && s.mediaType != TemplateType)
        throw Error(Refusal::NotTextDocument,
                    s.mediaType.isEmpty()
                        ? QStringLiteral("The document is not an ODF text document or template (it has no media type).")
                        : QStringLiteral("The document is not an ODF text document or template (its type is \"%1\").")
                              .arg(s.mediaType.left(100)));
    bool zipEncrypted = false;
    for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i)
        zipEncrypted = zipEncrypted || statOf(z, zip_uint64_t(i)).encryption_method != ZIP_EM_NONE;
    if (s.facts.encrypted || zipEncrypted)
        throw Error(Refusal::PasswordProtected,
                    QStringLiteral("The document is protected by a password; its properties cannot be changed without it."));
    if (locate(z, SignaturesName))
        throw Error(Refusal::Signed,
                    QStringLiteral("The document is digitally signed; a change would break the signature."));
    if (s.meta) {
        s.metaXml = readMember(z, *s.meta);
        s.properties = xml::readMeta(s.metaXml);
    }
}

// A file named as an ODF text document that is no ODF package is a damaged one: the office
// would open it as plain text and store that as a new document. An empty file is none: the
// office opens it as a new, empty document of its type.
void open(const QString& path, Source& s)
{
    try {
        openPackage(path, s);
    } catch (const Error& e) {
        const bool odf = s.mediaType.startsWith(QLatin1String("application/vnd.oasis.opendocument."));
        if ((e.refusal == Refusal::NotZip || (e.refusal == Refusal::NotTextDocument && !odf)) && namedAsTextDocument(path) &&
            QFileInfo(path).size() > 0)
            throw Error(Refusal::Damaged, QStringLiteral("The document is damaged: it is named %1 but is not an ODF package.")
                                              .arg(QFileInfo(path).suffix()));
        throw;
    }
}

// XML 1.0 holds no control characters but tab and line ends, and no unpaired surrogates.
void checkValue(const QString& value, const QString& what)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < value.size() && value.at(i + 1).isLowSurrogate();
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff ||
            (QChar::isSurrogate(c) && !pair))
            throw Error(Refusal::NotStored,
                        QStringLiteral("The %1 holds a control character that a document cannot store.").arg(what));
        if (pair)
            ++i;
    }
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

Properties applied(Properties p, const Changes& c)
{
    if (c.title)
        p.title = *c.title;
    if (c.subject)
        p.subject = *c.subject;
    if (c.keywords)
        p.keywords = *c.keywords;
    if (c.description)
        p.description = *c.description;
    return p;
}

bool operator==(const Properties& a, const Properties& b)
{
    return a.title == b.title && a.subject == b.subject && a.keywords == b.keywords && a.description == b.description;
}

// The mode for a file created under the user's umask, read without changing it (umask() would
// race with other threads creating files).
mode_t newFileMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
                break;
            }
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

// The temporary output, removed again unless it was renamed to its final name.
class Temporary {
public:
    explicit Temporary(QString path) : path_(std::move(path)) {}
    ~Temporary()
    {
        if (!path_.isEmpty())
            ::unlink(QFile::encodeName(path_).constData());
    }
    const QString& path() const { return path_; }
    void release() { path_.clear(); }

private:
    QString path_;
};

// A stored member whose data does not match its CRC: libzip checks what it copies uncompressed.
struct DamagedMember : Error {
    DamagedMember()
        : Error(Refusal::Damaged, QStringLiteral("The package is damaged: the data of a member does not match its checksum."))
    {
    }
};

void write(Source& src, const std::vector<Planned>& plan, const QString& path)
{
    int code = 0;
    ZipPtr out(zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!out)
        notStored(zipErrorText(code));
    zip_t* z = out.get();
    for (const Planned& m : plan) {
        zip_source_t* data = m.from ? zip_source_zip(z, src.zip.get(), *m.from, ZIP_FL_COMPRESSED, 0, -1)
                                    : zip_source_buffer(z, m.data.constData(), zip_uint64_t(m.data.size()), 0);
        if (!data)
            notStored(zipErrorText(z));
        const zip_int64_t index = zip_file_add(z, m.name.constData(), data, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(data);
            notStored(zipErrorText(z));
        }
        // A raw copy keeps its method (libzip compresses only what the entry's method asks for).
        zip_int32_t method = m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (const auto origin = m.from ? m.from : m.replaces) {
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            if (zip_file_get_external_attributes(src.zip.get(), *origin, 0, &system, &attributes) == 0)
                zip_file_set_external_attributes(z, zip_uint64_t(index), 0, system, attributes);
        }
        if (m.from) {
            const zip_stat_t st = statOf(src.zip.get(), *m.from);
            method = st.comp_method;
            // libzip takes the time of empty members from the clock, not from the source.
            if (zip_file_set_mtime(z, zip_uint64_t(index), st.mtime, 0) != 0)
                notStored(zipErrorText(z));
        }
        if (zip_set_file_compression(z, zip_uint64_t(index), method, 0) != 0)
            notStored(zipErrorText(z));
    }
    int length = 0;
    if (const char* comment = zip_get_archive_comment(src.zip.get(), &length, ZIP_FL_ENC_RAW); comment && length > 0)
        zip_set_archive_comment(z, comment, zip_uint16_t(length));
    if (zip_close(z) != 0) {
        if (zip_error_code_zip(zip_get_error(z)) == ZIP_ER_CRC)
            throw DamagedMember();
        notStored(zipErrorText(z));
    }
    out.release();
}

void verify(Source& src, const std::vector<Planned>& plan, const QString& path, const Properties& expected)
{
    auto fail = [](const QString& why) {
        throw Error(Refusal::NotStored, QStringLiteral("The stored copy did not read back correctly (%1); "
                                                       "nothing was stored.").arg(why));
    };
    int code = 0;
    ZipPtr out(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!out)
        fail(zipErrorText(code));
    if (zip_get_num_entries(out.get(), 0) != zip_int64_t(plan.size()))
        fail(QStringLiteral("member count"));
    for (size_t i = 0; i < plan.size(); ++i) {
        const zip_stat_t got = statOf(out.get(), i);
        if (plan[i].name != got.name)
            fail(QStringLiteral("member order"));
        if (plan[i].from) {
            const zip_stat_t was = statOf(src.zip.get(), *plan[i].from);
            if (got.crc != was.crc || got.size != was.size || got.comp_size != was.comp_size ||
                got.comp_method != was.comp_method)
                fail(QStringLiteral("member \"%1\"").arg(QString::fromUtf8(got.name)));
        } else if (readMember(out.get(), i) != plan[i].data)
            fail(QStringLiteral("member \"%1\"").arg(QString::fromUtf8(got.name)));
    }
    if (const auto meta = locate(out.get(), MetaName); !meta || !(xml::readMeta(readMember(out.get(), *meta)) == expected))
        fail(QStringLiteral("properties"));
}

void syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        notStored(QString::fromLocal8Bit(std::strerror(errno)));
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0)
        notStored(QString::fromLocal8Bit(std::strerror(error)));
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
    Source s;
    try {
        open(path, s);
    } catch (const Error& e) {
        inspection.refusal = e.refusal;
        inspection.reason = QString::fromUtf8(e.what());
    }
    inspection.mediaType = s.mediaType;
    return inspection;
}

Properties readProperties(const QString& path)
{
    Source s;
    open(path, s);
    return s.properties;
}

void changeProperties(const QString& source, const QString& output, const Changes& changes)
{
    checkValues(changes);
    Source src;
    open(source, src);
    zip_t* z = src.zip.get();

    const bool retype = changes.asTextDocument && src.mediaType == TemplateType;
    const bool metaChanged = changes.title || changes.subject || changes.keywords || changes.description;
    const bool addMeta = !src.meta;
    QByteArray meta;
    if (addMeta)
        meta = xml::newMeta(changes, src.facts.version);
    else if (metaChanged)
        meta = xml::rewriteMeta(src.metaXml, changes);
    QByteArray manifest;
    if (src.manifest && (retype || (addMeta && !src.facts.metaListed)))
        manifest = xml::rewriteManifest(src.manifestXml, retype ? TextType : QString(), addMeta && !src.facts.metaListed);

    std::vector<Planned> plan;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    plan.reserve(size_t(count) + 1);
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        Planned m{QByteArray(zip_get_name(z, i, ZIP_FL_ENC_RAW)), i, {}, false, std::nullopt};
        if (retype && i == src.mimetype)
            m = {m.name, std::nullopt, TextType.toUtf8(), true, i};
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

    const QFileInfo target(output);
    if (target.isDir())
        notStored(QStringLiteral("\"%1\" is a folder").arg(output));
    struct stat existing {};
    const bool replacing = ::stat(QFile::encodeName(output).constData(), &existing) == 0;
    const QString name = target.fileName();
    // Hidden, in the same file system as the output, short enough for any name (a character
    // may take four bytes, and libzip adds its own suffix).
    Temporary temporary(target.absolutePath() + QStringLiteral("/.~") + name.left(40) + QLatin1Char('.') +
                        QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp"));
    try {
        write(src, plan, temporary.path());
        // A replaced file keeps its mode; a new one gets the user's default.
        if (::chmod(QFile::encodeName(temporary.path()).constData(),
                    replacing ? (existing.st_mode & 07777) : newFileMode()) != 0)
            notStored(QString::fromLocal8Bit(std::strerror(errno)));
        verify(src, plan, temporary.path(), applied(src.properties, changes));
        // Replacing a file (a source stored in place among them) must never lose it to a crash
        // between the rename and the write-back, so the copy is on disk first. A new output
        // puts nothing at risk: the source is untouched, and a crash costs only that output.
        if (replacing)
            syncFile(temporary.path());
        if (::rename(QFile::encodeName(temporary.path()).constData(), QFile::encodeName(output).constData()) != 0)
            notStored(QString::fromLocal8Bit(std::strerror(errno)));
    } catch (const DamagedMember&) {
        throw;
    } catch (const Error& e) {
        if (e.refusal == Refusal::NotStored)
            throw;
        // A copy that does not read back is a failure of the store, whatever its cause.
        throw Error(Refusal::NotStored, QString::fromUtf8(e.what()));
    }
    // The folder is not synced: after a crash the old entry (or none) is there instead of the
    // new one, and the sync would double the cost of each document.
    temporary.release();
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
