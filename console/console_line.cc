#include <cstdarg>
#include <cstdio>

#include "console/console.h"
#include "console/console_lock.h"

namespace {

// The session this thread serves, 0 for none or when sessions run one at a time.
thread_local unsigned lineNumber = 0;

}  // namespace

void consoleNumberLines(unsigned number) {
    lineNumber = number;
}

void consoleLine(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    lockConsole();
    if (lineNumber != 0) {
        std::printf("[%u] ", lineNumber);
    }
    std::vprintf(format, arguments);
    unlockConsole();
    va_end(arguments);
}
