/*
 * Drives a separate office process over a UNO pipe connection to load documents, read and set
 * their properties, store them and close them, all without dialogs, macros or link updates. Every
 * public method goes through serve, which runs its work inline or on a JobThread. Inside it, each
 * group of remote calls goes through call, which arms the watchdog and turns UNO exceptions into
 * failures in plain words. A lost connection ends the office through lose, so the next call starts
 * and connects a new one. Each document carries the generation of the office that loaded them, so
 * handles from an ended office are refused. An on-disk record per instance slot names the running
 * process group and any file being written, so that leftovers can be removed later.
 */
#include "office/UnoOffice.h"
#include "office/Instances.h"
#include "office/InteractionHandler.h"
#include "office/NamedValues.h"
#include "office/JobThread.h"
#include "office/Leftovers.h"
#include "office/OfficeProcess.h"
#include "office/PlainWords.h"
#include "office/UnoText.h"
#include "office/Watchdog.h"
#include "shell/Failure.h"
#include "shell/Product.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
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

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <queue>
#include <thread>
#include <optional>
#include <unistd.h>

namespace office {

using namespace com::sun::star;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

namespace {

// A start may ask for this many restarts (a new profile's first start asks for one).
constexpr int RestartsAllowed = 3;
// How often a start looks whether the office listens yet.
constexpr auto ListeningPoll = std::chrono::milliseconds(50);
// How long an office that was asked to end may take before it is killed.
constexpr int EndingTimeMs = 5000;

// The local end of every connection; one per process, made once whichever thread comes first.
Reference<uno::XComponentContext> localContext()
{
    // The lock is held through the whole bootstrap, so two threads arriving together still create
    // only one context; later calls return the cached reference.
    static std::mutex mutex;
    static Reference<uno::XComponentContext> context;
    std::lock_guard lock(mutex);
    if (!context.is()) {
        // Without it the connection succeeds and the first remote call crashes the client.
        if (qEnvironmentVariableIsEmpty("URE_BOOTSTRAP"))
            rtl::Bootstrap::set(rtl::OUString("URE_BOOTSTRAP"),
                                rtl::OUString("vnd.sun.star.pathname:" LIBREOFFICE_PROGRAM_DIR "/fundamentalrc"));
        // Bootstrapping happens only here, after URE_BOOTSTRAP has been set when the environment
        // left it empty.
        context = cppu::defaultBootstrap_InitialComponentContext();
    }
    return context;
}

// Turns a caller's value into a UNO value; name is used only in the error message. An invalid
// QVariant gives an empty Any, and any type not listed throws a Failure naming the property and
// the type.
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
        // Every integer type, signed or unsigned and of any width, is passed as a 32-bit value
        // read through toInt().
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

// Adds one directly-valued property at the end, so the order of calls is the order the office
// receives.
void append(uno::Sequence<beans::PropertyValue>& list, const QString& name, const uno::Any& value)
{
    const sal_Int32 n = list.getLength();
    list.realloc(n + 1);
    list.getArray()[n] = beans::PropertyValue(toOUString(name), 0, value, beans::PropertyState_DIRECT_VALUE);
}

// Only file URLs give a path; any other scheme, or a string that is not a URL, gives an empty
// string.
QString localPath(const QString& url)
{
    const QUrl u(url);
    return u.isLocalFile() ? u.toLocalFile() : QString();
}

// Used in messages: a local file shows as its path, and anything else shows as the URL itself.
QString displayPath(const QString& url)
{
    const QString path = localPath(url);
    return path.isEmpty() ? url : path;
}

// The office's message without the places in its own sources that it appends.
QString withoutSourcePlaces(const rtl::OUString& message)
{
    // Removes one or more trailing " at ./path:number" parts, so "Error at ./a/b.cxx:12 at
    // ./c.cxx:3" becomes "Error".
    static const QRegularExpression places(QStringLiteral("( at \\./\\S+:\\d+)+$"));
    return toQString(message).remove(places);
}

// For example, 2500 ms gives "2.5" and 60000 ms gives "60".
QString seconds(std::chrono::milliseconds limit) { return QString::number(double(limit.count()) / 1000.0); }

// The handle the caller gets for a loaded document; open() checks it before every use.
struct UnoDocument final : Document {
    Reference<lang::XComponent> component;
    // The value of generation_ when the document was loaded; a later restart raises generation_,
    // so this handle is refused from then on.
    int generation = 0;
    bool closed = false;
    // Set only after the output has been committed; close() uses it to let a failed close pass
    // once the work is done.
    bool stored = false;
    QString source;
    // The watchdog limit for each remote call on this document, from limitFor and the source's
    // size.
    std::chrono::milliseconds limit{0};
};

// Keeps the document with its frame, so executeDispatch can reach the document through the frame
// handle.
struct UnoFrame final : Frame {
    Reference<frame::XFrame> frame;
    std::shared_ptr<UnoDocument> document;
};

// Runs calls one at a time in a thread of its own, so that the caller can do other work (keep a
// window painting) while a call waits for the office.
class UnoOffice final : public Office {
public:
    explicit UnoOffice(const UnoOfficeOptions& options)
        : options_(options), headless_(wantHeadless(options.headless)),
          executable_(findOfficeExecutable(options.executable)), handler_(new UnattendedInteractionHandler)
    {
        // Without a whileWaiting callback there is no job thread, and serve runs each call
        // directly on the caller's thread.
        if (options_.whileWaiting)
            calls_ = std::make_unique<JobThread>();
    }

