#include "filelist/Form1.h"
#include "office/UnoOffice.h"
#include "package/Package.h"
#include "propertyrun/Form2.h"
#include "shell/ProgramEnd.h"
#include "shell/Product.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

namespace {

const char* const HelpText =
    "Usage: halvorine [options]\n"
    "Opens the window of Halvorine Batch Document Metadata Changer: list LibreOffice Writer\n"
    "documents (.odt, .ott), choose their new Title, Subject, Keywords and Comments on the next\n"
    "page, and change them all through LibreOffice. Other arguments are ignored.\n"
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

} // namespace

int main(int argc, char** argv)
{
    if (answeredInformationOption(argc, argv))
        return 0;
    QApplication app(argc, argv);
    QApplication::setOrganizationName(product::Vendor);
    QApplication::setApplicationName(product::Name);
    // Lets the desktop match the window with its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(HV_APP_ID));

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
    form1.show();
    const int code = QApplication::exec();
    endProgram(code);
}
