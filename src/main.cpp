#include "filelist/Form1.h"
#include "office/UnoOffice.h"
#include "propertyrun/Form2.h"
#include "shell/ProgramEnd.h"
#include "shell/Product.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(product::Vendor);
    QApplication::setApplicationName(product::Name);

    std::unique_ptr<office::Office> office = office::makeUnoOffice();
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