    // Without a job thread the shutdown runs here; with one, it is posted so that it runs on the
    // same thread as every other call.
    ~UnoOffice() override
    {
        if (!calls_) {
            shutDown();
            return;
        }
        // A call that still waits, or a start in the background (the window closes), is cut short.
        stopping_ = true;
        // Killing the process group unblocks a remote call that is still waiting for the office,
        // so the posted shutdown can run.
        if (working_)
            OfficeProcess::killGroup(group_);
        calls_->post([this] { shutDown(); });
        calls_.reset();
    }

    bool installed() override { return !executable_.isEmpty(); }

    // Resets the start state so that each document gets its own start limit and a start that
    // failed for the previous document is tried again; perDocument_ stays set from then on.
    void beginDocument() override
    {
        serve([&] {
            perDocument_ = true;
            failedStart_ = nullptr;
            startTime_ = {};
        });
    }

    // Does nothing without a job thread or an office executable. A failure is kept in
    // startFailure_ and reported by the next call that connects.
    void startInBackground() override
    {
        if (!calls_ || !installed())
            return;
        calls_->post([this] {
            working_ = true;
            try {
                ensureConnected();
            } catch (...) {
                // The exception is not thrown here, because nothing waits on this job;
                // ensureConnected rethrows it once.
                startFailure_ = std::current_exception();
            }
            working_ = false;
        });
    }

    void obtainServiceManager() override
    {
        serve([&] { ensureConnected(); });
    }

    void createInstance(const QString& serviceName) override
    {
        serve([&] {
            ensureConnected();
            call(QStringLiteral("Cannot create %1").arg(serviceName), options_.documentTimeout, [&] {
                const Reference<uno::XInterface> object =
                    manager_->createInstanceWithContext(toOUString(serviceName), remote_);
                if (!object.is())
                    throw Failure(QStringLiteral("The office has no service %1").arg(serviceName));
                // A Desktop created this way is also kept for loading, and it must offer
                // XComponentLoader or UNO_QUERY_THROW fails inside call.
                if (serviceName == QLatin1String("com.sun.star.frame.Desktop"))
                    desktop_.set(object, UNO_QUERY_THROW);
            });
        });
    }

    DocumentRef loadComponentFromURL(const QString& url, const QString& targetFrame, int searchFlags,
                                     const PropertyValues& arguments) override
    {
        return serve([&] { return load(url, targetFrame, searchFlags, arguments); });
    }

    FrameRef frameOf(const DocumentRef& documentRef) override
    {
        return serve([&]() -> FrameRef {
            const std::shared_ptr<UnoDocument> document = open(documentRef);
            auto frame = std::make_shared<UnoFrame>();
            frame->document = document;
            call(QStringLiteral("Cannot get the document's frame"), document->limit, [&] {
                const Reference<frame::XModel> model(document->component, UNO_QUERY_THROW);
                const Reference<frame::XController> controller = model->getCurrentController();
                // A model with no current controller leaves the frame empty, which turns into the
                // failure below.
                if (controller.is())
                    frame->frame = controller->getFrame();
            });
            if (!frame->frame.is())
                throw Failure(QStringLiteral("The document has no frame"));
            return frame;
        });
    }

