#include "filelist/Form1.h"
#include "folders/Paths.h"
#include "office/UnoOffice.h"
#include "package/MediaGuard.h"
#include "package/Package.h"
#include "propertyrun/Form2.h"
#include "shell/ProgramEnd.h"
#include "shell/Product.h"
#include "shell/Window.h"

#include <QApplication>
#include <QDir>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* const HelpText =
    "Usage: halvorine [options] [PATH...]\n"
    "Opens the window of Halvorine Batch Document Metadata Changer: list LibreOffice Writer\n"
    "documents (.odt, .ott), choose their new Title, Subject, Keywords and Comments on the next\n"
    "page, and change them all through LibreOffice, or inside each document without it, keeping\n"
    "each document as it is. Each PATH (a document, or a folder, whose tree is added) goes into\n"
    "the list as if dropped on it; other options are ignored, and \"--\" ends them.\n"
    "The same run from a command line: halvorine-batch --help.\n"
    "\n"
    "Options:\n"
    "  -h, --help               show this help\n"
    "  --version                show the version\n";

// Answered before the application object exists, so that they need no display.
bool answeredInformationOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(HelpText, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("halvorine %s (%s, %s)\n", HV_VERSION, qPrintable(product::Name), qPrintable(product::Vendor));
            return true;
        }
    }
    return false;
}

// Qt ends the program with abort() when it cannot open a display, after several lines of its
// own; the start says it in one line and ends with 1. Other messages of the start are held
// back and passed on once the display is open.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage> heldMessages;

void holdStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs("halvorine: cannot open a display (DISPLAY or WAYLAND_DISPLAY): the window needs a graphical "
                   "session; halvorine-batch works without one\n",
                   stderr);
        std::_Exit(1);
    }
    heldMessages.push_back({type, context.category, text});
}

void passOnHeldMessages(QtMessageHandler handler)
{
    qInstallMessageHandler(handler);
    for (const HeldMessage& m : heldMessages)
        handler(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.constData()), m.text);
    heldMessages.clear();
}

// On X11 the windows' WM_CLASS comes from the application's name and the resource name when the
// first window is made; docks tie a window to its launcher by it, so both are the desktop id
// then (the settings keep the application's own name).
void nameWindowsAfterDesktopId()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const QString name = QCoreApplication::applicationName();
    const QByteArray resourceName = qgetenv("RESOURCE_NAME");
    const bool hadResourceName = qEnvironmentVariableIsSet("RESOURCE_NAME");
    QCoreApplication::setApplicationName(QStringLiteral(HV_APP_ID));
    qputenv("RESOURCE_NAME", HV_APP_ID);
    {
        QWindow first;
        first.create();
    }
    QCoreApplication::setApplicationName(name);
    if (hadResourceName)
        qputenv("RESOURCE_NAME", resourceName);
    else
        qunsetenv("RESOURCE_NAME");
}

} // namespace

int main(int argc, char** argv)
{
    if (answeredInformationOption(argc, argv))
        return 0;
    const QtMessageHandler handler = qInstallMessageHandler(holdStartMessage);
    QApplication app(argc, argv);
    passOnHeldMessages(handler);
    QApplication::setOrganizationName(product::Vendor);
    QApplication::setApplicationName(product::Name);
    // Lets the desktop match the window with its entry and icon (the Wayland app id, the theme
    // icon), and X11 docks by WM_CLASS.
    QGuiApplication::setDesktopFileName(QStringLiteral(HV_APP_ID));
    nameWindowsAfterDesktopId();
    // The program's own icon on every window, its message boxes included.
    QApplication::setWindowIcon(programIcon());

    // The office takes a free instance slot and starts in the background; while a call waits
    // for it, the window goes on painting.
    office::UnoOfficeOptions officeOptions;
    officeOptions.whileWaiting = [] { QApplication::processEvents(QEventLoop::AllEvents, 10); };
    // A copy from which the office dropped pictures or objects never takes its final name.
    officeOptions.verifyStored = package::requireMediaKept;
    std::unique_ptr<office::Office> office = office::makeUnoOffice(officeOptions);
    atProgramEnd([&office] { office.reset(); });
    endProgramOnSignals();

    Form1 form1(*office);
    std::unique_ptr<Form2> form2;
    form1.setOptionsPage([&]() -> QWidget* {
        if (!form2) {
            form2 = std::make_unique<Form2>(*office, &form1, form1.documents());
            form2->Form_Load();
        }
        return form2.get();
    });
    if (!form1.Form_Load())
        endProgram(0);
    // Documents and folders named on the command line ("Open with" of a file manager).
    const QStringList paths = PathsFromArguments(QApplication::arguments().mid(1), QDir::currentPath());
    if (!paths.isEmpty())
        form1.addDroppedPaths(paths);
    form1.show();
    const int code = QApplication::exec();
    endProgram(code);
}
