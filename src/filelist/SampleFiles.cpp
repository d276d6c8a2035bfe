/*
 * Keeps a scrambled record of the files in the program's Samples folder in a setting, and adds
 * those files to a document list. RecordSampleFiles lists the folder and stores the paths joined
 * by "|"; recordedSamples reads them back, and addSampleFiles records again first when a recorded
 * path lies outside this program's Samples folder. The scramble shifts each byte by a repeating
 * key byte, wrapping within 1 to 255.
 */
#include "filelist/SampleFiles.h"
#include "folders/AddFolder.h"
#include "shell/Dialogs.h"
#include "shell/Events.h"
#include "shell/FailureReport.h"
#include "shell/Look.h"
#include "shell/ProgramFolder.h"
#include "shell/Settings.h"

#include <QDir>
#include <QUrl>
#include <algorithm>

namespace {

const QString SnapshotKey = QStringLiteral("marigold");

// The record's walk over bytes: each byte moves by the key's byte, within 1 to 255.
QByteArray walk(const QByteArray& bytes, const QByteArray& key, int direction)
{
    QByteArray result;
    result.reserve(bytes.size());
    qsizetype position = 0;
    for (const char byte : bytes) {
        yieldToEvents();
        if (key.isEmpty())
            throw Failure(QStringLiteral("Invalid procedure call or argument: the key is empty"));
        const int c = static_cast<unsigned char>(byte);
        const int k = static_cast<unsigned char>(key.at(position));
        // The key repeats: its bytes are used in turn, cycling from the last back to the first.
        position = (position + 1) % key.size();
        // Forward, 200 with key byte 100 gives 300, wrapped to 45; backward, 45 minus 100 gives
        // -55, wrapped back to 200.
        int v = c + direction * k;
        if (v > 255)
            v -= 255;
        else if (v <= 0)
            v += 255;
        result.append(static_cast<char>(v));
    }
    return result;
}

} // namespace

QByteArray ScrambleBytes(const QByteArray& bytes, const QByteArray& key) { return walk(bytes, key, +1); }

QByteArray UnscrambleBytes(const QByteArray& bytes, const QByteArray& key) { return walk(bytes, key, -1); }

// Scrambled bytes travel as the characters of codes 1 to 255, which every text store keeps.
QString ScrambleText(const QString& text, const QString& key)
{
    return QString::fromLatin1(ScrambleBytes(text.toUtf8(), key.toUtf8()));
}

QString UnscrambleText(const QString& text, const QString& key)
{
    // toLatin1 turns each character back into the one byte it stood for.
    return QString::fromUtf8(UnscrambleBytes(text.toLatin1(), key.toUtf8()));
}

QString sampleFolder() { return programFile(QStringLiteral("Samples")); }

void RecordSampleFiles()
{
    const FileNameArray names = ListFolderFiles(sampleFolder() + QLatin1Char('/'), QStringLiteral("*.*"));
    QStringList paths;
    // ListFolderFiles gives lower 1 only when it found names; otherwise the record is empty.
    if (names.lower >= 1)
        for (int i = names.lower; i <= names.upper(); ++i)
            paths << sampleFolder() + QLatin1Char('/') + names[i];
    writeSetting(key::Snapshot, ScrambleText(paths.join(QLatin1Char('|')), SnapshotKey));
}

namespace {
QStringList recordedSamples()
{
    const QString record = UnscrambleText(readSetting(key::Snapshot), SnapshotKey);
    // An empty record is no paths, not one empty path.
    return record.isEmpty() ? QStringList() : record.split(QLatin1Char('|'));
}
} // namespace

bool sampleRecordFollowsProgram()
{
    const QStringList paths = recordedSamples();
    const QString folder = sampleFolder() + QLatin1Char('/');
    // Each path must lie directly in this Samples folder, not in a sub-folder; an empty record
    // counts as not following, so it is recorded again.
    return !paths.isEmpty()
        && std::all_of(paths.begin(), paths.end(), [&](const QString& path) {
               return path.startsWith(folder) && !path.mid(folder.size()).contains(QLatin1Char('/'));
           });
}

bool addSampleFiles(DocumentList& list, QWidget* owner)
{
    if (!FolderExists(sampleFolder())) {
        dialogs().information(owner, QStringLiteral("The sample files are missing: there is no folder %1.")
                                         .arg(QDir::toNativeSeparators(sampleFolder())));
        return false;
    }
    // A record of another copy of the program, or of this one in another place, names other files.
    if (!sampleRecordFollowsProgram())
        RecordSampleFiles();
    for (const QString& path : recordedSamples()) {
        // Samples removed since recording, and paths already listed, are skipped.
        if (FileExists(path) && !list.contains(path))
            list.append(path);
    }
    return true;
}

void LoadSampleFiles(DocumentList& list, QWidget* owner)
{
    if (addSampleFiles(list, owner))
        offerSampleFolder(owner);
}

void offerSampleFolder(QWidget* owner)
{
    if (dialogs().question(owner, QStringLiteral("Would you like this software to open the folder where these "
                                                 "sample files are stored (so that you can view them before "
                                                 "working with them)?")))
        openOnDesktop(owner, QUrl::fromLocalFile(sampleFolder() + QLatin1Char('/')));
}