    DocumentInfo documentInfo(const DocumentRef& documentRef) override
    {
        return serve([&] {
            const std::shared_ptr<UnoDocument> document = open(documentRef);
            DocumentInfo info;
            call(QStringLiteral("Cannot read the document's properties"), document->limit, [&] {
                const Reference<document::XDocumentProperties> props = properties(*document);
                info.title = toQString(props->getTitle());
                info.subject = toQString(props->getSubject());
                info.description = toQString(props->getDescription());
                const uno::Sequence<rtl::OUString> keywords = props->getKeywords();
                for (sal_Int32 i = 0; i < keywords.getLength(); ++i)
                    info.keywords << toQString(keywords[i]);
            });
            return info;
        });
    }

    void executeDispatch(const FrameRef& frameRef, const QString& command, const QString&, int,
                         const PropertyValues& arguments) override
    {
        serve([&] {
            const auto frame = std::dynamic_pointer_cast<UnoFrame>(frameRef);
            if (!frame)
                throw Failure(QStringLiteral("No document is loaded (there is no frame to send %1 to)").arg(command));
            const std::shared_ptr<UnoDocument> document = open(frame->document);
            // Only these two commands are carried out, through the document's properties and
            // storing APIs; the target and search flags are ignored.
            if (command == SetDocumentProperties)
                setProperties(*document, arguments);
            else if (command == SaveAs)
                store(*document, arguments);
            else
                throw Failure(QStringLiteral("The office command %1 is not supported").arg(command));
        });
    }

    void close(const DocumentRef& documentRef, bool deliverOwnership) override
    {
        serve([&] {
            const auto stored = std::dynamic_pointer_cast<UnoDocument>(documentRef);
            try {
                const std::shared_ptr<UnoDocument> document = open(documentRef);
                call(QStringLiteral("Cannot close the document"), document->limit, [&] {
                    const Reference<util::XCloseable> closeable(document->component, UNO_QUERY);
                    if (closeable.is())
                        closeable->close(deliverOwnership);
                    else
                        document->component->dispose();
                });
                forget(*document);
            } catch (const std::exception& e) {
                // Its output is complete and in place: closing it is no longer part of its work.
                if (!stored || !stored->stored || stored->closed)
                    throw;
                forget(*stored);
                if (options_.warning)
                    options_.warning(QStringLiteral("%1 was stored, but closing it failed: %2")
                                         .arg(displayPath(stored->source), QString::fromUtf8(e.what())));
            }
        });
    }

private:
    template <class F>
    auto serve(F&& body) -> decltype(body())
    {
        // Calls made from within a job already run on the job thread; sending them to it again
        // would wait on the thread itself.
        if (!calls_ || calls_->current())
            return std::forward<F>(body)();
        // inCall_ refuses a second call from the caller's side, for example one made from the
        // whileWaiting callback, while the first is still running.
        if (inCall_)
            throw Failure(QStringLiteral("The office is busy with another call"));
        inCall_ = true;
        // Clears inCall_ on every exit, including an exception from the job.
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = false; }
        } done{inCall_};
        return calls_->run(
            [&] {
                // working_ tells the destructor that a job may be blocked in the office, so it
                // kills the process group before posting the shutdown.
                working_ = true;
                struct Idle {
                    std::atomic<bool>& flag;
                    ~Idle() { flag = false; }
                } idle{working_};
                return std::forward<F>(body)();
            },
            options_.whileWaiting);
    }

    std::chrono::milliseconds limitFor(qint64 bytes) const
    {
        // Rounds up to whole megabytes. Zero bytes gives 0, one byte gives 1, and 3.5 MB gives 4.
        // With a 30 s document timeout and 2 s per megabyte, a 3.5 MB file gets 30 + 4 × 2 = 38 s.
        const qint64 megabytes = (bytes + (1 << 20) - 1) >> 20;
        return options_.documentTimeout + options_.timePerMegabyte * megabytes;
    }

    // Runs one operation's remote calls under the watchdog and turns every UNO exception into
    // a failure in plain words; a broken connection also ends the office, so that the next call
    // starts a new one.
    template <class F>
    void call(const QString& what, std::chrono::milliseconds limit, F&& body)
    {
        try {
            const Watchdog::Watch watch = watchdog_.watch(group_, limit);
            std::forward<F>(body)();
        } catch (const Failure&) {
            throw;
        } catch (const lang::DisposedException& e) {
            throw lostDuring(what, limit, toQString(e.Message));
        } catch (const uno::RuntimeException& e) {
            if (watchdog_.fired() || !process().running() || watchdog_.nearMemoryBound())
                throw lostDuring(what, limit, toQString(e.Message));
            throw failureOf(what, Reason::Other, withoutSourcePlaces(e.Message), options_.verbose);
        } catch (const uno::Exception& e) {
            if (watchdog_.fired() || watchdog_.nearMemoryBound())
                throw lostDuring(what, limit, toQString(e.Message));
            throw failureOf(what, Reason::Other, withoutSourcePlaces(e.Message), options_.verbose);
        }
    }

