// Workers as POSIX threads.
#include <pthread.h>

#include <new>

#include "frontend/workers.h"

namespace {

// What a new thread is given: the work and its argument.
struct Start {
    void (*work)(void*);
    void* argument;
};

void* runStart(void* start) {
    Start* given = static_cast<Start*>(start);
    Start copy = *given;
    delete given;
    copy.work(copy.argument);
    return nullptr;
}

}  // namespace

bool startWorker(void (*work)(void*), void* argument) {
    Start* start = new (std::nothrow) Start{work, argument};
    if (start == nullptr) {
        return false;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, runStart, start) != 0) {
        delete start;
        return false;
    }
    pthread_detach(thread);
    return true;
}
