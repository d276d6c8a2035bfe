#pragma once
// The common failure report of the main handlers. A handler names its location once and runs
// each numbered statement through Statements; a failing statement is shown in the
// "Application Error" box with its number, and the handler goes on with the next statement.
// Procedures without a report of their own simply throw: the failure reaches the statement of
// the handler that called them.
#include "shell/Failure.h"
#include "shell/Product.h"

#include <QString>
#include <functional>
#include <stdexcept>
#include <utility>

class QWidget;

// "<description>\r\n<location>at line <n>\r\rPlease email screenshot of this message to <address>"
QString failureReportText(const QString& description, const QString& location, int line);

class Statements {
public:
    // Where a failure goes instead of the report box: its description and statement number.
    using Reporter = std::function<void(const QString& description, int line)>;

    explicit Statements(QString location, QWidget* owner = nullptr, Reporter reporter = {})
        : location_(std::move(location)), owner_(owner), reporter_(std::move(reporter)) {}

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

    // The number of the last numbered statement started.
    int line() const { return line_; }
    int failures() const { return failures_; }
    const QString& location() const { return location_; }

private:
    void report(const QString& description);

    QString location_;
    QWidget* owner_;
    Reporter reporter_;
    int line_ = 0;
    int failures_ = 0;
};

// Location texts of the handlers that carry a report.
namespace location {
QString of(const QString& stamp, const QString& window, const QString& handler);

inline const QString Form1_Form_Load = of(product::WindowStamp, "Form1", "Form_Load");
inline const QString Form1_PushButton1_Click = of(product::WindowStamp, "Form1", "PushButton1_Click");
inline const QString Form1_PushButton2_Click = of(product::WindowStamp, "Form1", "PushButton2_Click");
inline const QString Form1_PushButton3_Click = of(product::WindowStamp, "Form1", "PushButton3_Click");
inline const QString Form1_PushButton4_Click = of(product::WindowStamp, "Form1", "PushButton4_Click");
inline const QString Form1_PushButton8_Click = of(product::WindowStamp, "Form1", "PushButton8_Click");
inline const QString Form1_PushButton9_Click = of(product::WindowStamp, "Form1", "PushButton9_Click");
// Dropping has no location of its own; its failures are reported like the other handlers'.
inline const QString Form1_ListView1_OLEDragDrop = of(product::WindowStamp, "Form1", "ListView1_OLEDragDrop");
inline const QString Form2_Form_Load = of(product::WindowStamp, "Form2", "Form_Load");
inline const QString Form2_PushButton1_Click = of(product::WindowStamp, "Form2", "PushButton1_Click");
inline const QString Form2_PushButton2_Click = of(product::WindowStamp, "Form2", "PushButton2_Click");
inline const QString Form2_PushButton4_Click = of(product::WindowStamp, "Form2", "PushButton4_Click");
inline const QString AddFolder_GetSubDirectories2016 =
    of(product::ScanStamp, "AddFolder", "GetSubDirectories2016");
} // namespace location
