#pragma once
// Dialogs for tests: records every box and answers from a script, never blocking.
#include "shell/Dialogs.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <deque>

struct ShownBox {
    enum Kind { Information, Question, Failure, Input, OpenFiles, BrowseFolder } kind;
    QString text;   // the message, prompt or title
    QString extra;  // the proposed answer, filter or initial folder
};

class ScriptedDialogs : public Dialogs {
public:
    ScriptedDialogs() { setDialogs(this); }
    ~ScriptedDialogs() override { setDialogs(nullptr); }

    // Answers, used in order; an empty queue answers No, the empty text, no files.
    std::deque<bool> questionAnswers;
    std::deque<QString> inputAnswers;
    std::deque<QStringList> fileAnswers;
    std::deque<QString> folderAnswers;

    QList<ShownBox> shown;
    QList<QUrl> opened;

    QStringList texts(ShownBox::Kind kind) const;
    QStringList failures() const { return texts(ShownBox::Failure); }
    QStringList informations() const { return texts(ShownBox::Information); }
    void clear() { shown.clear(); opened.clear(); }

    void information(QWidget*, const QString& text) override;
    bool question(QWidget*, const QString& text) override;
    void failure(QWidget*, const QString& text) override;
    QString input(QWidget*, const QString& prompt, const QString& proposed) override;
    QStringList openFiles(QWidget*, const QString& title, const QString& filter) override;
    QString browseFolder(QWidget*, const QString& title, const QString& initialFolder) override;
    // Whether the desktop opens what it is handed.
    bool desktopOpens = true;
    bool openExternal(const QUrl& url) override
    {
        opened << url;
        return desktopOpens;
    }
};
