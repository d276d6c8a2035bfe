// The office route of the batch: the window's own statements, one document at a time.
#include "batch/Engine.h"
#include "batch/Plan.h"
#include "office/ChangeDocument.h"
#include "shell/FailureReport.h"

#include <QFileInfo>

namespace batch {

namespace {

// Hands every call on and keeps the document information the run read, which is what the
// document held before.
class Recording final : public office::Office {
public:
    // Wraps another Office for one change: it hands every call on, keeps what documentInfo
    // returned, and alters only SaveAs, and only when the output may not be replaced.
    Recording(office::Office& inner, bool replaceOutput) : inner_(inner), replaceOutput_(replaceOutput) {}
    // Stays empty until documentInfo is called; change treats an empty value as a failure.
    std::optional<office::DocumentInfo> before;
    // Another program took the output's name while the document was changed.
    bool outputTaken = false;

    void beginDocument() override { inner_.beginDocument(); }
    void obtainServiceManager() override { inner_.obtainServiceManager(); }
    void createInstance(const QString& name) override { inner_.createInstance(name); }
    office::DocumentRef loadComponentFromURL(const QString& url, const QString& frame, int flags,
                                             const office::PropertyValues& arguments) override
    {
        return inner_.loadComponentFromURL(url, frame, flags, arguments);
    }
    office::FrameRef frameOf(const office::DocumentRef& d) override { return inner_.frameOf(d); }
    office::DocumentInfo documentInfo(const office::DocumentRef& d) override
    {
        // Each call overwrites before, so it holds the last information read.
        before = inner_.documentInfo(d);
        return *before;
    }
    void executeDispatch(const office::FrameRef& frame, const QString& command, const QString& target, int flags,
                         const office::PropertyValues& arguments) override
    {
        // Every other command, and SaveAs when replaceOutput_ is set, goes through with its
        // arguments unchanged.
        if (command != office::SaveAs || replaceOutput_)
            return inner_.executeDispatch(frame, command, target, flags, arguments);
        // An output that another program makes meanwhile is replaced only where outputs may be.
        office::PropertyValues storing = arguments;
        // The copy gets Overwrite set to false, so the office itself refuses to store over an
        // existing file.
        storing.push_back({QStringLiteral("Overwrite"), false});
        try {
            inner_.executeDispatch(frame, command, target, flags, storing);
        } catch (const Failure& e) {
            // Only an OutputExists failure marks the output as taken; the rethrow lets the failure
            // go on to the caller as it was.
            outputTaken = e.kind() == Failure::Kind::OutputExists;
            throw;
        }
    }
    void close(const office::DocumentRef& d, bool ownership) override { inner_.close(d, ownership); }

private:
    office::Office& inner_;
    bool replaceOutput_;
};

class OfficeEngine final : public DocumentEngine {
public:
    explicit OfficeEngine(std::unique_ptr<office::Office> office) : office_(std::move(office)) {}

    package::Properties read(const QString& path) override
    {
        // The office steps run in order: begin, the service manager, the desktop, then loading
        // into a new frame, reading the information and closing.
        office::Office& o = *office_;
        o.beginDocument();
        o.obtainServiceManager();
        o.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
        const office::DocumentRef document = o.loadComponentFromURL(office::fileUrl(path), QStringLiteral("_blank"), 0, {});
        const office::DocumentInfo info = o.documentInfo(document);
        o.close(document, true);
        return info;
    }

    package::Properties change(const QString& source, const QString& output, const package::Changes& changes) override
    {
        // Only the output's folder is handed on in the choices; the full output path is used for
        // the check and the message.
        const QString folder = QFileInfo(output).path();
        // The run refuses these before; an engine never makes what it was not asked to.
        if (const QString why = outputProblem(Engine::Office, package::Family::None, {}, source, output, false); !why.isEmpty())
            throw DocumentFailure(why, Failure::Kind::Refused);
        RunChoices choices;
        choices.properties = changes;
        choices.outputFolder = folder;

        QList<Cause> reasons;
        // Each reason a statement reports is kept with its line, in order, and becomes a Cause.
        Statements s(location::Run, [&reasons](const QString&, const QString& description, int line) {
            reasons.append({description, line, {}});
        });
        // The wrapper lives for this one document, so before and outputTaken start fresh each
        // time.
        Recording recording(*office_, changes.replaceOutput);
        OutputGuard guard;
        changeDocument(s, recording, choices, source, guard);
        // A taken output is checked first, so that the document ends as OutputExists, which
        // statusOf maps to refused, rather than as a plain failure.
        if (recording.outputTaken)
            throw DocumentFailure(outputExistsText(output), Failure::Kind::OutputExists);
        if (!reasons.isEmpty())
            throw DocumentFailure(reasons);
        // No statement reported a reason, yet documentInfo never ran, so there is nothing to
        // return as the properties the document held before.
        if (!recording.before)
            throw DocumentFailure(QStringLiteral("the office did not read the document's properties"));
        return *recording.before;
    }

private:
    std::unique_ptr<office::Office> office_;
};

} // namespace

std::unique_ptr<DocumentEngine> makeOfficeEngine(std::unique_ptr<office::Office> office)
{
    return std::make_unique<OfficeEngine>(std::move(office));
}

} // namespace batch
