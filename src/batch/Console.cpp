/*
 * Formats what halvorine-batch tells the user (per-document result lines, reason lists, run and
 * dry-run summaries, per-property dry-run listings) and keeps a one-line progress bar on standard
 * error. Console carries the run's state: begin sets the total and resets the count, and each
 * finished call advances it. With the bar on, only failures are printed, above a redrawn bar.
 * Without it, every result is printed unless quiet. message and summary erase the bar before
 * writing, so their text never lands on the bar's line.
 */
#include "batch/Console.h"
#include "batch/Names.h"
#include "shell/Outputs.h"

#include <QMap>
#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace batch {

// The plural "s" is added for every n but 1, so 0 gives "0 documents".
QString counted(qsizetype n, const QString& noun)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(noun, n == 1 ? QString() : QStringLiteral("s"));
}

// Identical texts are merged in first-seen order, and their statement numbers are gathered;
// verbose reasons at statements 2 and 5 with the same text give "text (statements 2, 5)".
QString reasonsText(const QList<Cause>& reasons, bool verbose)
{
    // A document that does not load also fails every later step that needs it; each reason once.
    QStringList order;
    QMap<QString, QStringList> statements;
    for (const Cause& r : reasons) {
        const QString text = verbose && !r.detail.isEmpty() ? r.text + QStringLiteral(" (") + r.detail + QLatin1Char(')') : r.text;
        if (!statements.contains(text))
            order << text;
        // A reason with no statement still creates an empty entry, so statements.contains marks it
        // seen and a repeat is not listed twice.
        if (r.statement > 0)
            statements[text] << QString::number(r.statement);
        else
            statements[text];
    }
    QStringList parts;
    for (const QString& text : std::as_const(order)) {
        const QStringList& at = statements[text];
        if (verbose && !at.isEmpty())
            parts << QStringLiteral("%1 (statement%2 %3)").arg(oneLine(text), at.size() > 1 ? QStringLiteral("s") : QString(),
                                                                at.join(QStringLiteral(", ")));
        else
            parts << oneLine(text);
    }
    return parts.join(QStringLiteral("; "));
}

// Reads like "[3/10] <status> <name> -> <output> (<engine>)".
QString resultText(const DocumentResult& r, int done, int total, bool verbose)
{
    QString text = QStringLiteral("[%1/%2] %3 %4").arg(done).arg(total).arg(statusName(r.status), shownName(r.source));
    // The arrow is shown only when the output is not the source itself, which is what an in-place
    // change gives.
    if (r.status == Status::Changed) {
        if (r.output != absolutePath(r.source))
            text += QStringLiteral(" -> ") + shownName(r.output);
    }
    if (r.engine != Engine::None)
        text += QStringLiteral(" (%1)").arg(engineName(r.engine));
    // Any status other than changed explains itself with its reasons; a change lists the
    // properties that were left alone because the document's value was not empty.
    if (r.status != Status::Changed)
        text += QStringLiteral(": ") + reasonsText(r.reasons, verbose);
    else if (!r.kept.isEmpty())
        text += QStringLiteral(": %1 kept: not empty").arg(r.kept.join(QStringLiteral(", ")));
    return text;
}

QString progressBar(int done, int total, int width, const QString& current)
{
    const QString count = QStringLiteral(" %1/%2 ").arg(done).arg(total);
    // The bar takes a third of the width, between 10 and 40 cells: width 80 gives 26 cells, and 5
    // of 10 done fills 13 of them.
    const int cells = std::clamp(width / 3, 10, 40);
    const int filled = total > 0 ? int(qint64(cells) * done / total) : 0;
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(cells - filled, QLatin1Char('.'))
                 + QLatin1Char(']') + count;
    // The name fills what is left of the line, cut from the left so that its end shows.
    const int room = width - int(line.size()) - 1;
    if (room > 3)
        line += current.size() <= room ? current : QStringLiteral("...") + current.right(room - 3);
    return line;
}

// notStarted is never counted here; runCommand derives it from the total once the run ends.
void Counts::add(Status status)
{
    switch (status) {
    case Status::Changed:
        ++changed;
        break;
    case Status::Failed:
        ++failed;
        break;
    case Status::Refused:
        ++refused;
        break;
    case Status::Skipped:
        ++skipped;
        break;
    }
}

QString summaryText(const Counts& c, double seconds)
{
    QString text = Prefix + QStringLiteral("changed %1, failed %2").arg(c.changed).arg(c.failed);
    if (c.refused > 0)
        text += QStringLiteral(", refused %1").arg(c.refused);
    if (c.skipped > 0)
        text += QStringLiteral(", skipped %1").arg(c.skipped);
    if (c.notStarted > 0)
        text += QStringLiteral(", not started %1 (interrupted)").arg(c.notStarted);
    text += QStringLiteral(", in %1 s").arg(seconds, 0, 'f', 1);
    // The rate counts only changed and failed documents, not refused or skipped ones.
    const int worked = c.changed + c.failed;
    if (seconds > 0 && worked > 0)
        text += QStringLiteral(" (%1 documents per second)").arg(worked / seconds, 0, 'f', 1);
    return text + QStringLiteral(".\n");
}

