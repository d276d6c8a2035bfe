/*
 * Answers questions about files and folders through POSIX calls: Windows-style attributes, whether
 * a path is an openable regular file, wildcard matching, and the listing of a folder's entries.
 * listFolder reads entries with readdir, decodes their names and, through describe, resolves
 * unknown types and links and records folder identities (device and inode). Ancestry collects the
 * identities of a folder and all its parents, so that leadsBack can spot a linked folder leading
 * back into them. Listing errors are thrown as ListingFailure carrying errno.
 */
#include "folders/FileTests.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

int GetAttr(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat link {};
    struct stat target {};
    // A path that lstat cannot read has no attributes: 0.
    if (::lstat(encoded.constData(), &link) != 0)
        return 0;
    const bool isLink = S_ISLNK(link.st_mode);
    // A link takes its type and write bit from its target, or from itself when dangling.
    if (isLink && ::stat(encoded.constData(), &target) != 0)
        target = link; // a dangling link is just a link
    else if (!isLink)
        target = link;

    int bits = 0;
    // A name starting with a dot counts as hidden: "/home/u/.~lock.a.odt#", a regular file its
    // owner may write, gives Hidden and Archive.
    if (QDir::cleanPath(path).section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')))
        bits |= attribute::Hidden;
    if (isLink)
        bits |= attribute::Alias;
    if (S_ISDIR(target.st_mode))
        bits |= attribute::Directory;
    else
        bits |= (target.st_mode & S_IWUSR) ? attribute::Archive : attribute::ReadOnly;
    return bits;
}

bool IsExistingFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    // Only regular files are documents; opening a pipe or a device could block or act.
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Opening read-only tests that the file may be read; the descriptor is closed at once.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int encodedLength(const QString& text) { return static_cast<int>(QFile::encodeName(text).size()); }

namespace {
bool sameLetter(QChar a, QChar b) { return a == b || a.toCaseFolded() == b.toCaseFolded(); }

// Glob matching with one backtrack point per "*".
bool globMatch(QStringView name, QStringView pattern)
{
    // starP and starN remember the last "*" and the name position it was tried at; a mismatch
    // retries with that star swallowing one more character.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || sameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the name.
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}
} // namespace

bool MatchesWildcard(const QString& name, const QString& pattern)
{
    if (globMatch(name, pattern))
        return true;
    // A pattern ending in ".*" also matches names without a dot, as "*.*" matches "README" through
    // "*".
    return pattern.endsWith(QLatin1String(".*")) && globMatch(name, QStringView(pattern).chopped(2));
}

ListingFailure::ListingFailure(int errorCode, const QString& folder)
    : Failure(QString::fromLocal8Bit(std::strerror(errorCode)) + QLatin1String(": ") + folder, Kind::Failed, {}, errorCode)
{
}

bool ListingFailure::removesFolder() const
{
    const int code = errorNumber();
    // Denied access and vanished or non-folder paths tell the caller to drop the folder; other
    // errors do not.
    return code == EACCES || code == EPERM || code == ENOENT || code == ENOTDIR;
}

namespace {

FileIdentity identityOf(const struct stat& st) { return {quint64(st.st_dev), quint64(st.st_ino)}; }

// Fills what the entry's type leaves open: what a link leads to, and a folder's identity.
void describe(FolderEntry& entry, int dirFd, const char* name, unsigned char type)
{
    struct stat st {};
    // Only when readdir gives no type is the entry looked at without following links.
    if (type == DT_UNKNOWN && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.isLink = S_ISLNK(st.st_mode);
        entry.isFolder = S_ISDIR(st.st_mode);
        entry.isFile = S_ISREG(st.st_mode);
    }
    if (entry.isLink || entry.isFolder) {
        // Links and folders are then followed: a dangling link is neither folder nor file, and a
        // folder reached by a link gets its identity too.
        const bool found = ::fstatat(dirFd, name, &st, 0) == 0;
        entry.isFolder = found && S_ISDIR(st.st_mode);
        entry.isFile = found && S_ISREG(st.st_mode);
        if (entry.isFolder)
            entry.id = identityOf(st);
    }
}

std::vector<FolderEntry> listFolder(const QByteArray& encoded, const QString& shown, bool sorted)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(encoded.constData()), ::closedir);
    if (!dir)
        throw ListingFailure(errno, shown);
    std::vector<FolderEntry> entries;
    for (;;) {
        // errno is cleared so that a null from readdir can be told apart as the end or an error.
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno != 0)
                throw ListingFailure(errno, shown);
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        FolderEntry entry;
        entry.bytes = QByteArray(e->d_name);
        // An ASCII name reads the same in every encoding; only others are tried both ways.
        if (std::all_of(entry.bytes.cbegin(), entry.bytes.cend(), [](char c) { return uchar(c) < 0x80; })) {
            entry.name = QString::fromLatin1(entry.bytes);
        } else {
            entry.name = QFile::decodeName(entry.bytes);
            // named is false when the decoded name would not encode back to the same bytes.
            entry.named = QFile::encodeName(entry.name) == entry.bytes;
        }
        entry.isFolder = e->d_type == DT_DIR;
        entry.isLink = e->d_type == DT_LNK;
        entry.isFile = e->d_type == DT_REG;
        describe(entry, ::dirfd(dir.get()), e->d_name, e->d_type);
        entries.push_back(std::move(entry));
    }
    if (sorted)
        std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
            const int c = a.name.compare(b.name, Qt::CaseInsensitive);
            // Ties of case are broken case-sensitively, so "A" comes before "a" and the order is
            // total.
            return c != 0 ? c < 0 : a.name < b.name;
        });
    return entries;
}

// The clean absolute form of path, by its bytes: "." and ".." resolved as names.
QList<QByteArray> absoluteParts(const QByteArray& path)
{
    // Example: "../x" in "/home/u" gives the parts "home" and "x"; ".." at the root is dropped.
    const QByteArray absolute = path.startsWith('/') ? path : QFile::encodeName(QDir::currentPath()) + '/' + path;
    QList<QByteArray> parts;
    for (const QByteArray& part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else {
            parts << part;
        }
    }
    return parts;
}

} // namespace

std::vector<FolderEntry> readFolder(const QString& folder) { return listFolder(QFile::encodeName(folder), folder, true); }

std::vector<FolderEntry> readFolder(const QByteArray& folder, bool sorted)
{
    return listFolder(folder, QFile::decodeName(folder), sorted);
}

std::optional<FileIdentity> folderIdentity(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return identityOf(st);
}

Ancestry::Ancestry(const QByteArray& folder)
{
    QList<QByteArray> parts = absoluteParts(folder);
    for (;;) {
        // The loop runs from the folder up to the root: with no parts left the path is "/"; paths
        // that stat cannot read as folders are skipped.
        if (const auto id = folderIdentity('/' + parts.join('/')))
            folders_.push_back(*id);
        if (parts.isEmpty())
            break;
        parts.removeLast();
    }
}

bool Ancestry::leadsBack(const FolderEntry& entry) const
{
    return entry.isFolder && std::find(folders_.begin(), folders_.end(), entry.id) != folders_.end();
}
