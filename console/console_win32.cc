// The console on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "console/console.h"
#include "console/console_lock.h"

namespace {

// Made ready before the first session starts.
CRITICAL_SECTION consoleSection;

}  // namespace

// Binary mode keeps "\r\n" from becoming "\r\r\n"; unbuffered because the
// process only ends by being killed, and a buffered trace would be lost.
// Sockets never take the console's handles here, and a failed console write
// raises no signal.
bool consoleStart() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    InitializeCriticalSection(&consoleSection);
    return true;
}

void lockConsole() {
    EnterCriticalSection(&consoleSection);
}

void unlockConsole() {
    LeaveCriticalSection(&consoleSection);
}
