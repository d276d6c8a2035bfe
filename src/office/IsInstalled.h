#pragma once
// The office presence check at the end of start-up.
#include <QString>

namespace office { class Office; }

// True when the office is installed (quick); it is then started in the background.
bool IsOfficeInstalled(office::Office& office);
// What the user is told when it is absent; it asks whether to open the office's download page.
QString officeMissingText();
