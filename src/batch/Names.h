#pragma once
// File names as one line of text: a name with a control character or bytes that are not UTF-8
// is shown the way `ls` shows it (shell-escape quoting), so that one document is one line.
#include <QByteArray>
#include <QString>

namespace batch {

bool isValidUtf8(const QByteArray& bytes);

// The name unchanged when it is valid UTF-8 without control characters (direction overrides and
// other unseen formatting counted as such); otherwise quoted as `ls` does: 'plain
// part'$'\n''next part', bytes that are not UTF-8 (and those characters) as octal escapes.
QString shownName(const QByteArray& bytes);
QString shownName(const QString& name);

// A value on one line of a table: control characters as \n, \t, \r or \xNN, direction
// overrides and the like as \uNNNN.
QString oneLine(const QString& value);

// A JSON string literal (quotes included); non-ASCII characters stay as they are, but for
// direction overrides and the like, which are escaped.
QString jsonString(const QString& value);

} // namespace batch
