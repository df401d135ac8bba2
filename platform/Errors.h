// Exceptions that carry a Shift-JIS message, in place of the class library's.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Base of every failure the program raises; what() is the Shift-JIS message.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& sjisMessage) : std::runtime_error(sjisMessage) {}
    std::string Message() const { return what(); }
};

// A text that is not a number or not a date.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file that could not be read or written.
class EFileError : public Exception {
public:
    using Exception::Exception;
};

} // namespace platform
