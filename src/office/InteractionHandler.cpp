#include "office/InteractionHandler.h"

#include <com/sun/star/document/BrokenPackageRequest.hpp>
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

QString AbortingInteractionHandler::describe(const uno::Any& request)
{
    const QString type = toQString(request.getValueTypeName());
    if (type.contains(QLatin1String("PasswordRequest")))
        return QStringLiteral("the document is protected by a password");
    if (document::BrokenPackageRequest broken; request >>= broken)
        return QStringLiteral("the file is damaged (not a readable document package)");
    if (document::LockedDocumentRequest locked; request >>= locked)
        return QStringLiteral("the document is locked by %1").arg(toQString(locked.UserInfo));
    if (ucb::InteractiveIOException io; request >>= io) {
        switch (io.Code) {
        case ucb::IOErrorCode_NOT_EXISTING:
        case ucb::IOErrorCode_NOT_EXISTING_PATH:
            return QStringLiteral("the file does not exist");
        case ucb::IOErrorCode_ACCESS_DENIED:
            return QStringLiteral("access to the file was denied");
        default:
            return QStringLiteral("the file could not be read (input/output error %1)").arg(int(io.Code));
        }
    }
    if (task::ErrorCodeRequest code; request >>= code)
        return QStringLiteral("the document's content could not be read (office error code 0x%1)")
            .arg(quint32(code.ErrCode), 0, 16);
    if (uno::Exception e; request >>= e)
        if (!e.Message.isEmpty())
            return QStringLiteral("%1: %2").arg(type, toQString(e.Message));
    return QStringLiteral("the office asked a question (%1)").arg(type);
}

void SAL_CALL AbortingInteractionHandler::handle(const uno::Reference<task::XInteractionRequest>& request)
{
    if (!request.is())
        return;
    const uno::Sequence<uno::Reference<task::XInteractionContinuation>> continuations = request->getContinuations();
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
    if ((what.isExtractableTo(cppu::UnoType<document::LockedDocumentRequest>::get())
         || what.isExtractableTo(cppu::UnoType<document::OwnLockOnDocumentRequest>::get()))
        && choose(std::type_identity<task::XInteractionApprove>()))
        return;
    const QString why = describe(what);
    {
        std::lock_guard lock(mutex_);
        // The first question is the cause; later ones follow from the abort.
        if (reason_.isEmpty())
            reason_ = why;
    }
    choose(std::type_identity<task::XInteractionAbort>());
}

QString AbortingInteractionHandler::reason() const
{
    std::lock_guard lock(mutex_);
    return reason_;
}

void AbortingInteractionHandler::forget()
{
    std::lock_guard lock(mutex_);
    reason_.clear();
}

} // namespace office
