/*
 * Implements Dialogs with Qt message boxes, input and file dialogs and desktop services, and keeps
 * the program-wide title. dialogs() returns an installed replacement if there is one and the
 * built-in Qt instance otherwise, so the helpers below reach whichever is current.
 * SetApplicationTitle must run before the title is read; until then every ordinary box shows an
 * empty title.
 */
#include "shell/Dialogs.h"
#include "shell/Product.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

// Stays empty until SetApplicationTitle fills it.
QString applicationTitleText;

// The texts keep the CR and CR LF line breaks of the messages; the box shows them as new lines.
QString forDisplay(QString text)
{
    // CR LF is replaced first; replacing lone CRs first would turn each CR LF into two new lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

class QtDialogs final : public Dialogs {
public:
    void information(QWidget* owner, const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, applicationTitle(), forDisplay(text), QMessageBox::Ok, owner);
        box.exec();
    }
    bool question(QWidget* owner, const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, applicationTitle(), forDisplay(text),
                        QMessageBox::Yes | QMessageBox::No, owner);
        return box.exec() == QMessageBox::Yes;
    }
    void failure(QWidget* owner, const QString& text) override
    {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(FailureCaption), forDisplay(text),
                        QMessageBox::Ok, owner);
        box.exec();
    }
    QString input(QWidget* owner, const QString& prompt, const QString& proposed) override
    {
        bool ok = false;
        const QString answer = QInputDialog::getText(owner, applicationTitle(), forDisplay(prompt),
                                                     QLineEdit::Normal, proposed, &ok);
        return ok ? answer : QString();
    }
    QStringList openFiles(QWidget* owner, const QString& title, const QString& filter) override
    {
        return QFileDialog::getOpenFileNames(owner, title, QString(), filter);
    }
    QString browseFolder(QWidget* owner, const QString& title, const QString& initialFolder) override
    {
        // A folder that no longer exists opens the dialog at its default.
        const QString start = QDir(initialFolder).exists() ? initialFolder : QString();
        // With ShowDirsOnly only folders can be chosen; a cancel returns the empty text.
        return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    }
    bool openExternal(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

QtDialogs qtDialogs;
Dialogs* current = nullptr;

} // namespace

// A null current falls back to the static Qt instance, so the result is never null.
Dialogs& dialogs() { return current ? *current : qtDialogs; }
void setDialogs(Dialogs* d) { current = d; }

void openOnDesktop(QWidget* owner, const QUrl& url)
{
    // The message shows a file URL as a local path rather than as an address.
    if (!dialogs().openExternal(url))
        dialogs().information(owner, QStringLiteral("No program on this computer is set up to open:\r\r")
                                         + url.toDisplayString(QUrl::PreferLocalFile));
}

Statements::Reporter failureBox(QWidget* owner)
{
    // The reporter keeps owner as a raw pointer and calls dialogs() at each failure, so a Dialogs
    // installed after this call still receives the reports.
    return [owner](const QString& location, const QString& description, int line) {
        dialogs().failure(owner, failureReportText(description, location, line));
    };
}

QString applicationTitle() { return applicationTitleText; }

QString helpText()
{
    return QStringLiteral("This software will change the file properties such as Title, Subject, Keywords, "
                          "Comments, etc. in OpenOffice Writer files.\r\r"
                          "To see the properties in OpenOffice Writer, go to File Menu > Properties...\r\r"
                          "Questions? Please contact Team Vantorel at ")
        + product::ContactPage;
}

void SetApplicationTitle()
{
    // Cut before the last blank at least once, then while longer than 40 characters.
    QString title = product::Name;
    // Cuts at least once: "Alpha Beta Gamma" (16 characters) becomes "Alpha Beta" and stops
    // because it is within 40, while a name without any blank is kept whole.
    do {
        const qsizetype blank = title.lastIndexOf(QLatin1Char(' '));
        if (blank < 0)
            break;
        title.truncate(blank);
    } while (title.size() > 40);
    applicationTitleText = title;
}
