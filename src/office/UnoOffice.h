#pragma once
// The office operations on a real LibreOffice, reached over UNO through a private pipe.
#include "office/Office.h"

#include <memory>

namespace office {

struct UnoOfficeOptions {
    // Tells offices of one user apart: each instance has its own profile and pipe.
    int instance = 0;
};

// The office is started on first use and ended when the object is destroyed.
std::unique_ptr<Office> makeUnoOffice(const UnoOfficeOptions& options = {});

} // namespace office
