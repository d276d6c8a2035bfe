#pragma once
// A recording office for control-flow tests: documents live in a map from file URL to their
// properties; storing copies them to the output URL. Real documents are proven by the office
// integration tests.
#include "office/Office.h"

#include <QMap>
#include <QStringList>
#include <functional>

class FakeOffice : public office::Office {
public:
    QMap<QString, office::DocumentInfo> files;   // by file URL
    QStringList calls;                            // "load <url>", "dispatch <command>", ...
    bool reachable = true;
    // Called at every load, e.g. to edit the list in the middle of a run.
    std::function<void(const QString& url)> onLoad;

    bool installed() override { return reachable; }
    void startInBackground() override { calls << QStringLiteral("start in background"); }
    void obtainServiceManager() override;
    void createInstance(const QString& serviceName) override;
    office::DocumentRef loadComponentFromURL(const QString& url, const QString& targetFrame, int searchFlags,
                                             const office::PropertyValues& arguments) override;
    office::FrameRef frameOf(const office::DocumentRef& document) override;
    office::DocumentInfo documentInfo(const office::DocumentRef& document) override;
    void executeDispatch(const office::FrameRef& frame, const QString& command, const QString& targetFrame,
                         int searchFlags, const office::PropertyValues& arguments) override;
    void close(const office::DocumentRef& document, bool deliverOwnership) override;

    int count(const QString& prefix) const;
};
