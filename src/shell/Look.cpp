/*
 * Sets the button-face background on a form and its option controls, loads an optional style sheet
 * beside the program, and finds the hand cursor file. ApplySkin checks the sheet is a plain file,
 * applies the form look, then reads it; when the sheet cannot be opened the background is already
 * set and Failure is thrown.
 */
#include "shell/Look.h"
#include "shell/FailureReport.h"
#include "shell/Pointer.h"
#include "shell/ProgramFolder.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

namespace {

// The system's button face as a control's own background.
void setButtonFace(QWidget& widget)
{
    QPalette palette = widget.palette();
    // Window is the background role; autoFill makes the widget paint it.
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

bool takesFormLook(const QWidget* w)
{
    return qobject_cast<const QRadioButton*>(w) || qobject_cast<const QCheckBox*>(w)
        || qobject_cast<const QGroupBox*>(w) || qobject_cast<const QLabel*>(w);
}

} // namespace

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A path whose modification time cannot be read counts as absent.
    return QFileInfo(path).lastModified().isValid();
}

QString skinFile() { return programFile(QStringLiteral("x/o.cjs")); }

void ApplySkin(QWidget& form)
{
    // Only a plain file counts, as a directory listing of the exact path would find it.
    const QFileInfo skin(skinFile());
    if (!skin.isFile())
        return;
    ApplyFormLook(form);
    QFile file(skin.filePath());
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot load the skin %1: %2").arg(skin.filePath(), file.errorString()));
    form.setStyleSheet(QString::fromUtf8(file.readAll()));
}

void ApplyFormLook(QWidget& form)
{
    setButtonFace(form);
    // findChildren searches all descendants, so nested controls get the face too.
    const auto children = form.findChildren<QWidget*>();
    for (QWidget* child : children)
        if (takesFormLook(child))
            setButtonFace(*child);
}

QString handCursorFile() { return programFile(QStringLiteral("HAND-M.CUR")); }

std::optional<QCursor> loadHandCursor() { return loadCursorFile(handCursorFile()); }
