// halvorine-batch: the run of the options page from a command line, without a window.
#include "batch/Command.h"
#include "shell/Product.h"

#include <QCoreApplication>

#include <malloc.h>

int main(int argc, char** argv)
{
    // Each document takes and frees the same few hundred KB (its bytes, the new package,
    // the compressor's tables). By default the C library hands such memory back to the system
    // after each document and faults it in again for the next; with two workers each return
    // also stops the other core to flush its address cache. Kept, the memory stays what one
    // document needs.
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // the largest the C library takes
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(product::Vendor);
    QCoreApplication::setApplicationName(product::Name);
    QList<QByteArray> raw;
    for (int i = 0; i < argc; ++i)
        raw << QByteArray(argv[i]);
    return batch::runCommand(QCoreApplication::arguments(), raw);
}
