// Workers as Windows threads: the C++ library's threads would need a DLL
// beside the program.
#include <windows.h>

#include <new>

#include "frontend/workers.h"

namespace {

// What a new thread is given: the work and its argument.
struct Start {
    void (*work)(void*);
    void* argument;
};

DWORD WINAPI runStart(LPVOID start) {
    Start* given = static_cast<Start*>(start);
    Start copy = *given;
    delete given;
    copy.work(copy.argument);
    return 0;
}

}  // namespace

bool startWorker(void (*work)(void*), void* argument) {
    Start* start = new (std::nothrow) Start{work, argument};
    if (start == nullptr) {
        return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, runStart, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}
