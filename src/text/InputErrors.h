#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

// An error raised inside an event; the application's dispatch catches it and reports it.
// Key names the input that caused it (none for an error not tied to an input), so that a report can tell a
// repeated error from a new one.
class InputError : public std::runtime_error {
public:
    explicit InputError(const QString& message, std::optional<QString> key = std::nullopt)
        : std::runtime_error(message.toStdString()), Message(message), Key(std::move(key)) {}

    QString Message;
    std::optional<QString> Key;
};

// A text that is not a number.
class NotANumberError : public InputError {
public:
    using InputError::InputError;
};

// A number too large for its format.
class NumberOverflowError : public InputError {
public:
    using InputError::InputError;
};
