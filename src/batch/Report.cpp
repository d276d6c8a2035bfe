#include "batch/Report.h"
#include "batch/Csv.h"
#include "batch/Names.h"
#include "shell/FailureReport.h"

#include <QFile>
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
    if (!p)
        return {QStringLiteral("null"), QStringLiteral("null"), QStringLiteral("null"), QStringLiteral("null")};
    QStringList keywords;
    for (const QString& k : p->keywords)
        keywords << jsonString(k);
    return {jsonString(p->title), jsonString(p->subject), QLatin1Char('[') + keywords.join(QLatin1Char(',')) + QLatin1Char(']'),
            jsonString(p->description)};
}

QStringList csvProperties(const std::optional<package::Properties>& p)
{
    if (!p)
        return {QString(), QString(), QString(), QString()};
    return {p->title, p->subject, p->keywords.join(QStringLiteral(", ")), p->description};
}

QString reasonText(const DocumentResult& r)
{
    QStringList texts;
    for (const Cause& reason : r.reasons)
        if (!texts.contains(reason.text))
            texts << reason.text;
    return texts.join(QStringLiteral("; "));
}

} // namespace

QString jsonRecord(const DocumentResult& r)
{
    const QStringList values = QStringList{jsonString(r.source), jsonString(r.output), jsonString(engineName(r.engine)),
                                           jsonString(statusName(r.status)), jsonString(reasonText(r))}
                             + jsonProperties(r.before) + jsonProperties(r.after);
    QStringList fields;
    for (qsizetype i = 0; i < values.size(); ++i)
        fields << jsonString(ReportColumns[i]) + QLatin1Char(':') + values[i];
    return QLatin1Char('{') + fields.join(QLatin1Char(',')) + QLatin1Char('}');
}

QStringList csvRecord(const DocumentResult& r)
{
    return QStringList{r.source, r.output, engineName(r.engine), statusName(r.status), reasonText(r)}
         + csvProperties(r.before) + csvProperties(r.after);
}

Report::Report(const QString& path) : path_(path), csv_(path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0)
        throw Failure(QStringLiteral("cannot write the report %1: %2").arg(shownName(path), QString::fromLocal8Bit(std::strerror(errno))));
    // A constructor that throws runs no destructor: the file is closed here.
    try {
        struct stat info {};
        ::fstat(fd_, &info);
        if (info.st_size == 0) {
            if (csv_)
                append(csv::record(ReportColumns).toUtf8());
            return;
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

void Report::add(const DocumentResult& result)
{
    append(csv_ ? csv::record(csvRecord(result)).toUtf8() : (jsonRecord(result) + QLatin1Char('\n')).toUtf8());
}

void Report::append(const QByteArray& bytes)
{
    qsizetype done = 0;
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
