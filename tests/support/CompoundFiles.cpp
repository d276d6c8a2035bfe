/*
 * Builds compound-file test data in memory. compoundFile hands each stream and storage to libgsf's
 * OLE writer over a memory sink, initialising libgsf once per process. summarySet and textValue
 * assemble a summary property set byte by byte, little-endian. wordStreams gives a Word document's
 * stream list for compoundFile, and olefileView reads a written file back through Python's olefile
 * so the two can be compared.
 */
#include "CompoundFiles.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <QMap>
#include <QProcess>
#include <mutex>
#include <stdexcept>

namespace {

// Appends v as four bytes, lowest first, so 0x1E gives 1E 00 00 00.
void append32(QByteArray& d, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        d.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray compoundFile(const std::vector<CompoundStream>& streams, int sectorSize)
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
    GsfOutput* sink = gsf_output_memory_new();
    GsfOutfile* root = gsf_outfile_msole_new_full(sink, guint(sectorSize), 64);
    // Storages are keyed by their path with a trailing slash, so a storage named by several
    // streams is made once; opened keeps the order they were made in.
    QMap<QString, GsfOutfile*> storages;
    QList<GsfOutfile*> opened;
    const auto storage = [&](const QString& path) {
        GsfOutfile* parent = root;
        QString sofar;
        for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            sofar += part + QLatin1Char('/');
            if (!storages.contains(sofar)) {
                GsfOutput* made = gsf_outfile_new_child(parent, part.toUtf8().constData(), TRUE);
                storages.insert(sofar, GSF_OUTFILE(made));
                opened << GSF_OUTFILE(made);
            }
            parent = storages.value(sofar);
        }
        return parent;
    };
    for (const CompoundStream& s : streams) {
        // A path ending in a slash only makes its storage, which may stay empty.
        if (s.path.endsWith(QLatin1Char('/'))) {
            storage(s.path);
            continue;
        }
        // For "ObjectPool/_123/x" the parent is the storage "ObjectPool/_123" and the stream is
        // named "x"; a path with no slash puts the stream in the root.
        const qsizetype slash = s.path.lastIndexOf(QLatin1Char('/'));
        GsfOutfile* parent = slash < 0 ? root : storage(s.path.left(slash));
        GsfOutput* child = gsf_outfile_new_child(parent, s.path.mid(slash + 1).toUtf8().constData(), FALSE);
        gsf_output_write(child, size_t(s.data.size()), reinterpret_cast<const guint8*>(s.data.constData()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    // Storages close in reverse order of making, so each nested one closes before the one holding
    // it, and all of them before the root.
    for (qsizetype i = opened.size() - 1; i >= 0; --i) {
        gsf_output_close(GSF_OUTPUT(opened[i]));
        g_object_unref(opened[i]);
    }
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    const QByteArray bytes(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink))),
                           qsizetype(gsf_output_size(sink)));
    g_object_unref(sink);
    return bytes;
}

// Type 0x1E, then a length that counts the added zero, then the bytes padded to a multiple of
// four: "ab" gives 8 header bytes, a, b, 0 and one padding zero, 12 in all.
QByteArray textValue(const QByteArray& bytes)
{
    QByteArray v;
    append32(v, 0x1E);
    append32(v, quint32(bytes.size() + 1));
    v += bytes + '\0';
    while (v.size() % 4)
        v.append('\0');
    return v;
}

QByteArray summarySet(int codePage, const QList<QPair<quint32, QByteArray>>& properties, int sets)
{
    QList<QPair<quint32, QByteArray>> all;
    // The code page is property 1, of type 2, its 16-bit value widened without sign: 65001 is
    // written as E9 FD 00 00.
    if (codePage != 0) {
        QByteArray page;
        append32(page, 2);
        append32(page, quint16(qint16(codePage)));
        all << qMakePair(1u, page);
    }
    all += properties;
    QByteArray list, body;
    // Values start after the section's size and count (8 bytes) and one 8-byte id-offset pair per
    // property, with offsets counted from the section's start: three properties put the first
    // value at 32.
    const quint32 start = 8 + 8 * quint32(all.size());
    for (const auto& [id, value] : all) {
        append32(list, id);
        append32(list, start + quint32(body.size()));
        body += value;
    }
    QByteArray section;
    append32(section, start + quint32(body.size()));
    append32(section, quint32(all.size()));
    section += list + body;
    const QByteArray format = QByteArray::fromHex("e0859ff2f94f6810ab9108002b27b3d9");
    QByteArray s;
    // The header takes 28 bytes and each set's entry 20 (format identifier and offset). With two
    // sets the first section starts at 68 and the second one section length later, and all the
    // sections are identical.
    append32(s, 0xFFFE);
    append32(s, 0x00020006);
    s += QByteArray(16, '\0');
    append32(s, quint32(sets));
    const quint32 first = 28 + 20 * quint32(sets);
    for (int i = 0; i < sets; ++i) {
        s += format;
        append32(s, first + quint32(i) * quint32(section.size()));
    }
    for (int i = 0; i < sets; ++i)
        s += section;
    return s;
}

std::vector<CompoundStream> wordStreams(const QByteArray& summary, bool encrypted)
{
    // A file information block long enough to be a regular stream (beyond 4096 bytes).
    QByteArray fib(6000, '\0');
    fib[0] = char(0xEC);
    fib[1] = char(0xA5);
    fib[2] = char(0xC1);
    if (encrypted)
        fib[11] = 0x01;
    // From byte 32 on, the block cycles through the letters by position, so byte 32 holds 'g'.
    for (qsizetype i = 32; i < fib.size(); ++i)
        fib[i] = char('a' + i % 26);
    std::vector<CompoundStream> streams{{QStringLiteral("WordDocument"), fib},
                                        {QStringLiteral("1Table"), QByteArray(700, 'T')},
                                        {QStringLiteral("\001CompObj"), QByteArray("compobj-bytes")},
                                        {QStringLiteral("ObjectPool/"), {}},
                                        {QStringLiteral("ObjectPool/_123/\001Ole10Native"), QByteArray(90, 'O')}};
    if (!summary.isEmpty())
        streams.push_back({QStringLiteral("\005SummaryInformation"), summary});
    streams.push_back({QStringLiteral("\005DocumentSummaryInformation"), QByteArray(120, 'D')});
    return streams;
}

QByteArray olefileView(const QString& path)
{
    // The script masks the code page to 16 bits, so a signed -535 reads as 65001, and it takes
    // 1252 when no code page is stored.
    static const char* const script = R"(
import hashlib, json, sys
try:
    import olefile
except ImportError:
    sys.exit(3)
o = olefile.OleFileIO(sys.argv[1])
m = o.get_metadata()
page = (m.codepage or 1252) & 0xFFFF
enc = 'utf-8' if page == 65001 else 'utf-16-le' if page == 1200 else 'cp%d' % page
def text(v):
    return v.decode(enc) if isinstance(v, bytes) else (v or '')
view = {k: text(getattr(m, k)) for k in ('title', 'subject', 'keywords', 'comments')}
view['codepage'] = page
view['streams'] = {'/'.join(e): hashlib.sha256(o.openstream(e).read()).hexdigest() for e in o.listdir()}
print(json.dumps(view))
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    // Exit code 3 means olefile could not be imported and gives the empty result. A run over 60
    // seconds, a crash or any other non-zero exit throws.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error("olefile did not finish");
    if (p.exitCode() == 3)
        return {};
    if (p.exitCode() != 0)
        throw std::runtime_error(("olefile failed: " + p.readAllStandardError()).toStdString());
    return p.readAllStandardOutput();
}
