// string_printf.h - printf-style formatting into a string, checked by the compiler.
#pragma once

#include <cstdarg>
#include <string>

namespace platform {

// The whole result, however long.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for a caller's own variadic function (give that one the format attribute).
std::string StringVPrintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace platform
