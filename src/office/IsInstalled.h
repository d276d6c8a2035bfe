#pragma once
// The office presence check at the end of start-up.
#include <functional>

class QWidget;
namespace office { class Office; }

// Returns when the office is installed, after starting it in the background. Otherwise tells the user, offers the download page,
// and calls end (which ends the program; the check does not return into start-up after it).
void CheckOfficeInstalled(office::Office& office, QWidget* owner, const std::function<void()>& end);
