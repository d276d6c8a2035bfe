#include "office/UnoOffice.h"
#include "office/InteractionHandler.h"
#include "office/NamedValues.h"
#include "office/OfficeProcess.h"
#include "office/UnoText.h"
#include "office/Watchdog.h"
#include "shell/FailureReport.h"
#include "shell/Product.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/XDocumentProperties.hpp>
#include <com/sun/star/document/XDocumentPropertiesSupplier.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ref.hxx>

#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace office {

using namespace com::sun::star;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

QString officePipeName(const UnoOfficeOptions& options)
{
    return QStringLiteral("halvorine_%1_%2").arg(::getuid()).arg(options.instance);
}

QString officeProfileFolder(const UnoOfficeOptions& options)
{
    return QStringLiteral("%1/%2/%3/office-profile-%4")
        .arg(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), product::Vendor, product::Name)
        .arg(options.instance);
}

namespace {

// The local end of every connection; one per process, made once whichever thread comes first.
Reference<uno::XComponentContext> localContext()
{
    static std::mutex mutex;
    static Reference<uno::XComponentContext> context;
    std::lock_guard lock(mutex);
    if (!context.is()) {
        // Without it the connection succeeds and the first remote call crashes the client.
        if (qEnvironmentVariableIsEmpty("URE_BOOTSTRAP"))
            rtl::Bootstrap::set(rtl::OUString("URE_BOOTSTRAP"),
                                rtl::OUString("vnd.sun.star.pathname:" LIBREOFFICE_PROGRAM_DIR "/fundamentalrc"));
        context = cppu::defaultBootstrap_InitialComponentContext();
        // An office that dies while we write to its pipe must fail the call, not end the program.
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    }
    return context;
}

uno::Any toAny(const QVariant& value, const QString& name)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return uno::Any(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return uno::Any(sal_Int32(value.toInt()));
    case QMetaType::QString:
        return uno::Any(toOUString(value.toString()));
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        uno::Sequence<rtl::OUString> seq(list.size());
        for (int i = 0; i < list.size(); ++i)
            seq.getArray()[i] = toOUString(list[i]);
        return uno::Any(seq);
    }
    default:
        throw Failure(QStringLiteral("The value of \"%1\" has a type the office does not take (%2)")
                          .arg(name, QString::fromLatin1(value.typeName())));
    }
}

void append(uno::Sequence<beans::PropertyValue>& list, const QString& name, const uno::Any& value)
{
    const sal_Int32 n = list.getLength();
    list.realloc(n + 1);
    list.getArray()[n] = beans::PropertyValue(toOUString(name), 0, value, beans::PropertyState_DIRECT_VALUE);
}

QString displayPath(const QString& url)
{
    const QUrl u(url);
    return u.isLocalFile() ? u.toLocalFile() : url;
}

// The office's message without the places in its own sources that it appends.
QString withoutSourcePlaces(const rtl::OUString& message)
{
    static const QRegularExpression places(QStringLiteral("( at \\./\\S+:\\d+)+$"));
    return toQString(message).remove(places);
}

struct UnoDocument final : Document {
    Reference<lang::XComponent> component;
    int generation = 0;
    bool closed = false;
};

struct UnoFrame final : Frame {
    Reference<frame::XFrame> frame;
    std::shared_ptr<UnoDocument> document;
};

class UnoOffice final : public Office {
public:
    explicit UnoOffice(const UnoOfficeOptions& options)
        : options_(options), headless_(wantHeadless(options.headless)),
          process_(findOfficeExecutable(options.executable), officeProfileFolder(options), officePipeName(options),
                   headless_),
          handler_(new AbortingInteractionHandler)
    {
    }

    ~UnoOffice() override { shutDown(); }

    void obtainServiceManager() override
    {
        // Called many times per document: one waitpid when all is well.
        if (connected_ && process_.running())
            return;
        if (connected_)
            lose();
        connect();
    }

    void createInstance(const QString& serviceName) override
    {
        obtainServiceManager();
        call(QStringLiteral("creating %1").arg(serviceName), [&] {
            const Reference<uno::XInterface> object =
                manager_->createInstanceWithContext(toOUString(serviceName), remote_);
            if (!object.is())
                throw Failure(QStringLiteral("The office has no service %1").arg(serviceName));
            if (serviceName == QLatin1String("com.sun.star.frame.Desktop"))
                desktop_.set(object, UNO_QUERY_THROW);
        });
    }

