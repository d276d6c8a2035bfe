// halvorine-batch: the run of the options page from a command line, without a window.
#include "batch/Command.h"
#include "shell/Product.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(product::Vendor);
    QCoreApplication::setApplicationName(product::Name);
    return batch::runCommand(QCoreApplication::arguments());
}
