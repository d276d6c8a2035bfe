#pragma once
// Turning a folder into the documents to list: the folder tree level by level, and the files
// of one folder that match a pattern and can be opened.
#include <QString>
#include <QStringList>

class QWidget;

// The chosen folder, or the empty text when nothing was chosen. The root folder ends with "/",
// every other folder without one; the browser opens at initialFolder.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder);

// True when the path's attributes can be read and it is a directory; never throws.
bool FolderExists(const QString& path);

// True when the path names a file (not a folder) that this process can open for reading.
bool IsExistingFile(const QString& path);

// True when the name holds a character the scan refuses ("?", control characters, 127 to 159,
// characters outside the single-byte code page).
bool HasUnsafeCharacters(const QString& name);

// A name array with lower bound 1; with no names, the single empty element at index 0.
struct FileNameArray {
    int lower = 0;
    QStringList elements{QString()};

    int upper() const { return lower + static_cast<int>(elements.size()) - 1; }
    const QString& operator[](int index) const { return elements.at(index - lower); }
};

// The names of the files in folder (with or without a trailing "/") that match the wildcard
// pattern under Windows rules ("*.*" matches every file, case does not matter) and can be opened.
FileNameArray ListFolderFiles(const QString& folder, const QString& pattern);

// Extends folders (each ending with "/") with their sub-folders, level by level; reports its
// own failures. Folders that cannot be listed are removed.
void GetSubDirectories2016(QStringList& folders, bool& recursion);
