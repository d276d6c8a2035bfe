#include "office/IsInstalled.h"
#include "office/Office.h"
#include "shell/Product.h"

bool IsOfficeInstalled(office::Office& office)
{
    // Quick: the installation is found; the office itself starts in the background, and a start
    // that fails is reported by the first call that needs it.
    if (!office.installed())
        return false;
    office.startInBackground();
    return true;
}

QString officeMissingText()
{
    return QStringLiteral("Error 214878392\r\n\r\n"
                          "OpenOffice is required to run this software. It is not installed on this computer.\r\r"
                          "Woud you like to open this site now?\r\n\r\n"
                          "(If you think this error is a mistake and you have OpenOffice installed, please email a "
                          "screenshot of this error message and a screenshot of the OpenOffice 'About' window to ")
         + product::SupportAddress + QStringLiteral(")");
}
