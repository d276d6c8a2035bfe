#pragma once
// The interaction handler that documents load with: it answers every question of the office
// with Abort, so that no dialog ever shows, and remembers why the office asked, so that a
// failed load can say what was wrong with the file.
#include "office/UnoText.h"

#include <com/sun/star/task/XInteractionHandler.hpp>
#include <cppuhelper/implbase1.hxx>

#include <QString>
#include <mutex>

namespace office {

class AbortingInteractionHandler : public cppu::WeakImplHelper1<com::sun::star::task::XInteractionHandler> {
public:
    void SAL_CALL handle(const com::sun::star::uno::Reference<com::sun::star::task::XInteractionRequest>& request) override;

    // Why the office asked last, in words; empty when it did not ask.
    QString reason() const;
    void forget();

    // The words for one request of the office.
    static QString describe(const com::sun::star::uno::Any& request);

private:
    mutable std::mutex mutex_;
    QString reason_;
};

} // namespace office
