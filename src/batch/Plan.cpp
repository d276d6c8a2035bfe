/*
 * Settles, before any document is touched, each listed document's output and which documents are
 * refused, and answers the source and output questions that the run asks of each document later.
 * planList finds the mirrored base, gives every unskipped source to one OutputGuard, then walks
 * the entries in order, placing each output through relativeFolder and outputFor and refusing
 * clashes through the guard and a set of source identities.
 */
#include "batch/Plan.h"
#include "package/Formats.h"
#include "shell/Outputs.h"

#include <QDir>
#include <QSet>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace batch {

// An empty path stays empty; a relative one is resolved against the current folder at the moment
// of the call.
QString absolutePath(const QString& path)
{
    // An absolute path stays as it is, without asking for the current folder.
    return path.isEmpty() || !QDir::isRelativePath(path) ? path : QDir::current().absoluteFilePath(path);
}

QString mirroredBase(const std::vector<Entry>& entries, const Options& options)
{
    if (!options.base.isEmpty())
        return QDir::cleanPath(absolutePath(options.base));
    // Stays unset while every entry is skipped, so a list of only skipped names yields an empty
    // base.
    std::optional<QStringList> common;
    const QString* last = nullptr;
    for (const Entry& e : entries) {
        // The documents of one folder argument share its top: it is split once.
        if (!e.skipped.isEmpty() || (last && *last == e.top))
            continue;
        last = &e.top;
        const QStringList parts = e.top.split(QLatin1Char('/'));
        if (!common) {
            common = parts;
            continue;
        }
        // An absolute top splits with an empty first part, and the longest shared prefix is kept:
        // /a/b/c against /a/d keeps the empty part and a, giving /a.
        qsizetype same = 0;
        while (same < common->size() && same < parts.size() && (*common)[same] == parts[same])
            ++same;
        common->resize(same);
    }
    if (!common)
        return {};
    const QString base = common->join(QLatin1Char('/'));
    // When only the empty first part is shared, as for /x and /y, the join is empty and the base
    // is the root.
    return base.isEmpty() ? QStringLiteral("/") : base;
}

bool keepsItsFormat(const QString& source)
{
    const QString suffix = package::suffixOf(source);
    return package::familyOfFile(source) != package::Family::None
        && package::documentExtension(suffix).compare(QLatin1String("odt"), Qt::CaseInsensitive) != 0;
}

namespace {

// The package engine keeps each format (an ODF template becomes its document type); the office
// stores <name>.odt, and so do ODF text documents and templates in either engine.
QString outputFor(const QString& source, const QString& folder, EngineMode engine)
{
    const QString odt = outputPathFor(source, folder);
    if (engine == EngineMode::Office || !keepsItsFormat(source))
        return odt;
    // A document told by its content may have no extension: it keeps its whole name.
    const QString suffix = package::suffixOf(source);
    // The office path ends in .odt: with no suffix all four characters go, so the name is kept
    // whole; otherwise only odt goes and the dot takes the document extension mapped from the
    // suffix.
    return suffix.isEmpty() ? odt.chopped(4) : odt.chopped(3) + package::documentExtension(suffix);
}

// The entry's folder relative to base. Tops and base are clean absolute paths and the walk's
// names are never "." or "..": an entry found below base needs no general relative path.
QString relativeFolder(const Entry& e, const QString& base, const QDir& from)
{
    QString top;
    if (e.top == base)
        return e.below;
    // The slash check after the prefix keeps /a/bc from counting as below /a/b; anything else
    // falls to QDir's relative path, which starts with .. when the top lies outside the base, as
    // /a/c from /a/b gives ../c.
    if (base == QLatin1String("/"))
        top = e.top.mid(1);
    else if (e.top.startsWith(base) && e.top.size() > base.size() && e.top[base.size()] == QLatin1Char('/'))
        top = e.top.mid(base.size() + 1);
    else
        return from.relativeFilePath(e.below.isEmpty() ? e.top : e.top + QLatin1Char('/') + e.below);
    return e.below.isEmpty() ? top : top + QLatin1Char('/') + e.below;
}

} // namespace

