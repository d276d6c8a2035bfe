#include "shell/Pointer.h"

#include <QImageReader>
#include <QPixmap>
#include <QWidget>

void applyPointer(QWidget& widget, int kind, const std::optional<QCursor>& icon)
{
    switch (kind) {
    case pointer::Busy:
        widget.setCursor(Qt::WaitCursor);
        break;
    case pointer::Custom:
        if (icon)
            widget.setCursor(*icon);
        else
            widget.setCursor(Qt::ArrowCursor);
        break;
    case pointer::Arrow:
        widget.setCursor(Qt::ArrowCursor);
        break;
    default:
        widget.unsetCursor();
        break;
    }
}

std::optional<QCursor> loadCursorFile(const QString& path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Windows cursor files carry their hot spot; Qt's reader gives the image only, and the
    // pointing finger of a hand sits near the top left.
    return QCursor(QPixmap::fromImage(image), image.width() / 4, 0);
}
