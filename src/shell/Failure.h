#pragma once
// A failure with a readable description, thrown by the project's own procedures.
#include <QString>
#include <stdexcept>

class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& description) : std::runtime_error(description.toStdString()) {}
};
