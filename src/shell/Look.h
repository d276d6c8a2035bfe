#pragma once
// The windows' look: the optional skin of the file list, the plain look of the options page,
// and the hand cursor of the hover feedback.
#include <QCursor>
#include <QString>
#include <optional>

class QWidget;

// True when the file system can tell the path's modification time (files and folders).
bool FileExists(const QString& path);
// "x/o.cjs" beside the program: a Qt style sheet.
QString skinFile();
// The skin beside the program, when there is one, and the button-face background.
void ApplySkin(QWidget& form);
// The button-face background for form and its option buttons, check boxes, frames and labels.
void ApplyFormLook(QWidget& form);
// "HAND-M.CUR" beside the program.
QString handCursorFile();
// The hand cursor; none when it is missing or unreadable.
std::optional<QCursor> loadHandCursor();
