/*
 * Builds report texts and location prefixes, and counts each failed statement before passing it to
 * the reporter, if any.
 */
#include "shell/FailureReport.h"

QString failureReportText(const QString& description, const QString& location, int line)
{
    return description + QLatin1String("\r\n") + location + QLatin1String("at line ") + QString::number(line)
         + QLatin1String("\r\rPlease email screenshot of this message to ") + product::SupportAddress;
}

void Statements::report(const QString& description)
{
    ++failures_;
    if (reporter_)
        reporter_(location_, description, line_);
}

QString location::of(const QString& stamp, const QString& window, const QString& handler)
{
    return QLatin1String("in ") + stamp + QLatin1Char('.') + window + QLatin1Char('.') + handler + QLatin1Char(' ');
}
