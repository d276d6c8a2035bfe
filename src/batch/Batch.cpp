/*
 * Answers the run's numbered questions from parsed command-line choices: option() tells whether a
 * choice was given, text() returns a value or the output folder. The page holds only copies, and
 * any unlisted number gives false or an empty string.
 */
#include "batch/Batch.h"

namespace batch {

OptionsPage::OptionsPage(const Options& options, QString outputFolder)
    : options_(options), outputFolder_(std::move(outputFolder))
{
}

// For 3, 4, 15 and 17, a text given empty still counts as set, since only has_value is tested.
bool OptionsPage::option(int number) const
{
    switch (number) {
    case 1:
        return options_.titleFromFileName;
    case 3:
        return options_.title.has_value();
    case 4:
        return options_.subject.has_value();
    case 15:
        return options_.keywords.has_value();
    case 17:
        return options_.comments.has_value();
    }
    return false;
}

// An absent value comes back as an empty string, the same as a value given empty.
QString OptionsPage::text(int number) const
{
    switch (number) {
    case 1:
        return options_.title.value_or(QString());
    case 2:
        return options_.subject.value_or(QString());
    case 7:
        return options_.keywords.value_or(QString());
    case 8:
        return options_.comments.value_or(QString());
    case 13:
        return outputFolder_;
    }
    return {};
}

} // namespace batch
