#pragma once
// Real documents for tests that use a real office: made through the office, read back without it.
#include "office/Office.h"
#include "office/UnoOffice.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

struct Meta {
    QString title, subject, description;
    QStringList keywords;
};

// The properties of a stored document, read straight from its package's meta.xml.
Meta readMeta(const QString& path);

// The ten named values of the properties command.
office::PropertyValues propertyValues(const QString& title, const QString& subject, const QVariant& keywords,
                                      const QString& description);

// A new Writer document made by the office with the given properties, stored with filter
// ("writer8" for .odt, "writer8_template" for .ott).
void makeDocument(office::Office& office, const QString& path, const QString& filter, const Meta& meta,
                  const office::PropertyValues& extra = {});

// What the office reads from a document: its properties and its text.
struct OfficeView {
    QString text;
    office::DocumentInfo info;
};
// The office loads path, reads its properties and stores its text (as UTF-8 in the file scratch).
OfficeView officeView(office::Office& office, const QString& path, const QString& scratch);

// A headless office on an instance number of this test process (offset tells several apart),
// so that neither a running program nor another test run is ever disturbed.
office::UnoOfficeOptions testOfficeOptions(int offset);

// The office of a test, whose private profile is removed again when it ends.
class OfficeForTest {
public:
    explicit OfficeForTest(int offset = 0);
    ~OfficeForTest();
    office::Office& operator*() { return *office_; }
    office::Office* operator->() { return office_.get(); }

private:
    office::UnoOfficeOptions options_;
    std::unique_ptr<office::Office> office_;
};

// The processes of a process group that have not ended (the office a slot's record names).
QList<pid_t> processesOfGroup(pid_t group);
// The group of the office that runs on a slot now, from the slot's record; 0 when none.
pid_t officeGroupOf(int instance);
// Office processes whose profile lies under folder (what a program with that cache folder
// started), or is the slot profile folder under any start name.
QList<pid_t> officesUnder(const QString& folder);
// The message of the failure that operation throws; empty when it succeeds.
QString failureOf(const std::function<void()>& operation);

// Another user's program at a socket path: listening without ever answering, answering as an
// office's first instance would, or only a socket file left behind. It tells over a pipe of
// every connection it gets and what it is sent; it ends, and its socket goes, with the object.
class Squatter {
public:
    static constexpr uid_t Nobody = 65534;
    enum Kind { Silent, Answering, Dead };
    Squatter(const QString& path, Kind kind);
    ~Squatter();
    Squatter(const Squatter&) = delete;
    Squatter& operator=(const Squatter&) = delete;
    bool started() const { return started_; }
    // What it was told or sent so far.
    QByteArray received();

private:
    QByteArray path_;
    pid_t pid_ = -1;
    int told_[2] = {-1, -1};
    bool started_ = false;
};