std::vector<Item> planList(const std::vector<Entry>& entries, const Options& options, const QString& outputFolder)
{
    const QString base = mirroredBase(entries, options);
    const QDir from(base);
    // Every source is known to the guard before any output is checked, so an output that would
    // replace a source listed later is refused too.
    OutputGuard guard;
    for (const Entry& e : entries)
        if (e.skipped.isEmpty())
            guard.addSource(absolutePath(e.path));
    QSet<QString> listed;
    std::vector<Item> plan;
    plan.reserve(entries.size());
    for (const Entry& e : entries) {
        Item item{e.path, {}, e.row, {}};
        if (!e.skipped.isEmpty()) {
            item.source = e.skipped;
            item.settled = Settled{Status::Skipped, QStringLiteral("the name is not valid UTF-8")};
            plan.push_back(std::move(item));
            continue;
        }
        const auto refuse = [&](const QString& reason) { item.settled = Settled{Status::Refused, reason}; };
        const QString source = absolutePath(e.path);
        // With neither in place nor an output folder, the output stays empty and no output check
        // is made.
        if (options.inPlace) {
            item.output = source;
        } else if (!outputFolder.isEmpty()) {
            const QString below = relativeFolder(e, base, from);
            // An entry outside the base is refused but still placed; its output is cleared below.
            if (below == QLatin1String("..") || below.startsWith(QLatin1String("../")))
                refuse(QStringLiteral("it is not below the folder of --base, %1").arg(base));
            const bool straight = options.flat || below.isEmpty() || below == QLatin1String(".");
            const QString folder = straight ? outputFolder : outputFolder + QLatin1Char('/') + below;
            item.output = QDir::cleanPath(outputFor(source, folder, options.engine));
        }
        const QString identity = guard.identityOf(source);
        if (item.refused()) {
            item.output.clear();
        } else if (listed.contains(identity)) {
            refuse(QStringLiteral("it is listed more than once, and only its first place in the list is changed"));
        } else if (!item.output.isEmpty()) {
            // check throws with the reason on a clash with a source or an earlier output; wrote
            // then records this output so later documents clash with it.
            try {
                guard.check(source, item.output);
                guard.wrote(item.output);
            } catch (const std::exception& e) {
                refuse(QString::fromUtf8(e.what()));
            }
        }
        // Refused entries are recorded as well, so a later repeat of a refused source is refused
        // again rather than worked on.
        listed.insert(identity);
        plan.push_back(std::move(item));
    }
    return plan;
}

// Shard indexes count from 1; each bound is count*k/n rounded down, with the product taken in 64
// bits. For 10 items in 3 shards the ranges are [0,3), [3,6) and [6,10), covering every item once.
std::pair<size_t, size_t> shardRange(size_t count, const Shard& shard)
{
    const auto bound = [&](int k) { return size_t(quint64(count) * quint64(k) / quint64(shard.count)); };
    return {bound(shard.index - 1), bound(shard.index)};
}

bool readabilityCheckedFirst(const Options& options)
{
    return options.dryRun || (!options.list && options.engine != EngineMode::Package);
}

QString sourceProblem(const QString& path)
{
    const QByteArray name = QFile::encodeName(absolutePath(path));
    const auto problem = [](int error) {
        switch (error) {
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("not found");
        case EACCES:
        case EPERM:
            return QStringLiteral("permission denied");
        default:
            return QString::fromLocal8Bit(std::strerror(error));
        }
    };
    // Whether this process may open it for reading, asked without opening it (and so without
    // the open's own wait on a special file).
    struct stat info {};
    // stat follows links, so a link whose target is gone reports not found.
    if (::stat(name.constData(), &info) != 0)
        return problem(errno);
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (::faccessat(AT_FDCWD, name.constData(), R_OK, AT_EACCESS) != 0)
        return problem(errno);
    return {};
}

QString existingOutput(const QString& source, const QString& output, bool olderReplaced)
{
    struct stat info {};
    // lstat does not follow links, so a dangling link at the output still counts as existing; an
    // empty output has nothing to clash with.
    if (output.isEmpty() || ::lstat(QFile::encodeName(output).constData(), &info) != 0)
        return {};
    if (OutputGuard::identity(source) == OutputGuard::identity(output))
        return QStringLiteral("the output is the source itself (--in-place or --overwrite replaces it)");
    if (olderReplaced)
        return {};
    return outputExistsText(output);
}

QString outputProblem(Engine engine, package::Family family, const QString& storedMediaType, const QString& source,
                      const QString& output, bool inPlace)
{
    if (engine == Engine::Office) {
        // The office can only store the name outputPathFor gives in the output's folder, so any
        // other requested name is refused.
        const QString odt = outputPathFor(source, QFileInfo(output).path());
        if (odt != output)
            return QStringLiteral("the office stores it as %1, not as %2; use --output or the package engine")
                .arg(FileNameFromPath(odt), FileNameFromPath(output));
    } else if (engine == Engine::Package && !inPlace && family != package::Family::None
               && !package::extensionFits(QFileInfo(output).suffix(), family, storedMediaType)) {
        // Only the package engine writing a new name of a known family is checked; the message
        // names Office Open XML, the stored ODF media type, or its own when that type is empty.
        const QString format = family == package::Family::Ooxml ? QStringLiteral("Office Open XML")
                             : storedMediaType.isEmpty()        ? QStringLiteral("its own")
                                                                : storedMediaType;
        return QStringLiteral("its output %1 would be named for another format than the document's (%2), which the "
                              "package engine keeps")
            .arg(FileNameFromPath(output), format);
    }
    return {};
}

QString outputExistsText(const QString& output) { return QStringLiteral("the output %1 exists (--overwrite replaces it)").arg(output); }

} // namespace batch
