#pragma once
// The common failure report of the main handlers. A handler names its location once and runs
// each numbered statement through Statements; a failing statement goes to the handler's reporter
// with its number (the window shows it in the "Application Error" box, a command line collects
// it), and the handler goes on with the next statement. Procedures without a report of their own
// simply throw: the failure reaches the statement of the handler that called them.
#include "shell/Failure.h"
#include "shell/Product.h"

#include <QString>
#include <functional>
#include <stdexcept>
#include <utility>


// "<description>\r\n<location>at line <n>\r\rPlease email screenshot of this message to <address>"
QString failureReportText(const QString& description, const QString& location, int line);

class Statements {
public:
    // Where a failure goes: the handler's location, the failure's description and the number of
    // its statement.
    using Reporter = std::function<void(const QString& location, const QString& description, int line)>;

    // A handler without a reporter only counts its failures.
    Statements(QString location, Reporter reporter)
        : location_(std::move(location)), reporter_(std::move(reporter)) {}

    // Runs one numbered statement; false when it failed and was reported.
    template <class F>
    bool run(int number, F&& statement)
    {
        line_ = number;
        try {
            std::forward<F>(statement)();
            return true;
        } catch (const std::exception& e) {
            report(QString::fromUtf8(e.what()));
        } catch (...) {
            report(QStringLiteral("Unknown failure"));
        }
        return false;
    }

    // The test of a conditional step. A test that fails is reported and counts as true:
    // execution resumes with the first statement that the test guards.
    template <class F>
    bool test(int number, F&& condition)
    {
        bool result = true;
        run(number, [&] { result = std::forward<F>(condition)(); });
        return result;
    }

    int failures() const { return failures_; }
    // For procedures with a location of their own that report where their caller reports.
    const Reporter& reporter() const { return reporter_; }

private:
    void report(const QString& description);

    QString location_;
    Reporter reporter_;
    int line_ = 0;
    int failures_ = 0;
};

// Location texts of the handlers that carry a report. The window's own handlers name theirs
// beside its dialogs (shell/Dialogs.h); these are shared with the command line.
namespace location {
QString of(const QString& stamp, const QString& window, const QString& handler);

// Dropping on the list; the command line's collecting of documents reports under it too.
inline const QString Drop = of(product::WindowStamp, "Form1", "ListView1_OLEDragDrop");
// The run's Start, in the window and on the command line.
inline const QString Run = of(product::WindowStamp, "Form2", "PushButton1_Click");
inline const QString AddFolder_GetSubDirectories2016 =
    of(product::ScanStamp, "AddFolder", "GetSubDirectories2016");
} // namespace location
