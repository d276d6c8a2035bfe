#pragma once
// This platform's answers to the file facts the scan is written in: attribute bits, the path
// limit, wildcard matching and the listing of one folder.
#include "shell/FailureReport.h"

#include <QString>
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

struct FolderEntry {
    QString name;
    bool isFolder; // a directory, or a link to one
    bool isLink;
    bool named = true; // the name gives back the bytes on disk (false when they are not UTF-8)
};

// A folder that cannot be listed; code is the system's error number.
class ListingFailure : public Failure {
public:
    ListingFailure(int code, const QString& folder);
    int code;
    // Permission denied and path not found drop the folder from the scan.
    bool removesFolder() const;
};

// The entries of folder except "." and "..", by name with case ignored, as a Windows file
// system returns them. Throws ListingFailure.
std::vector<FolderEntry> readFolder(const QString& folder);
