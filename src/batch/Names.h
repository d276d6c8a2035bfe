#pragma once
// File names as one line of text: a name with a control character or bytes that are not UTF-8
// is shown the way `ls` shows it (shell-escape quoting), so that one document is one line.
#include <QByteArray>
#include <QString>

namespace batch {

bool isValidUtf8(const QByteArray& bytes);

// The name unchanged when it is valid UTF-8 without control characters; otherwise quoted as
// `ls` does: 'plain part'$'\n''next part', bytes that are not UTF-8 as octal escapes.
QString shownName(const QByteArray& bytes);
QString shownName(const QString& name);

// A value on one line of a table: control characters as \n, \t, \r or \xNN.
QString oneLine(const QString& value);

// A JSON string literal (quotes included); non-ASCII characters stay as they are.
QString jsonString(const QString& value);

} // namespace batch
