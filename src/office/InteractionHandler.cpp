/*
 * Answers the office's questions while a document loads, with nobody there to ask. Lock-related
 * requests are approved when the request offers an approve choice. Any other request is first
 * classified by describe, then aborted. Only the first cause is kept, under the mutex, because
 * handle may be called from office threads. cause reads it after a load, and forget clears it so
 * that the next load records its own.
 */
#include "office/InteractionHandler.h"

#include <com/sun/star/document/BrokenPackageRequest.hpp>
#include <com/sun/star/document/LockFileIgnoreRequest.hpp>
#include <com/sun/star/document/LockedDocumentRequest.hpp>
#include <com/sun/star/document/OwnLockOnDocumentRequest.hpp>
#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/ucb/IOErrorCode.hpp>
#include <com/sun/star/ucb/InteractiveIOException.hpp>

#include <type_traits>

namespace office {

using namespace com::sun::star;

UnattendedInteractionHandler::Cause UnattendedInteractionHandler::describe(const uno::Any& request)
{
    // Matching on the type name catches any request type whose name contains "PasswordRequest",
    // with no need to extract a particular structure.
    const QString type = toQString(request.getValueTypeName());
    if (type.contains(QLatin1String("PasswordRequest")))
        return {Reason::Password, QStringLiteral("the office asked for a password (%1)").arg(type)};
    if (document::BrokenPackageRequest broken; request >>= broken)
        return {Reason::Damaged, QStringLiteral("not a readable document package: %1").arg(toQString(broken.Message))};
    if (document::LockedDocumentRequest locked; request >>= locked)
        return {Reason::Locked, QStringLiteral("locked by %1").arg(toQString(locked.UserInfo))};
    // The numeric IO code is kept in the text for every case; codes not listed here still get that
    // text, with Reason::Other.
    if (ucb::InteractiveIOException io; request >>= io) {
        const QString text = QStringLiteral("input/output error %1: %2").arg(int(io.Code)).arg(toQString(io.Message));
        switch (io.Code) {
        case ucb::IOErrorCode_NOT_EXISTING:
        case ucb::IOErrorCode_NOT_EXISTING_PATH:
            return {Reason::NotFound, text};
        case ucb::IOErrorCode_ACCESS_DENIED:
        case ucb::IOErrorCode_WRITE_PROTECTED:
            return {Reason::PermissionDenied, text};
        case ucb::IOErrorCode_LOCKING_VIOLATION:
            return {Reason::Locked, text};
        case ucb::IOErrorCode_OUT_OF_DISK_SPACE:
            return {Reason::DiskFull, text};
        default:
            return {Reason::Other, text};
        }
    }
    if (task::ErrorCodeRequest code; request >>= code) {
        const QString text = QStringLiteral("the content could not be read (office error code 0x%1)")
                                 .arg(quint32(code.ErrCode), 0, 16);
        const Reason reason = reasonOfOfficeCode(quint32(code.ErrCode));
        // The request arrives while content is being read, so an office code that
        // reasonOfOfficeCode cannot place is reported as damage rather than Other.
        return {reason == Reason::Other ? Reason::Damaged : reason, text};
    }
    // A generic exception contributes its message only when it has one; with an empty message it
    // falls through to the plain question text below.
    if (uno::Exception e; request >>= e)
        if (!e.Message.isEmpty())
            return {Reason::Other, QStringLiteral("%1: %2").arg(type, toQString(e.Message))};
    return {Reason::Other, QStringLiteral("the office asked a question (%1)").arg(type)};
}

void SAL_CALL UnattendedInteractionHandler::handle(const uno::Reference<task::XInteractionRequest>& request)
{
    if (!request.is())
        return;
    const uno::Sequence<uno::Reference<task::XInteractionContinuation>> continuations = request->getContinuations();
    // Selects the first continuation that implements the interface carried by kind's type
    // (std::type_identity passes the type without an object), returning whether one was found and
    // selected.
    auto choose = [&](auto kind) {
        for (sal_Int32 i = 0; i < continuations.getLength(); ++i)
            if (const uno::Reference<typename decltype(kind)::type> c(continuations[i], uno::UNO_QUERY); c.is()) {
                c->select();
                return true;
            }
        return false;
    };
    const uno::Any what = request->getRequest();
    // A document that is open elsewhere (the user's own office, another worker) is only read:
    // open it read-only, as the office does when nobody can be asked.
    // A lock file that cannot be made (a name at the file system's limit) is done without.
    if ((what.isExtractableTo(cppu::UnoType<document::LockedDocumentRequest>::get())
         || what.isExtractableTo(cppu::UnoType<document::OwnLockOnDocumentRequest>::get())
         || what.isExtractableTo(cppu::UnoType<document::LockFileIgnoreRequest>::get()))
        && choose(std::type_identity<task::XInteractionApprove>()))
        return;
    // A lock request with no approve choice also reaches this point, and is described and aborted
    // like any other request.
    const Cause why = describe(what);
    {
        std::lock_guard lock(mutex_);
        // The first question is the cause; later ones follow from the abort.
        if (cause_.text.isEmpty())
            cause_ = why;
    }
    // When the request offers no abort choice, nothing is selected and the office decides on its
    // own.
    choose(std::type_identity<task::XInteractionAbort>());
}

UnattendedInteractionHandler::Cause UnattendedInteractionHandler::cause() const
{
    std::lock_guard lock(mutex_);
    return cause_;
}

// handle records a cause only while the text is empty, so without this reset every later load
// would report this load's question.
void UnattendedInteractionHandler::forget()
{
    std::lock_guard lock(mutex_);
    cause_ = {};
}

} // namespace office
