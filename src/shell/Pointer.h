#pragma once
// Mouse pointer kinds of a window: 0 the default arrow, 1 the arrow, 11 busy, 99 the window's
// own mouse icon.
#include <QCursor>
#include <optional>

class QWidget;

namespace pointer {
constexpr int Default = 0;
constexpr int Arrow = 1;
constexpr int Busy = 11;
constexpr int Custom = 99;
} // namespace pointer

// Shows kind on widget; Custom shows icon, or the arrow when there is none.
void applyPointer(QWidget& widget, int kind, const std::optional<QCursor>& icon);
// A cursor read from a file (.cur, .ico, .png); none when missing or unreadable.
std::optional<QCursor> loadCursorFile(const QString& path);
