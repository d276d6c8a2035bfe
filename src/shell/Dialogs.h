#pragma once
// Every message box, input box, file dialog and folder browser, and every request to the
// desktop to open something, goes through Dialogs. The program installs the Qt version;
// tests install a scripted one that records and answers.
#include "shell/FailureReport.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // OK button, no icon, the application title.
    virtual void information(QWidget* owner, const QString& text) = 0;
    // Yes and No, no icon, the application title; true on Yes.
    virtual bool question(QWidget* owner, const QString& text) = 0;
    // The failure report: OK, warning icon, caption "Application Error".
    virtual void failure(QWidget* owner, const QString& text) = 0;
    // Input box with the application title; the empty text on cancel.
    virtual QString input(QWidget* owner, const QString& prompt, const QString& proposed) = 0;
    // Open-file dialog with multiple selection; full paths, none on cancel.
    virtual QStringList openFiles(QWidget* owner, const QString& title, const QString& filter) = 0;
    // Folder browser opening at initialFolder; the empty text on cancel.
    virtual QString browseFolder(QWidget* owner, const QString& title, const QString& initialFolder) = 0;
    // Hands an address or a folder to the desktop (browser, file manager); false when no
    // program on the desktop takes it (no launcher).
    virtual bool openExternal(const QUrl& url) = 0;
};

// Opens url on the desktop at the user's request; says so in a message box when nothing can.
void openOnDesktop(QWidget* owner, const QUrl& url);

// The dialogs in use. Never null: the Qt dialogs until something else is installed.
Dialogs& dialogs();
// Installs d (not owned); nullptr goes back to the Qt dialogs.
void setDialogs(Dialogs* d);

// The application title of every ordinary message box; set once at start-up.
QString applicationTitle();
void SetApplicationTitle();

// What the tool does and whom to ask: Help on the file list, and F1 on both pages.
QString helpText();

// The caption of the failure report box.
inline const char* const FailureCaption = "Application Error";

// Location texts of the window's handlers.
namespace location {
inline const QString Form1_Form_Load = of(product::WindowStamp, "Form1", "Form_Load");
inline const QString Form1_PushButton1_Click = of(product::WindowStamp, "Form1", "PushButton1_Click");
inline const QString Form1_PushButton2_Click = of(product::WindowStamp, "Form1", "PushButton2_Click");
inline const QString Form1_PushButton3_Click = of(product::WindowStamp, "Form1", "PushButton3_Click");
inline const QString Form1_PushButton4_Click = of(product::WindowStamp, "Form1", "PushButton4_Click");
inline const QString Form1_PushButton8_Click = of(product::WindowStamp, "Form1", "PushButton8_Click");
inline const QString Form1_PushButton9_Click = of(product::WindowStamp, "Form1", "PushButton9_Click");
inline const QString Form2_Form_Load = of(product::WindowStamp, "Form2", "Form_Load");
inline const QString Form2_PushButton2_Click = of(product::WindowStamp, "Form2", "PushButton2_Click");
inline const QString Form2_PushButton4_Click = of(product::WindowStamp, "Form2", "PushButton4_Click");
} // namespace location

// The reporter of a window's handlers: each failure in the failure report box over owner.
Statements::Reporter failureBox(QWidget* owner);

// The chosen folder, or the empty text when nothing was chosen. The root folder ends with "/",
// every other folder without one; the browser opens at initialFolder.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder);
