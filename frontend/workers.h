// Threads of the platform's own kind for the sessions that run at once.
#pragma once

// Runs work(argument) in a thread of its own that is never waited for;
// false when the thread could not start.
bool startWorker(void (*work)(void*), void* argument);
