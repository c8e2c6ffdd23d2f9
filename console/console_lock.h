// The console's lock, the platform's own: one line is printed at a time.
#pragma once

// Waits until no other thread holds the console, then holds it.
void lockConsole();

// Lets the next thread have the console.
void unlockConsole();
