/*
 * Each dialog call appends a ShownBox with its kind, text and extra to shown, so a test can check
 * afterwards which boxes came and in what order. Boxes that ask something take their answer from
 * the front of the matching queue.
 */
#include "ScriptedDialogs.h"

namespace {
// Takes the front of a queue of scripted answers. An empty queue gives fallback, which stands for
// a declined or cancelled box.
template <class T>
T next(std::deque<T>& queue, T fallback)
{
    if (queue.empty())
        return fallback;
    T value = queue.front();
    queue.pop_front();
    return value;
}
} // namespace

QStringList ScriptedDialogs::texts(ShownBox::Kind kind) const
{
    QStringList list;
    for (const auto& box : shown)
        if (box.kind == kind)
            list << box.text;
    return list;
}

void ScriptedDialogs::information(QWidget*, const QString& text) { shown.append({ShownBox::Information, text, {}}); }

bool ScriptedDialogs::question(QWidget*, const QString& text)
{
    shown.append({ShownBox::Question, text, {}});
    return next(questionAnswers, false);
}

void ScriptedDialogs::failure(QWidget*, const QString& text) { shown.append({ShownBox::Failure, text, {}}); }

QString ScriptedDialogs::input(QWidget*, const QString& prompt, const QString& proposed)
{
    shown.append({ShownBox::Input, prompt, proposed});
    return next(inputAnswers, QString());
}

QStringList ScriptedDialogs::openFiles(QWidget*, const QString& title, const QString& filter)
{
    shown.append({ShownBox::OpenFiles, title, filter});
    return next(fileAnswers, QStringList());
}

QString ScriptedDialogs::browseFolder(QWidget*, const QString& title, const QString& initialFolder)
{
    shown.append({ShownBox::BrowseFolder, title, initialFolder});
    return next(folderAnswers, QString());
}