    DocumentRef loadComponentFromURL(const QString& url, const QString& targetFrame, int searchFlags,
                                     const PropertyValues& arguments) override
    {
        obtainServiceManager();
        uno::Sequence<beans::PropertyValue> args;
        bool hiddenGiven = false;
        for (const PropertyValue& p : arguments) {
            // Macros stay off and no dialog shows, whatever the caller passes.
            if (p.name == QLatin1String("MacroExecutionMode") || p.name == QLatin1String("InteractionHandler"))
                continue;
            hiddenGiven = hiddenGiven || p.name == QLatin1String("Hidden");
            append(args, p.name, toAny(p.value, p.name));
        }
        append(args, QStringLiteral("MacroExecutionMode"), uno::Any(document::MacroExecMode::NEVER_EXECUTE));
        append(args, QStringLiteral("InteractionHandler"),
               uno::Any(Reference<task::XInteractionHandler>(handler_.get())));
        if (headless_ && !hiddenGiven)
            append(args, QStringLiteral("Hidden"), uno::Any(true));

        handler_->forget();
        const QString what = QStringLiteral("loading %1").arg(displayPath(url));
        auto document = std::make_shared<UnoDocument>();
        document->generation = generation_;
        call(what, [&] {
            if (!desktop_.is())
                desktop_.set(manager_->createInstanceWithContext(rtl::OUString("com.sun.star.frame.Desktop"), remote_),
                             UNO_QUERY_THROW);
            try {
                document->component =
                    desktop_->loadComponentFromURL(toOUString(url), toOUString(targetFrame), searchFlags, args);
            } catch (const lang::IllegalArgumentException& e) {
                throw Failure(loadFailure(url, toQString(e.Message)));
            } catch (const io::IOException& e) {
                throw Failure(loadFailure(url, toQString(e.Message)));
            }
        });
        if (!document->component.is())
            throw Failure(loadFailure(url, QStringLiteral("the office returned no document")));
        return document;
    }

    FrameRef frameOf(const DocumentRef& documentRef) override
    {
        const std::shared_ptr<UnoDocument> document = open(documentRef);
        auto frame = std::make_shared<UnoFrame>();
        frame->document = document;
        call(QStringLiteral("getting the document's frame"), [&] {
            const Reference<frame::XModel> model(document->component, UNO_QUERY_THROW);
            const Reference<frame::XController> controller = model->getCurrentController();
            if (controller.is())
                frame->frame = controller->getFrame();
        });
        if (!frame->frame.is())
            throw Failure(QStringLiteral("The document has no frame"));
        return frame;
    }

    DocumentInfo documentInfo(const DocumentRef& documentRef) override
    {
        const std::shared_ptr<UnoDocument> document = open(documentRef);
        DocumentInfo info;
        call(QStringLiteral("reading the document's properties"), [&] {
            const Reference<document::XDocumentProperties> props = properties(*document);
            info.title = toQString(props->getTitle());
            info.subject = toQString(props->getSubject());
            info.description = toQString(props->getDescription());
            const uno::Sequence<rtl::OUString> keywords = props->getKeywords();
            for (sal_Int32 i = 0; i < keywords.getLength(); ++i)
                info.keywords << toQString(keywords[i]);
        });
        return info;
    }

    void executeDispatch(const FrameRef& frameRef, const QString& command, const QString&, int,
                         const PropertyValues& arguments) override
    {
        const auto frame = std::dynamic_pointer_cast<UnoFrame>(frameRef);
        if (!frame)
            throw Failure(QStringLiteral("No document is loaded (there is no frame to send %1 to)").arg(command));
        const std::shared_ptr<UnoDocument> document = open(frame->document);
        if (command == SetDocumentProperties)
            setProperties(*document, arguments);
        else if (command == SaveAs)
            store(*document, arguments);
        else
            throw Failure(QStringLiteral("The office command %1 is not supported").arg(command));
    }