QString dryRunText(const DocumentResult& r, const Options& options)
{
    const auto quoted = [](const QString& t) { return QLatin1Char('"') + oneLine(t) + QLatin1Char('"'); };
    const auto valueText = [&](const std::optional<QString>& v) {
        if (!v)
            return QStringLiteral("unchanged");
        return v->isEmpty() ? QStringLiteral("\"\" (cleared)") : quoted(*v);
    };
    QString text = shownName(r.source) + QLatin1Char('\n');
    if (r.engine != Engine::None)
        text += QStringLiteral("  Engine:   %1\n").arg(engineName(r.engine));
    if (!r.output.isEmpty())
        text += QStringLiteral("  Output:   %1\n").arg(shownName(r.output));
    if (r.pending) {
        text += QStringLiteral("  Values:   made from what the document holds, which the office reads when the run starts\n");
        return text;
    }
    // Without a computed change there is nothing per property to show, so the status word, padded
    // to nine columns, is followed by the reasons.
    if (!r.changes || r.status != Status::Changed) {
        text += QStringLiteral("  %1 %2\n").arg((statusName(r.status).toUpper() + QLatin1Char(':')).leftJustified(9),
                                               reasonsText(r.reasons, false));
        return text;
    }
    const package::Changes& c = *r.changes;
    for (const Property id : allProperties) {
        const QString name = QString(namesOf(id).column);
        const bool kept = r.kept.contains(name);
        QString shown;
        // Keywords are shown as the resulting list whenever the changes carry one, even an empty
        // one, which reads as cleared.
        if (!isList(id))
            shown = kept ? QStringLiteral("kept: not empty") : valueText(textOf(c, id));
        else if (c.keywords)
            shown = c.keywords->isEmpty() ? QStringLiteral("none (cleared)") : oneLine(keywordList(*c.keywords));
        else
            shown = kept ? QStringLiteral("kept: not empty") : QStringLiteral("unchanged");
        // A title equal to the source's file name is marked, but only when the title is meant to
        // come from the file name.
        if (id == Property::Title && options.titleFromFileName && c.title == FileNameFromPath(r.source))
            shown += QStringLiteral(" (file name)");
        text += QStringLiteral("  %1 %2\n").arg((name + QLatin1Char(':')).leftJustified(9), shown);
    }
    return text;
}

QString dryRunSummary(const Counts& c)
{
    return Prefix
         + QStringLiteral("dry run: %1 would be changed, %2 refused, %3 failed, %4 skipped; nothing was stored.\n")
               .arg(counted(c.changed, QStringLiteral("document")))
               .arg(c.refused)
               .arg(c.failed)
               .arg(c.skipped);
}

void write(FILE* stream, const QString& text)
{
    // Each write is flushed at once, so the bar's carriage returns and the lines from both streams
    // appear in the order they were written.
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

bool Console::stderrIsTerminal()
{
    // A dumb terminal is excluded because the bar relies on carriage return and the erase-line
    // escape.
    return ::isatty(STDERR_FILENO) && qgetenv("TERM") != "dumb";
}

void Console::begin(int total)
{
    total_ = total;
    done_ = 0;
    if (bar_)
        drawBar(QString());
}

void Console::finished(const DocumentResult& result)
{
    ++done_;
    // This is the same failure rule as runCommand's: a skip that produced no output counts as a
    // failure.
    const bool failure = result.status == Status::Failed || result.status == Status::Refused
                      || (result.status == Status::Skipped && result.output.isEmpty());
    if (bar_) {
        // The bar is erased, any failure line is printed in its place, and the bar is redrawn
        // naming the file just finished.
        clearBar();
        if (failure)
            write(err_, Prefix + resultText(result, done_, total_, verbose_) + QLatin1Char('\n'));
        drawBar(FileNameFromPath(shownName(result.source)));
    } else if (!quiet_ || failure) {
        write(err_, Prefix + resultText(result, done_, total_, verbose_) + QLatin1Char('\n'));
    }
}

void Console::message(const QString& text)
{
    clearBar();
    write(err_, Prefix + text + QLatin1Char('\n'));
}

void Console::summary(const Counts& counts, double seconds)
{
    clearBar();
    if (!quiet_)
        write(out_, summaryText(counts, seconds));
}

void Console::drawBar(const QString& current)
{
    winsize size{};
    // When the width cannot be read, 80 columns are assumed.
    const int width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    write(err_, QLatin1Char('\r') + progressBar(done_, total_, width, current));
}

void Console::clearBar()
{
    // The carriage return and erase-to-end-of-line leave the cursor at column 0 on an empty line;
    // without a bar, nothing is written.
    if (bar_)
        write(err_, QStringLiteral("\r\x1b[K"));
}

} // namespace batch
