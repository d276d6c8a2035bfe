#include "FakeOffice.h"
#include "office/NamedValues.h"
#include "shell/FailureReport.h"

namespace {
// Holds its own copy of the properties taken at load; closed makes every later call with this
// document throw.
struct FakeDocument : office::Document {
    QString url;
    office::DocumentInfo info;
    bool closed = false;
};
struct FakeFrame : office::Frame {
    // The frame keeps its document alive, and executeDispatch finds the document only through it.
    std::shared_ptr<FakeDocument> document;
};

std::shared_ptr<FakeDocument> open(const office::DocumentRef& ref)
{
    // A null ref, or a Document of any other subclass, casts to null and fails the same way as a
    // closed one.
    auto doc = std::dynamic_pointer_cast<FakeDocument>(ref);
    if (!doc || doc->closed)
        throw Failure(QStringLiteral("Object variable not set"));
    return doc;
}
} // namespace

void FakeOffice::obtainServiceManager()
{
    calls << QStringLiteral("servicemanager");
    // The call is recorded before the reachability check, so count also sees attempts that failed.
    if (!reachable)
        throw Failure(QStringLiteral("The office cannot be reached"));
}

void FakeOffice::createInstance(const QString& serviceName)
{
    calls << QStringLiteral("create ") + serviceName;
    if (!reachable)
        throw Failure(QStringLiteral("The office cannot be reached"));
}

office::DocumentRef FakeOffice::loadComponentFromURL(const QString& url, const QString&, int,
                                                     const office::PropertyValues&)
{
    calls << QStringLiteral("load ") + url;
    // onLoad runs before the lookup, so it can add or remove the URL in files and decide the
    // outcome of this very load.
    if (onLoad)
        onLoad(url);
    if (!files.contains(url))
        throw Failure(QStringLiteral("Cannot load ") + url);
    // Each load gives a new document with its own copy of the stored properties; edits reach files
    // only through SaveAs.
    auto doc = std::make_shared<FakeDocument>();
    doc->url = url;
    doc->info = files.value(url);
    return doc;
}

office::FrameRef FakeOffice::frameOf(const office::DocumentRef& document)
{
    calls << QStringLiteral("frame");
    auto frame = std::make_shared<FakeFrame>();
    // The document is checked here already, so a closed document fails at frameOf, before any
    // dispatch.
    frame->document = open(document);
    return frame;
}

office::DocumentInfo FakeOffice::documentInfo(const office::DocumentRef& document)
{
    calls << QStringLiteral("info");
    return open(document)->info;
}

void FakeOffice::executeDispatch(const office::FrameRef& frame, const QString& command, const QString&, int,
                                 const office::PropertyValues& arguments)
{
    calls << QStringLiteral("dispatch ") + command;
    auto f = std::dynamic_pointer_cast<FakeFrame>(frame);
    if (!f)
        throw Failure(QStringLiteral("Object variable not set"));
    auto doc = open(f->document);
    // Gives the first argument of that name, or an invalid QVariant when none exists; a SaveAs
    // without URL then stores under the empty string.
    auto value = [&](const QString& name) {
        for (const auto& v : arguments)
            if (v.name == name)
                return v.value;
        return QVariant();
    };
    if (command == office::SetDocumentProperties) {
        // The real office's own translation of the named values.
        const office::PropertyChanges changes = office::propertyChanges(arguments);
        doc->info = applied(doc->info, changes);
    } else if (command == office::SaveAs) {
        // Replaces any entry at the target URL, so a later load of that URL sees these properties.
        files.insert(value("URL").toString(), doc->info);
    } else {
        throw Failure(QStringLiteral("Unknown command ") + command);
    }
}

void FakeOffice::close(const office::DocumentRef& document, bool)
{
    calls << QStringLiteral("close");
    // A second close of the same document throws, as does any later use.
    open(document)->closed = true;
}

// Example: with calls "load a", "load b" and "frame", count("load ") gives 2.
int FakeOffice::count(const QString& prefix) const
{
    int n = 0;
    for (const auto& c : calls)
        if (c.startsWith(prefix))
            ++n;
    return n;
}
