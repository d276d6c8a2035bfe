#pragma once
// The office operations on a real LibreOffice, reached over UNO through a private pipe.
#include "office/Office.h"

#include <QString>
#include <chrono>
#include <memory>

namespace office {

struct UnoOfficeOptions {
    // Tells offices of one user apart: each instance has its own profile and pipe.
    int instance = 0;
    // The office executable; empty: soffice on PATH, else /usr/lib/libreoffice/program/soffice.
    QString executable;
    // No office windows even where there is a display (tests, batch runs).
    bool headless = false;
    // How long the office may take to start and answer, and to answer one call about a
    // document (loading and storing are the long ones). When a limit runs out the office is
    // ended and the call fails; the next call starts a new office.
    std::chrono::milliseconds connectTimeout{20000};
    std::chrono::milliseconds documentTimeout{60000};
};

// The office is started on first use and ended when the object is destroyed. One object
// serves one thread; several objects with different instances may run side by side.
std::unique_ptr<Office> makeUnoOffice(const UnoOfficeOptions& options = {});

// "halvorine_<uid>_<instance>": the pipe the office of an instance listens on.
QString officePipeName(const UnoOfficeOptions& options);
// The private office profile of an instance, under the program's per-user data folder.
QString officeProfileFolder(const UnoOfficeOptions& options);

} // namespace office
