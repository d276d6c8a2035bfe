// halvorine-batch: the run of the options page from a command line, without a window.
#include "batch/Command.h"
#include "package/Package.h"
#include "shell/Product.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    package::prepareProcessForManyDocuments();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(product::Vendor);
    QCoreApplication::setApplicationName(product::Name);
    QList<QByteArray> raw;
    for (int i = 0; i < argc; ++i)
        raw << QByteArray(argv[i]);
    return batch::runCommand(QCoreApplication::arguments(), raw);
}
