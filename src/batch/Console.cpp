#include "batch/Console.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace batch {

QString reasonsText(const Result& result)
{
    // A document that does not load also fails every later step that needs it; each reason once.
    QStringList order;
    QMap<QString, QStringList> statements;
    for (const Reported& r : result.failures) {
        if (!statements.contains(r.description))
            order << r.description;
        statements[r.description] << QString::number(r.statement);
    }
    QString text;
    for (const QString& description : order) {
        const QStringList& at = statements[description];
        text += QStringLiteral("    %1 (statement%2 %3)\n")
                    .arg(QString(description).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                         at.size() > 1 ? QStringLiteral("s") : QString(), at.join(QStringLiteral(", ")));
    }
    return text;
}

QString resultText(const Result& result, int done, int total)
{
    const QString count = QStringLiteral("[%1/%2] ").arg(done).arg(total);
    if (result.changed())
        return count + QStringLiteral("changed %1 -> %2\n").arg(result.source, result.output);
    return count + QStringLiteral("FAILED %1\n").arg(result.source) + reasonsText(result);
}

QString progressBar(int done, int total, int width, const QString& current)
{
    const QString count = QStringLiteral(" %1/%2 ").arg(done).arg(total);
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

QString summaryText(int changed, int failed, int notStarted, double seconds)
{
    QString text = QStringLiteral("Changed %1, failed %2").arg(changed).arg(failed);
    if (notStarted > 0)
        text += QStringLiteral(", not started %1 (interrupted)").arg(notStarted);
    text += QStringLiteral(", in %1 s").arg(seconds, 0, 'f', 1);
    if (seconds > 0 && changed + failed > 0)
        text += QStringLiteral(" (%1 documents per second)").arg((changed + failed) / seconds, 0, 'f', 1);
    return text + QStringLiteral(".\n");
}

QString dryRunText(const std::vector<Planned>& plan, const Options& options)
{
    const auto quoted = [](const QString& t) { return QLatin1Char('"') + t + QLatin1Char('"'); };
    const auto choice = [&](const std::optional<QString>& value) {
        return value ? quoted(*value) : QStringLiteral("unchanged");
    };
    QString text;
    for (const Planned& p : plan) {
        text += p.source + QLatin1Char('\n');
        text += QStringLiteral("  Output:   %1\n").arg(p.output);
        if (!p.refusal.isEmpty()) {
            text += QStringLiteral("  REFUSED:  %1\n").arg(p.refusal);
            continue;
        }
        const QString title = options.titleFromFileName ? quoted(FileNameFromPath(p.source)) + QStringLiteral(" (file name)")
                                                        : choice(options.title);
        text += QStringLiteral("  Title:    %1\n").arg(title);
        text += QStringLiteral("  Subject:  %1\n").arg(choice(options.subject));
        text += QStringLiteral("  Keywords: %1\n").arg(choice(options.keywords));
        text += QStringLiteral("  Comments: %1\n").arg(choice(options.comments));
    }
    const auto refused = std::count_if(plan.begin(), plan.end(), [](const Planned& p) { return !p.refusal.isEmpty(); });
    text += QStringLiteral("Dry run: %1 documents would be changed, %2 refused; nothing was loaded or stored.\n")
                .arg(qsizetype(plan.size()) - refused)
                .arg(refused);
    return text;
}

void write(FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

bool Console::stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) && qgetenv("TERM") != "dumb";
}

void Console::begin(int total)
{
    total_ = total;
    done_ = 0;
    if (bar_)
        drawBar(QString());
}

void Console::refused(const Result& result)
{
    clearBar();
    write(err_, QStringLiteral("REFUSED %1\n").arg(result.source) + reasonsText(result));
}

void Console::finished(const Result& result)
{
    ++done_;
    if (bar_) {
        clearBar();
        if (!result.changed())
            write(err_, QStringLiteral("FAILED %1\n").arg(result.source) + reasonsText(result));
        drawBar(FileNameFromPath(result.source));
    } else {
        write(err_, resultText(result, done_, total_));
    }
}

void Console::summary(int changed, int failed, int notStarted, double seconds)
{
    clearBar();
    write(out_, summaryText(changed, failed, notStarted, seconds));
}

void Console::drawBar(const QString& current)
{
    winsize size{};
    const int width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    write(err_, QLatin1Char('\r') + progressBar(done_, total_, width, current));
}

void Console::clearBar()
{
    if (bar_)
        write(err_, QStringLiteral("\r\x1b[K"));
}

} // namespace batch
