#pragma once
// ODF packages made by hand, without an office, for tests and benchmarks of the package engine.
#include "OfficeFixtures.h"

#include <QString>

// A small ODF text package (or template) with the given properties, made with zip as the
// format wants it: "mimetype" first and stored. Throws std::runtime_error when zip fails.
void makePackage(const QString& path, const Meta& meta, bool tmpl = false);
