#pragma once
// How a call of the office layer fails: a failure whose message is in plain words, with why it
// failed as a reason that callers can act on and the office's own text kept apart.
#include "shell/Failure.h"

#include <QString>
#include <utility>

namespace office {

// Why an office call failed: the plain words of its message, and what callers act on.
enum class Reason {
    PermissionDenied,
    DiskFull,
    NotFound,
    Locked,
    Damaged,
    Password,
    NotAnswering,
    OfficeEnded,
    OutputExists,   // another program took the output's name meanwhile
    MemoryBound,    // the document needed more memory than the office may use
    Other,
};

// What an office failure means to the document: an output taken meanwhile is not replaced; every
// other reason (a lock the office met included) is a failure of the call.
constexpr Failure::Kind kindOf(Reason reason)
{
    return reason == Reason::OutputExists ? Failure::Kind::OutputExists : Failure::Kind::Failed;
}

// A failure of the office layer: its message is in plain words, the office's own text is kept apart
// (detail()).
class OfficeFailure : public Failure {
public:
    OfficeFailure(const QString& message, QString detail, Reason reason = Reason::Other)
        : Failure(message, kindOf(reason), std::move(detail)), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

} // namespace office