    // The office failed with its address space near its bound: it is ended, as after a crash,
    // and the next call starts a new one.
    OfficeFailure memoryFailure(const QString& what)
    {
        lose();
        // The limit is held in bytes; shifting by 20 gives megabytes, so 2147483648 shows as 2048.
        return failureOf(what, Reason::MemoryBound,
                         QStringLiteral("its bound is %1 MB").arg(options_.memoryLimit >> 20), true);
    }

    OfficeFailure lostDuring(const QString& what, std::chrono::milliseconds limit, const QString& message)
    {
        // A memory bound takes precedence over a timeout, because an office that failed on
        // allocations may also look unresponsive.
        if (watchdog_.nearMemoryBound())
            return memoryFailure(what);
        // The watchdog's verdict is read before lose() ends the office.
        const bool timedOut = watchdog_.fired();
        lose();
        if (timedOut)
            return failureOf(what, Reason::NotAnswering,
                             QStringLiteral("it did not answer within %1 seconds and was ended").arg(seconds(limit)), true);
        return failureOf(what, Reason::OfficeEnded, message, options_.verbose);
    }

    DocumentRef load(const QString& url, const QString& targetFrame, int searchFlags, const PropertyValues& arguments)
    {
        ensureConnected();
        uno::Sequence<beans::PropertyValue> args;
        bool hiddenGiven = false;
        // Caller values for the three forced arguments are dropped here and replaced below, so
        // each of them appears exactly once.
        for (const PropertyValue& p : arguments) {
            // Macros stay off, links stay as they are and no dialog shows, whatever the caller passes.
            if (p.name == QLatin1String("MacroExecutionMode") || p.name == QLatin1String("InteractionHandler")
                || p.name == QLatin1String("UpdateDocMode"))
                continue;
            hiddenGiven = hiddenGiven || p.name == QLatin1String("Hidden");
            append(args, p.name, toAny(p.value, p.name));
        }
        append(args, QStringLiteral("MacroExecutionMode"), uno::Any(document::MacroExecMode::NEVER_EXECUTE));
        // Nothing the document links to (sections, OLE and DDE links, external data) is updated.
        append(args, QStringLiteral("UpdateDocMode"), uno::Any(document::UpdateDocMode::NO_UPDATE));
        append(args, QStringLiteral("InteractionHandler"),
               uno::Any(Reference<task::XInteractionHandler>(handler_.get())));
        // Hidden is added only for a headless office, and only when the caller did not choose a
        // value.
        if (headless_ && !hiddenGiven)
            append(args, QStringLiteral("Hidden"), uno::Any(true));

        // Clears the handler's record of the previous load, so loadFailure reads the cause of this
        // load only.
        handler_->forget();
        auto document = std::make_shared<UnoDocument>();
        document->generation = generation_;
        document->source = localPath(url);
        // A non-local URL has no size to measure, so it gets the base document timeout.
        document->limit = limitFor(document->source.isEmpty() ? 0 : QFileInfo(document->source).size());
        if (!document->source.isEmpty()) {
            // A lock that one of our offices left when it was ended must not block this run.
            removeStaleLockFile(document->source, process().profileFolder());
            // open_ lists sources whose lock files lose() removes if the office ends while they
            // are open.
            open_ << document->source;
        }
        const QString what = QStringLiteral("Cannot load %1").arg(displayPath(url));
        call(what, document->limit, [&] {
            // The desktop is created on first use, inside the watchdog, unless createInstance
            // already created it.
            if (!desktop_.is())
                desktop_.set(manager_->createInstanceWithContext(rtl::OUString("com.sun.star.frame.Desktop"), remote_),
                             UNO_QUERY_THROW);
            try {
                document->component =
                    desktop_->loadComponentFromURL(toOUString(url), toOUString(targetFrame), searchFlags, args);
            } catch (const lang::IllegalArgumentException& e) {
                throw loadFailure(what, document->source, toQString(e.Message));
            } catch (const io::IOException& e) {
                throw loadFailure(what, document->source, toQString(e.Message));
            }
        });
        // A null component without an exception is still a failure, and the source's lock
        // bookkeeping is undone first.
        if (!document->component.is()) {
            open_.removeOne(document->source);
            throw loadFailure(what, document->source, QStringLiteral("the office returned no document"));
        }
        return document;
    }

