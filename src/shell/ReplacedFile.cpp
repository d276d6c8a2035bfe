/*
 * Finds the file that writing at a path would replace, following a link, and throws Failure of
 * kind Refused for a broken link or a file with several hard links.
 */
#include "shell/ReplacedFile.h"
#include "shell/Failure.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

QString replacedFile(const QString& path)
{
    const QFileInfo info(path);
    QString target = path;
    if (info.isSymLink()) {
        // canonicalFilePath is empty when the link's target does not exist.
        target = info.canonicalFilePath();
        if (target.isEmpty())
            throw Failure(QStringLiteral("%1 is a link to %2, which does not exist").arg(path, info.symLinkTarget()),
                          Failure::Kind::Refused);
    }
    struct stat st {};
    // When stat fails, the path is returned as it is; a regular file with link count 2 is refused,
    // with the message naming 2.
    if (::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
        throw Failure(QStringLiteral("%1 has %2 names (hard links); a changed copy would replace it under this name "
                                     "only, so it is not changed (change a copy instead)")
                          .arg(path)
                          .arg(st.st_nlink),
                      Failure::Kind::Refused);
    return target;
}