    void close(const DocumentRef& documentRef, bool deliverOwnership) override
    {
        const std::shared_ptr<UnoDocument> document = open(documentRef);
        call(QStringLiteral("closing the document"), [&] {
            const Reference<util::XCloseable> closeable(document->component, UNO_QUERY);
            if (closeable.is())
                closeable->close(deliverOwnership);
            else
                document->component->dispose();
        });
        document->closed = true;
        document->component.clear();
    }

private:
    // Runs one operation's remote calls under the watchdog and turns every UNO exception
    // into a Failure with words; a broken connection also ends the office, so that the next
    // call starts a new one.
    template <class F>
    void call(const QString& what, F&& body)
    {
        try {
            const Watchdog::Watch watch = watchdog_.watch(process_.group(), options_.documentTimeout);
            std::forward<F>(body)();
        } catch (const Failure&) {
            throw;
        } catch (const lang::DisposedException& e) {
            throw Failure(lostDuring(what, toQString(e.Message)));
        } catch (const uno::RuntimeException& e) {
            if (watchdog_.fired() || !process_.running())
                throw Failure(lostDuring(what, toQString(e.Message)));
            throw Failure(QStringLiteral("The office failed while %1: %2").arg(what, toQString(e.Message)));
        } catch (const uno::Exception& e) {
            if (watchdog_.fired())
                throw Failure(lostDuring(what, toQString(e.Message)));
            throw Failure(QStringLiteral("The office failed while %1: %2").arg(what, toQString(e.Message)));
        }
    }

    QString lostDuring(const QString& what, const QString& message)
    {
        const bool timedOut = watchdog_.fired();
        lose();
        if (timedOut)
            return QStringLiteral("The office did not answer within %1 seconds while %2; it was ended")
                .arg(double(options_.documentTimeout.count()) / 1000.0)
                .arg(what);
        return QStringLiteral("The office ended while %1 (%2)").arg(what, message);
    }

    QString loadFailure(const QString& url, const QString& officeMessage) const
    {
        const QString why = handler_->reason();
        return QStringLiteral("Cannot load %1: %2")
            .arg(displayPath(url), why.isEmpty() ? officeMessage : why);
    }

    std::shared_ptr<UnoDocument> open(const DocumentRef& documentRef)
    {
        auto document = std::dynamic_pointer_cast<UnoDocument>(documentRef);
        if (!document)
            throw Failure(QStringLiteral("No document is loaded"));
        if (document->closed)
            throw Failure(QStringLiteral("The document is already closed"));
        if (!connected_ || document->generation != generation_)
            throw Failure(QStringLiteral("The office that loaded the document has ended"));
        return document;
    }

    static Reference<document::XDocumentProperties> properties(const UnoDocument& document)
    {
        const Reference<document::XDocumentPropertiesSupplier> supplier(document.component, UNO_QUERY_THROW);
        return supplier->getDocumentProperties();
    }

    // The named values of the properties dialog, written through the document's properties.
    void setProperties(UnoDocument& document, const PropertyValues& arguments)
    {
        const PropertyChanges changes = propertyChanges(arguments);
        call(QStringLiteral("setting the document's properties"), [&] {
            const Reference<document::XDocumentProperties> props = properties(document);
            if (changes.title)
                props->setTitle(toOUString(*changes.title));
            if (changes.subject)
                props->setSubject(toOUString(*changes.subject));
            if (changes.description)
                props->setDescription(toOUString(*changes.description));
            if (changes.keywords) {
                uno::Sequence<rtl::OUString> seq(changes.keywords->size());
                for (int i = 0; i < changes.keywords->size(); ++i)
                    seq.getArray()[i] = toOUString(changes.keywords->at(i));
                props->setKeywords(seq);
            }
            if (changes.autoloadUrl)
                props->setAutoloadURL(toOUString(*changes.autoloadUrl));
            if (changes.defaultTarget)
                props->setDefaultTarget(toOUString(*changes.defaultTarget));
            if (changes.autoloadSeconds)
                props->setAutoloadSecs(*changes.autoloadSeconds);
        });
    }

