#include "shell/Look.h"
#include "shell/Pointer.h"
#include "shell/ProgramFolder.h"

#include <QFileInfo>

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(path).lastModified().isValid();
}

void ApplySkin(QWidget&) {}

void ApplyFormLook(QWidget&) {}

std::optional<QCursor> loadHandCursor()
{
    const QString path = programFile(QStringLiteral("HAND-M.CUR"));
    return FileExists(path) ? loadCursorFile(path) : std::nullopt;
}
