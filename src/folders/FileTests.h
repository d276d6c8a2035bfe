#pragma once
// This platform's answers to the file facts the scan is written in: attribute bits, the path
// limit, wildcard matching and the listing of one folder.
#include "shell/FailureReport.h"

#include <QString>
#include <optional>
#include <vector>

namespace attribute {
constexpr int ReadOnly = 1;
constexpr int Hidden = 2;
constexpr int System = 4;
constexpr int Directory = 16;
constexpr int Archive = 32;
constexpr int Alias = 1024;
} // namespace attribute

// Attribute bits of path: Hidden for a name beginning with ".", Directory, Alias for a symbolic
// link, and for files Archive when the owner may write it, ReadOnly otherwise. Linux has no
// System bit. 0 when the path cannot be examined.
int GetAttr(const QString& path);

// True when the path names a regular file that this process can open for reading.
bool IsExistingFile(const QString& path);

// Paths and names this long or longer (encoded bytes, as the kernel counts them) are not scanned.
constexpr int PathLimit = 4096;
int encodedLength(const QString& text);

// Windows wildcard rules: "*" any run, "?" one character, case ignored, and a pattern ending in
// ".*" also matches a name without that dot ("*.*" matches every name).
bool MatchesWildcard(const QString& name, const QString& pattern);

// What a file or folder is on its device, whatever path leads to it.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FolderEntry {
    QString name;
    bool isFolder = false; // a directory, or a link to one
    bool isLink = false;
    bool named = true;  // the name gives back the bytes on disk (false when they are not UTF-8)
    QByteArray bytes;   // the name as on disk
    bool isFile = false; // a regular file, or a link to one
    FileIdentity id;    // of a folder: the folder it is, or that its link leads to
};

// A folder that cannot be listed, with the system's error number (errorNumber()).
class ListingFailure : public Failure {
public:
    ListingFailure(int code, const QString& folder);
    // Permission denied and path not found drop the folder from the scan.
    bool removesFolder() const;
};

// The entries of folder except "." and "..", by name with case ignored, as a Windows file
// system returns them (in the system's order when not sorted: for a caller that sorts them its
// own way). Throws ListingFailure. Every folder walk lists its folders with it.
std::vector<FolderEntry> readFolder(const QString& folder);
std::vector<FolderEntry> readFolder(const QByteArray& folder, bool sorted = true);

// The identity of the folder at path (or of the folder a link there leads to); none when it is
// no folder or cannot be reached.
std::optional<FileIdentity> folderIdentity(const QByteArray& path);

// The one loop rule of every folder walk: a folder entry of the listed folder that is that folder
// or one above it (through a link, or a folder mounted twice) would be walked forever.
class Ancestry {
public:
    // folder and the folders above it, by its clean absolute path.
    explicit Ancestry(const QByteArray& folder);
    bool leadsBack(const FolderEntry& entry) const;

private:
    std::vector<FileIdentity> folders_;
};