    // Save As through the storing API, which reports a failed store (the dispatch does not).
    void store(UnoDocument& document, const PropertyValues& arguments)
    {
        QString url;
        uno::Sequence<beans::PropertyValue> args;
        for (const PropertyValue& p : arguments) {
            if (p.name == QLatin1String("URL"))
                url = requireString(p.value, p.name);
            else
                append(args, p.name, toAny(p.value, p.name));
        }
        if (url.isEmpty())
            throw Failure(QStringLiteral("Save As needs the URL to store to"));
        append(args, QStringLiteral("Overwrite"), uno::Any(true));
        const QString what = QStringLiteral("storing %1").arg(displayPath(url));
        call(what, [&] {
            const Reference<frame::XStorable> storable(document.component, UNO_QUERY_THROW);
            try {
                storable->storeToURL(toOUString(url), args);
            } catch (const io::IOException& e) {
                throw Failure(QStringLiteral("Cannot store %1: %2").arg(displayPath(url), withoutSourcePlaces(e.Message)));
            } catch (const lang::IllegalArgumentException& e) {
                throw Failure(QStringLiteral("Cannot store %1: %2").arg(displayPath(url), toQString(e.Message)));
            }
        });
    }

    // Starts our office and connects to it within the connect time limit.
    void connect()
    {
        const Reference<uno::XComponentContext> local = localContext();
        const rtl::OUString address =
            toOUString(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(officePipeName(options_)));
        const Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(local);
        const auto seconds = double(options_.connectTimeout.count()) / 1000.0;

        process_.start();
        const auto deadline = std::chrono::steady_clock::now() + options_.connectTimeout;
        Reference<uno::XInterface> object;
        for (;;) {
            try {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                const Watchdog::Watch watch = watchdog_.watch(process_.group(), std::max(left, std::chrono::milliseconds(1)));
                object = resolver->resolve(address);
                break;
            } catch (const connection::NoConnectException&) {
                // Not listening yet.
            } catch (const uno::Exception& e) {
                if (!watchdog_.fired()) {
                    process_.kill();
                    throw Failure(QStringLiteral("Cannot connect to the office: %1").arg(toQString(e.Message)));
                }
            }
            if (watchdog_.fired() || std::chrono::steady_clock::now() >= deadline) {
                process_.kill();
                throw Failure(QStringLiteral("The office did not answer within %1 seconds of its start").arg(seconds));
            }
            if (!process_.running())
                throw Failure(QStringLiteral("The office ended before it could be reached"));
            QThread::msleep(50);
        }
        try {
            const Watchdog::Watch watch = watchdog_.watch(process_.group(), options_.connectTimeout);
            remote_.set(object, UNO_QUERY_THROW);
            manager_ = remote_->getServiceManager();
            if (!manager_.is())
                throw uno::RuntimeException(rtl::OUString("the office has no service manager"));
        } catch (const uno::Exception& e) {
            remote_.clear();
            manager_.clear();
            process_.kill();
            throw Failure(QStringLiteral("Cannot connect to the office: %1").arg(toQString(e.Message)));
        }
        connected_ = true;
        ++generation_;
    }

    // The connection broke: forget it and end what is left of the office.
    void lose()
    {
        connected_ = false;
        desktop_.clear();
        manager_.clear();
        remote_.clear();
        process_.kill();
    }

    void shutDown()
    {
        if (connected_ && process_.running()) {
            try {
                const Watchdog::Watch watch = watchdog_.watch(process_.group(), std::chrono::seconds(5));
                Reference<frame::XDesktop> desktop(desktop_, UNO_QUERY);
                if (!desktop.is())
                    desktop.set(manager_->createInstanceWithContext(rtl::OUString("com.sun.star.frame.Desktop"), remote_),
                                UNO_QUERY_THROW);
                desktop->terminate();
            } catch (const uno::Exception&) {
                // The office is ended below either way.
            }
        }
        connected_ = false;
        desktop_.clear();
        manager_.clear();
        remote_.clear();
        process_.waitForExit(5000);
        process_.kill();
    }

    UnoOfficeOptions options_;
    bool headless_;
    OfficeProcess process_;
    Watchdog watchdog_;
    rtl::Reference<AbortingInteractionHandler> handler_;
    bool connected_ = false;
    int generation_ = 0;
    Reference<uno::XComponentContext> remote_;
    Reference<lang::XMultiComponentFactory> manager_;
    Reference<frame::XComponentLoader> desktop_;
};

} // namespace

std::unique_ptr<Office> makeUnoOffice(const UnoOfficeOptions& options) { return std::make_unique<UnoOffice>(options); }

} // namespace office
