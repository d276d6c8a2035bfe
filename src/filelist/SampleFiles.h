#pragma once
// The sample documents beside the program: recorded once, scrambled, in the setting "Snapshot".
#include "shell/DocumentList.h"

#include <QByteArray>
#include <QString>

class QWidget;

// "Samples" beside the program.
QString sampleFolder();
void RecordSampleFiles();
// True when the record names files of this program's own Samples folder.
bool sampleRecordFollowsProgram();
// Adds the recorded samples that exist and are not listed, recording them again first when the
// record names another folder. Without a Samples folder a message says so, and the result is false.
bool addSampleFiles(DocumentList& list, QWidget* owner);
// Asks whether to open the samples folder on the desktop, and opens it on Yes.
void offerSampleFolder(QWidget* owner);
// addSampleFiles, then offerSampleFolder when there is a Samples folder.
void LoadSampleFiles(DocumentList& list, QWidget* owner);
// The walk over the text's UTF-8 bytes, so that every character survives; the scrambled text
// holds one character (code 1 to 255) per byte. Yields to the event loop once per byte.
QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);
QByteArray ScrambleBytes(const QByteArray& bytes, const QByteArray& key);
QByteArray UnscrambleBytes(const QByteArray& bytes, const QByteArray& key);
