#pragma once
// Turning a folder into the documents to list: the folder tree level by level, and the files
// of one folder that match a pattern and can be opened.
#include "shell/FailureReport.h"
#include "shell/Outputs.h"

#include <QString>
#include <QStringList>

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

// Extends folders (each ending with "/") with their sub-folders, level by level; its failures go
// to report under its own location. Folders that cannot be listed are removed.
void GetSubDirectories2016(QStringList& folders, const Statements::Reporter& report);
