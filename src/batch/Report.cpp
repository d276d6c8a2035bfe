/*
 * Writes the run's report through one descriptor opened for appending, as JSON lines or as CSV.
 * jsonWith and csvWith turn a DocumentResult into the fields of ReportColumns; record picks the
 * form and trims CSV fields to an existing header's count, and append writes the bytes. The
 * constructor writes a new CSV report's header, counts an existing header's fields and ends a last
 * record left without a line end.
 */
#include "batch/Report.h"
#include "batch/Csv.h"
#include "batch/Names.h"
#include "shell/FailureReport.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace batch {

namespace {

// The four properties as the fields of ReportColumns from `at` on; null when not read.
QStringList jsonProperties(const std::optional<package::Properties>& p)
{
    QStringList values;
    for (const Property id : allProperties) {
        // With no properties read, each property's field is the JSON null.
        if (!p) {
            values << QStringLiteral("null");
        } else if (isList(id)) {
            QStringList keywords;
            for (const QString& k : p->keywords)
                keywords << jsonString(k);
            values << QLatin1Char('[') + keywords.join(QLatin1Char(',')) + QLatin1Char(']');
        } else {
            values << jsonString(textOf(*p, id));
        }
    }
    return values;
}

QStringList csvProperties(const std::optional<package::Properties>& p)
{
    QStringList values;
    for (const Property id : allProperties)
        values << (p ? joinedText(*p, id) : QString());
    return values;
}

// The source's absolute path with its links resolved; as clean absolute path when it is gone.
QString documentPath(const QString& source)
{
    const QString absolute = QDir::cleanPath(absolutePath(source));
    // realpath with a null buffer allocates its result, freed with std::free; when it fails, as
    // for a source that is gone, the cleaned absolute path is used instead.
    char* real = ::realpath(QFile::encodeName(absolute).constData(), nullptr);
    if (!real)
        return absolute;
    const QString resolved = QFile::decodeName(real);
    std::free(real);
    return resolved;
}

QString reasonText(const DocumentResult& r)
{
    // Repeated reason texts appear once, in first order, joined by semicolons.
    QStringList texts;
    for (const Cause& reason : r.reasons)
        if (!texts.contains(reason.text))
            texts << reason.text;
    return texts.join(QStringLiteral("; "));
}

// A record with the status given as text.
QString jsonWith(const DocumentResult& r, const QString& status)
{
    const QStringList values = QStringList{jsonString(r.source), jsonString(r.output), jsonString(engineName(r.engine)),
                                           jsonString(status), jsonString(reasonText(r))}
                             + jsonProperties(r.before) + jsonProperties(r.after) + QStringList{jsonString(documentPath(r.source))};
    // values is built in the order of ReportColumns, so field i takes the name ReportColumns[i].
    QStringList fields;
    for (qsizetype i = 0; i < values.size(); ++i)
        fields << jsonString(ReportColumns[i]) + QLatin1Char(':') + values[i];
    return QLatin1Char('{') + fields.join(QLatin1Char(',')) + QLatin1Char('}');
}

QStringList csvWith(const DocumentResult& r, const QString& status)
{
    return QStringList{r.source, r.output, engineName(r.engine), status, reasonText(r)} + csvProperties(r.before)
         + csvProperties(r.after) + QStringList{documentPath(r.source)};
}

} // namespace

QString jsonRecord(const DocumentResult& r) { return jsonWith(r, statusName(r.status)); }

QStringList csvRecord(const DocumentResult& r) { return csvWith(r, statusName(r.status)); }

// CSV is chosen by a .csv suffix in any case; any other name gets JSON lines.
Report::Report(const QString& path) : path_(path), csv_(path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
{
    // O_APPEND makes each write land at the end of the file, so records of runs sharing the report
    // do not overwrite each other.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0)
        throw Failure(QStringLiteral("cannot write the report %1: %2").arg(shownName(path), QString::fromLocal8Bit(std::strerror(errno))));
    // A constructor that throws runs no destructor: the file is closed here.
    try {
        struct stat info {};
        ::fstat(fd_, &info);
        // Only a new CSV report gets a header; a new JSON report starts empty.
        if (info.st_size == 0) {
            if (csv_)
                append(csv::record(ReportColumns).toUtf8());
            return;
        }
        // Records go on in the columns of the header there (an older version's has fewer).
        if (csv_) {
            // Only the first 4096 bytes are searched; without a line end there, columns_ stays 0
            // and records keep every field.
            QByteArray head(4096, '\0');
            const ssize_t n = ::pread(fd_, head.data(), size_t(head.size()), 0);
            head.truncate(std::max<ssize_t>(n, 0));
            const qsizetype end = head.indexOf('\n');
            if (end > 0)
                columns_ = head.left(end).trimmed().split(',').size();
        }
        // A record cut short by a full disk must not swallow the first record of this run.
        char last = '\n';
        if (::pread(fd_, &last, 1, info.st_size - 1) == 1 && last != '\n')
            append(csv_ ? QByteArray("\r\n") : QByteArray("\n"));
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

Report::~Report()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString Report::record(const DocumentResult& result, const QString& status) const
{
    if (!csv_)
        return jsonWith(result, status) + QLatin1Char('\n');
    QStringList fields = csvWith(result, status);
    // Trimming only shortens: a header with as many fields or more leaves the record whole.
    if (columns_ > 0 && columns_ < fields.size())
        fields.resize(columns_);
    return csv::record(fields);
}

void Report::add(const DocumentResult& result) { append(record(result, statusName(result.status)).toUtf8()); }

void Report::addPlanned(const std::vector<Item>& items)
{
    // One write each, as every record: a kill cuts none of them short.
    for (const Item& item : items) {
        // Only source and output are set; the properties stay unread, so they come out null in
        // JSON and empty in CSV.
        DocumentResult r;
        r.source = item.source;
        r.output = item.output;
        append(record(r, PlannedStatus).toUtf8());
    }
}

void Report::append(const QByteArray& bytes)
{
    qsizetype done = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped; an
    // interrupted write is tried again and any other failure throws.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Failure(QStringLiteral("cannot write the report %1: %2").arg(shownName(path_), QString::fromLocal8Bit(std::strerror(errno))));
        done += n;
    }
}

} // namespace batch
