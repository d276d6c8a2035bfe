#pragma once
// A failure with a readable description, thrown by the project's own procedures. Every layer's
// failure is one: its kind says what it means for the document it met, whichever layer threw it.
#include <QString>
#include <stdexcept>
#include <utility>

class Failure : public std::runtime_error {
public:
    // What callers act on, the same in every layer.
    enum class Kind {
        Failed,        // something went wrong while working: no space, no permission, the office ended
        Refused,       // what the program will not do with this document (damaged, protected, signed, ...)
        InUse,         // another program holds the document (its lock file)
        OutputExists,  // another program took the output's name meanwhile; it is not replaced
        SourceChanged, // another program wrote the document while it was being changed
    };

    explicit Failure(const QString& description, Kind kind = Kind::Failed, QString detail = {}, int errorNumber = 0)
        : std::runtime_error(description.toStdString()), kind_(kind), detail_(std::move(detail)), errorNumber_(errorNumber)
    {
    }
    Kind kind() const { return kind_; }
    // The lower layer's own words (the office's text), apart from the plain description.
    const QString& detail() const { return detail_; }
    // The system's error number, 0 when there is none.
    int errorNumber() const { return errorNumber_; }

private:
    Kind kind_;
    QString detail_;
    int errorNumber_;
};