    OfficeFailure loadFailure(const QString& what, const QString& source, const QString& officeMessage)
    {
        // Called for both thrown and empty loads, so it undoes the open_ entry itself.
        open_.removeOne(source);
        // An office whose allocations failed may return no document, or throw, and live on.
        if (watchdog_.nearMemoryBound())
            return memoryFailure(what);
        const UnattendedInteractionHandler::Cause cause = handler_->cause();
        Reason reason = cause.reason;
        // The handler's reason wins. A generic reason becomes NotFound only when the local source
        // no longer exists.
        if (reason == Reason::Other && !source.isEmpty() && !QFileInfo::exists(source))
            reason = Reason::NotFound;
        // The text the interaction handler caught is preferred over the office's exception
        // message.
        QString detail = cause.text.isEmpty() ? officeMessage : cause.text;
        return failureOf(what, reason, detail, options_.verbose);
    }

    std::shared_ptr<UnoDocument> open(const DocumentRef& documentRef)
    {
        auto document = std::dynamic_pointer_cast<UnoDocument>(documentRef);
        if (!document)
            throw Failure(QStringLiteral("No document is loaded"));
        if (document->closed)
            throw Failure(QStringLiteral("The document is already closed"));
        // A handle from before a restart, or any handle while disconnected, is refused instead of
        // being used with an office that no longer knows it.
        if (!connected_ || document->generation != generation_)
            throw failureOf(QStringLiteral("The document is no longer open"), Reason::OfficeEnded,
                            QStringLiteral("the office that loaded it has ended"), options_.verbose);
        return document;
    }

    // Marks the handle closed and drops the component, so later uses fail in open() instead of
    // calling into the office.
    void forget(UnoDocument& document)
    {
        document.closed = true;
        document.component.clear();
        open_.removeOne(document.source);
    }

    static Reference<document::XDocumentProperties> properties(const UnoDocument& document)
    {
        const Reference<document::XDocumentPropertiesSupplier> supplier(document.component, UNO_QUERY_THROW);
        return supplier->getDocumentProperties();
    }

