#pragma once
// The interaction handler that documents load with: it answers every question of the office
// without a person, so that no dialog ever shows. A lock (the document open elsewhere, a lock
// file that cannot be made) is approved, as the office does when nobody can be asked; anything
// else is aborted, and the handler remembers why the office asked, so that a failed load can
// say what was wrong with the file.
#include "office/PlainWords.h"
#include "office/UnoText.h"

#include <com/sun/star/task/XInteractionHandler.hpp>
#include <cppuhelper/implbase1.hxx>

#include <QString>
#include <mutex>

namespace office {

class UnattendedInteractionHandler : public cppu::WeakImplHelper1<com::sun::star::task::XInteractionHandler> {
public:
    void SAL_CALL handle(const com::sun::star::uno::Reference<com::sun::star::task::XInteractionRequest>& request) override;

    // Why the office asked first: the plain reason and the office's own words (empty when it did not ask).
    struct Cause {
        Reason reason = Reason::Other;
        QString text;
    };
    Cause cause() const;
    void forget();

    // The cause that one request of the office stands for.
    static Cause describe(const com::sun::star::uno::Any& request);

private:
    mutable std::mutex mutex_;
    Cause cause_;
};

} // namespace office
