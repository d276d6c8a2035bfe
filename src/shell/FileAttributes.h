#pragma once
// What a file replaced by its changed copy keeps: its mode, owner and group (where this user may
// set them) and its extended attributes (ACLs among them: system.posix_acl_access), read from the
// file before it is replaced and given to the file that takes its place.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <utility>
#include <vector>

struct FileAttributes {
    struct stat status {};
    std::vector<std::pair<QByteArray, QByteArray>> extended; // name, value
    QStringList unreadable; // extended attributes that could not be read
};

// The attributes of the file at path (no link is followed). Throws Failure when it is not there.
FileAttributes attributesOf(const QString& path);

// Gives the file at path the original's mode, owner, group and extended attributes. Returns what
// could not be kept, each in plain words ("its owner (user 1000): Operation not permitted");
// empty when everything was.
QStringList giveAttributes(const QString& path, const FileAttributes& original);