    // The named values of the properties dialog, written through the document's properties.
    void setProperties(UnoDocument& document, const PropertyValues& arguments)
    {
        // Only properties the changes carry are written; absent ones keep the document's current
        // values.
        const PropertyChanges changes = propertyChanges(arguments);
        call(QStringLiteral("Cannot set the document's properties"), document.limit, [&] {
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
    // The office writes under a temporary name in the output folder; the document gets its
    // final name only when it is complete and checked, so a failure leaves nothing under it.
    void store(UnoDocument& document, const PropertyValues& arguments)
    {
        QString url;
        bool package = false;
        // The caller's Overwrite tells whether the output may replace a file of that name; the
        // office itself always stores into its scratch folder.
        bool replace = true;
        // URL and Overwrite are used here and not passed on; every other argument goes to
        // storeToURL unchanged.
        uno::Sequence<beans::PropertyValue> args;
        for (const PropertyValue& p : arguments) {
            if (p.name == QLatin1String("URL"))
                url = requireString(p.value, p.name);
            else if (p.name == QLatin1String("Overwrite"))
                replace = p.value.toBool();
            else
                append(args, p.name, toAny(p.value, p.name));
            // The text document and template filters write ODF packages; only those are checked.
            if (p.name == QLatin1String("FilterName") && p.value.toString().startsWith(Writer8))
                package = true;
        }
        if (url.isEmpty())
            throw Failure(QStringLiteral("Save As needs the URL to store to"));
        const QString output = localPath(url);
        if (output.isEmpty())
            throw Failure(QStringLiteral("Save As stores only to local files, not to %1").arg(url));
        // The office writes into a fresh scratch file, so it may always replace; the caller's
        // choice is applied only in commitOutput.
        append(args, QStringLiteral("Overwrite"), uno::Any(true));
        const QString what = QStringLiteral("Cannot store %1").arg(output);
        const QString folder = QFileInfo(output).absolutePath();
        // The scratch folder is made for the output, and storing_ keeps it so removeLeftovers can
        // delete it if the office is lost during the store.
        storing_ = makeScratchFolder(output);
        const QString temporary = scratchDocument(storing_);
        // Recording the folder lets a later owner of this instance slot remove it if this process
        // dies before the cleanup runs.
        record(storing_);
        // Runs on every exit, success or failure: it deletes the scratch folder, forgets it and
        // clears the written path from the record.
        struct Cleanup {
            UnoOffice& office;
            ~Cleanup()
            {
                removeScratchFolder(office.storing_);
                office.storing_.clear();
                office.record(QString());
            }
        } cleanup{*this};
        // Together with the output folder, the source size is used to name a reason when the
        // office's message carries none.
        const qint64 bytes = document.source.isEmpty() ? 0 : QFileInfo(document.source).size();
        call(what, document.limit, [&] {
            const Reference<frame::XStorable> storable(document.component, UNO_QUERY_THROW);
            try {
                storable->storeToURL(toOUString(QUrl::fromLocalFile(temporary).toString(QUrl::FullyEncoded)), args);
            } catch (const io::IOException& e) {
                const QString detail = withoutSourcePlaces(e.Message);
                // An office error code in the message is mapped to a reason first; only a generic
                // result falls back to checking the folder.
                Reason reason = reasonOfOfficeCode(officeCodeIn(detail));
                if (reason == Reason::Other)
                    reason = reasonOfFolder(folder, bytes);
                throw failureOf(what, reason, detail, options_.verbose);
            } catch (const lang::IllegalArgumentException& e) {
                throw failureOf(what, Reason::Other, toQString(e.Message), options_.verbose);
            }
        });
        // Only ODF package output is checked, first as a whole package, then by the caller's own
        // check against the source.
        if (package) {
            verifyWholePackage(temporary);
            if (options_.verifyStored)
                options_.verifyStored(temporary, document.source);
        }
        // The output gets its final name only after every check passed, and stored is set only
        // after that succeeds.
        commitOutput(temporary, output, replace);
        document.stored = true;
    }

    // Starts our office (when none of ours runs) and connects to it.
    void ensureConnected()
    {
        // A failure from the background start is reported once and cleared, so the call after it
        // starts afresh.
        if (startFailure_) {
            // The background start failed: this call reports it, the next one tries again.
            const std::exception_ptr failure = startFailure_;
            startFailure_ = nullptr;
            std::rethrow_exception(failure);
        }
        // A connection whose process is still running is reused as it is.
        if (connected_ && process().running())
            return;
        // A connection whose process has ended is lost first, which clears references and removes
        // leftovers before a new start.
        if (connected_)
            lose();
        // Within one document, a failed start is reported again without a new try, so the document
        // does not spend its limit twice.
        if (perDocument_ && failedStart_)
            std::rethrow_exception(failedStart_);
        // Time is added to startTime_ whether the connect succeeds or throws, so startTimeLeft
        // counts every try for the current document.
        const auto began = std::chrono::steady_clock::now();
        try {
            connect();
        } catch (...) {
            failedStart_ = std::current_exception();
            startTime_ += std::chrono::steady_clock::now() - began;
            throw;
        }
        startTime_ += std::chrono::steady_clock::now() - began;
    }

    // What is left of the start limit of the current document (of two tries, when the caller
    // does not tell documents apart).
    std::chrono::milliseconds startTimeLeft() const
    {
        // Without per-document mode each start gets the full three connect timeouts. Otherwise the
        // time already spent is subtracted: with 20 s timeouts and 35 s spent, 25 s are left, and
        // the result can be zero or negative.
        if (!perDocument_)
            return options_.connectTimeout * 3;
        return std::chrono::duration_cast<std::chrono::milliseconds>(options_.connectTimeout * 3 - startTime_);
    }

    OfficeProcess& process()
    {
        if (!process_) {
            // A fixed instance from the options is used as it is; otherwise a free slot is
            // acquired, and the process cannot be made without one.
            if (options_.instance >= 0) {
                instance_ = options_.instance;
            } else {
                if (!slots_.acquire(1))
                    throw Failure(QStringLiteral("Too many offices run at the same time (no free office instance left)"));
                instance_ = slots_.instances().front();
            }
            process_ = std::make_unique<OfficeProcess>(executable_, instance_, headless_);
            // The same bound is given to the process and to the watchdog, which reports when the
            // office comes near it.
            process_->limitMemory(options_.memoryLimit);
            watchdog_.watchMemory(options_.memoryLimit);
        }
        return *process_;
    }

    // What a later owner of the slot needs if this process dies: the office and what it writes.
    void record(const QString& writing)
    {
        // A group of 0 means no process is running, so the record is removed instead of written.
        group_ = process().group();
        if (group_ == 0) {
            removeRecord(instance_);
            return;
        }
        writeRecord(instance_, {group_, processStartTime(group_), process().pipeName(), writing, process().profileFolder()});
    }

    // Thrown inside the connect loop only, to ask for another, longer try.
    struct SlowStart {};

    // Makes at most two tries. The first is limited to one connect timeout and the second to two,
    // each capped by startTimeLeft; with 20 s timeouts and a fresh document that is 20 s, then 40
    // s.
    void connect()
    {
        const Reference<uno::XComponentContext> local = localContext();
        const Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(local);
        // With no executable this start throws the not-installed failure before any attempt.
        if (executable_.isEmpty())
            process().start(QString()); // throws: not installed
        for (int attempt = 1;; ++attempt) {
            // A start that runs out of time is tried once more, with more time, as far as the
            // document's start limit goes.
            const auto limit = std::min<std::chrono::milliseconds>(options_.connectTimeout * attempt, startTimeLeft());
            try {
                // When no start time is left, the attempt fails at once as a slow start.
                if (limit <= std::chrono::milliseconds(0))
                    throw SlowStart{};
                startAndConnect(resolver, limit);
                return;
            } catch (const SlowStart&) {
                // The second slow start, or a slow start with no time left, becomes the final
                // failure; its message names the whole three-timeout limit.
                if (attempt == 2 || startTimeLeft() <= std::chrono::milliseconds(0))
                    throw failureOf(QStringLiteral("The office could not be started"), Reason::NotAnswering,
                                    QStringLiteral("it did not answer within the %1 seconds a start may take for one document")
                                        .arg(seconds(options_.connectTimeout * 3)),
                                    true);
            }
        }
    }

    void startAndConnect(const Reference<bridge::XUnoUrlResolver>& resolver, std::chrono::milliseconds limit)
    {
        // A fixed pipe name from the options is used as it is; otherwise each start gets a random
        // one.
        const QString pipe = options_.pipeName.isEmpty() ? randomPipeName() : options_.pipeName;
        const QString socket = pipeSocketPath(pipe);
        const rtl::OUString address =
            toOUString(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe));
        const QString what = QStringLiteral("The office could not be reached");
        process().start(pipe);
        // The record is updated right after the start, so the new process group is known if this
        // process dies during the wait.
        record(QString());
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int restarts = 0;
        Reference<uno::XInterface> object;
        bool timedOut = false;
        for (;;) {
            QString why;
            // The pipe's socket is checked on every poll, before any connection is tried through
            // it.
            const SocketState state = checkPipeSocket(socket, &why);
            if (state == SocketState::Refused) {
                stopProcess();
                throw failureOf(QStringLiteral("The office's connection is not private, so it was not used"),
                                Reason::Other, why, false);
            }
            // A connection is tried only through a socket found private; any other state that is
            // not refused is simply polled again.
            if (state == SocketState::Private) {
                try {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now());
                    // The watchdog allows the time left until the deadline, but at least 1 ms, so
                    // a deadline just passed still arms a valid watch.
                    const Watchdog::Watch watch = watchdog_.watch(group_, std::max(left, std::chrono::milliseconds(1)));
                    object = resolver->resolve(address);
                    break;
                } catch (const connection::NoConnectException&) {
                    // Not listening yet.
                } catch (const uno::Exception& e) {
                    // A failure caused by the watchdog becomes a slow start below; any other
                    // exception ends the office and is reported at once.
                    timedOut = watchdog_.fired();
                    if (!timedOut) {
                        stopProcess();
                        throw failureOf(what, Reason::Other, toQString(e.Message), options_.verbose);
                    }
                }
            }
            // Set by the destructor, so a start running in the background ends at the next poll.
            if (stopping_) {
                stopProcess();
                throw Failure(QStringLiteral("The office start was cancelled"));
            }
            // Running out of time kills the process and lets connect decide whether another try is
            // allowed.
            if (timedOut || std::chrono::steady_clock::now() >= deadline) {
                stopProcess();
                throw SlowStart{};
            }
            if (!process().running()) {
                // The first start on a new profile ends asking for a restart.
                if (process().restartRequested() && ++restarts <= RestartsAllowed) {
                    // Each requested restart starts the same pipe again and counts toward
                    // RestartsAllowed; after that, an ended process is a failure.
                    process().start(pipe);
                    record(QString());
                    continue;
                }
                stopProcess();
                QString why = QStringLiteral("it ended before it could be reached");
                // An unreadable shared extension folder is named in the message, because the
                // office ends without it.
                const QString shared = unreadableSharedExtensions(process().executable());
                if (!shared.isEmpty())
                    why += QStringLiteral(": LibreOffice's shared extension folder %1 cannot be read by this user, "
                                          "and LibreOffice does not start without it; an administrator can make it "
                                          "readable with \"chmod 755 %1\"")
                               .arg(shared);
                throw failureOf(what, Reason::OfficeEnded, why, true);
            }
            QThread::msleep(ListeningPoll.count());
        }
        // The remote context and its service manager are fetched under a new watch; if either
        // fails, the references are cleared and the office is ended.
        try {
            const Watchdog::Watch watch = watchdog_.watch(group_, options_.connectTimeout);
            remote_.set(object, UNO_QUERY_THROW);
            manager_ = remote_->getServiceManager();
            if (!manager_.is())
                throw uno::RuntimeException(rtl::OUString("the office has no service manager"));
        } catch (const uno::Exception& e) {
            remote_.clear();
            manager_.clear();
            stopProcess();
            throw failureOf(what, Reason::Other, toQString(e.Message), options_.verbose);
        }
        // Raising the generation makes handles from any earlier office fail in open().
        connected_ = true;
        ++generation_;
    }

    // Kills the process and then rewrites the record from the process's group.
    void stopProcess()
    {
        process().kill();
        record(QString());
    }

    // The connection broke: forget it, end what is left of the office, and remove what it
    // left in the documents' folders.
    void lose()
    {
        // References are dropped before the kill, and lock files and the scratch folder are
        // removed after it.
        connected_ = false;
        desktop_.clear();
        manager_.clear();
        remote_.clear();
        stopProcess();
        removeLeftovers();
    }

    void removeLeftovers()
    {
        // Removes the lock files this office left beside each document still open, and forgets
        // them.
        for (const QString& source : std::as_const(open_))
            removeOurLockFile(source, officeFolder());
        open_.clear();
        if (!storing_.isEmpty())
            removeScratchFolder(storing_);
    }

    void shutDown()
    {
        // A polite terminate is tried only with a live connection and process, and under a
        // five-second watch.
        if (connected_ && process_ && process_->running()) {
            try {
                const Watchdog::Watch watch = watchdog_.watch(group_, std::chrono::seconds(5));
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
        if (process_) {
            // The office gets EndingTimeMs to exit and is killed either way; leftovers are removed
            // only when it did not end by itself.
            const bool ended = process_->waitForExit(EndingTimeMs);
            process_->kill();
            removeRecord(instance_);
            if (!ended)
                removeLeftovers();
        }
    }

    UnoOfficeOptions options_;
    bool headless_;
    QString executable_;
    InstanceSlots slots_;
    int instance_ = -1;
    std::unique_ptr<OfficeProcess> process_;
    // Atomic because the destructor reads it on the caller's thread to kill the group while a job
    // on the job thread may be waiting.
    std::atomic<pid_t> group_{0};
    Watchdog watchdog_;
    rtl::Reference<UnattendedInteractionHandler> handler_;
    bool connected_ = false;
    // Raised at each successful connect; UnoDocument::generation is compared with it.
    int generation_ = 0;
    // Local paths of loaded documents whose lock files must be removed if the office is lost.
    QStringList open_;
    QString storing_; // the scratch folder of the store in progress
    // Set by the background start and consumed once by ensureConnected.
    std::exception_ptr startFailure_;
    // Once the caller tells documents apart: the start that failed for the current document,
    // and the time its starts took.
    bool perDocument_ = false;
    std::exception_ptr failedStart_;
    std::chrono::steady_clock::duration startTime_{};
    // These three flags are shared between the caller's thread and the job thread.
    std::atomic<bool> inCall_{false};
    std::atomic<bool> working_{false};
    std::atomic<bool> stopping_{false};
    Reference<uno::XComponentContext> remote_;
    Reference<lang::XMultiComponentFactory> manager_;
    Reference<frame::XComponentLoader> desktop_;
    // Present only when the options give a whileWaiting callback; serve decides from it where each
    // call runs.
    std::unique_ptr<JobThread> calls_;
};

} // namespace

} // namespace office

// Exported so the plugin can be loaded by name; a caller built against a different
// UnoPluginVersion gets nullptr, and otherwise a new object that the caller owns.
extern "C" __attribute__((visibility("default"))) office::Office*
halvorine_make_uno_office(const office::UnoOfficeOptions& options, int version)
{
    if (version != office::UnoPluginVersion)
        return nullptr;
    return new office::UnoOffice(options);
}
