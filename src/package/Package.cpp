#include "package/Package.h"
#include "package/Formats.h"
#include "package/Opening.h"
#include "package/Plans.h"
#include "package/Splice.h"
#include "package/Store.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace package {

using splice::DamagedMember;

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
    // A new entry's time goes through the C library's time zone; with TZ unset, each conversion
    // reads the status of /etc/localtime under a process-wide lock, and workers wait on each
    // other. The zone that file links to, named in TZ, is the same zone without those reads;
    // programs started from here see the same zone too.
    if (std::getenv("TZ") || std::getenv("TZDIR"))
        return;
    char target[PATH_MAX];
    static constexpr char Zones[] = "/usr/share/zoneinfo/";
    if (::realpath("/etc/localtime", target) && std::strncmp(target, Zones, sizeof Zones - 1) == 0 &&
        target[sizeof Zones - 1] != '\0')
        ::setenv("TZ", target + sizeof Zones - 1, 0);
}

} // namespace package
