#pragma once
// The office operations that the run relies on, in the order and shape of the automation calls:
// 1 obtain the service manager, 2 create the desktop or the dispatch helper, 3 load a document
// into a new frame, 4 its frame, 5 its document information, 6 dispatch a command to the frame,
// 7 close the document, 8 an empty named value. Every operation either returns its result or
// throws (std::exception with a readable description); none reports anything itself.
#include "shell/Properties.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace office {

// com.sun.star.beans.PropertyValue: the members "name" and "Value".
struct PropertyValue {
    QString name;
    QVariant value;
};
using PropertyValues = std::vector<PropertyValue>;

// The document information members that the run reads.
using DocumentInfo = DocumentProperties;

// The member "Title", "Subject", "KeyWords" or "Description" (in any case); the keywords as
// the list they are.
QVariant member(const DocumentInfo& info, const QString& name);
// The value that edits give the property, as its member takes it; none when it is kept.
std::optional<QVariant> edited(const PropertyEdits& edits, Property id);

// What the office hands out for a loaded document and for its frame; the office keeps the rest.
class Document {
public:
    virtual ~Document() = default;
};
class Frame {
public:
    virtual ~Frame() = default;
};
using DocumentRef = std::shared_ptr<Document>;
using FrameRef = std::shared_ptr<Frame>;

inline const QString SetDocumentProperties = QStringLiteral(".uno:SetDocumentProperties");
inline const QString SaveAs = QStringLiteral(".uno:SaveAs");
inline const QString Writer8 = QStringLiteral("writer8");

class Office {
public:
    virtual ~Office() = default;

    // The office is installed: quick, starts nothing.
    virtual bool installed() { return true; }
    // Starts the office without waiting for it; a start that fails is reported by the next call.
    virtual void startInBackground() {}
    // The calls that follow are about a new document. Once a caller says so, starting offices
    // for one document takes no longer than the office's start limit in all: a start that
    // failed is not tried again for the same document.
    virtual void beginDocument() {}

    // 1. Reaches the office, starting it when none of ours runs.
    virtual void obtainServiceManager() = 0;
    // 2. "com.sun.star.frame.Desktop" and "com.sun.star.frame.DispatchHelper".
    virtual void createInstance(const QString& serviceName) = 0;
    // 3. loadComponentFromURL; a load that yields no document throws.
    virtual DocumentRef loadComponentFromURL(const QString& url, const QString& targetFrame, int searchFlags,
                                             const PropertyValues& arguments) = 0;
    // 4. getCurrentController().getFrame()
    virtual FrameRef frameOf(const DocumentRef& document) = 0;
    // 5. getDocumentInfo
    virtual DocumentInfo documentInfo(const DocumentRef& document) = 0;
    // 6. executeDispatch(frame, command, "", 0, arguments): SetDocumentProperties or SaveAs.
    virtual void executeDispatch(const FrameRef& frame, const QString& command, const QString& targetFrame,
                                 int searchFlags, const PropertyValues& arguments) = 0;
    // 7. Close(true)
    virtual void close(const DocumentRef& document, bool deliverOwnership) = 0;
};

// Named value factory: obtains the service manager, then fills an empty PropertyValue.
PropertyValue NewPropertyValue(Office& office, const QString& name, const QVariant& value);

// The file URL of a local path, properly encoded ("#", "%", "?", spaces, non-ASCII).
QString fileUrl(const QString& path);

} // namespace office
