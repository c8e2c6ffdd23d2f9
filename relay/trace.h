// The dialogue trace on the console: each command and status line as relayed.
#pragma once

// Prints label and line, then CR LF, unless --quiet left the dialogue out.
void traceLine(const char* label, const char* line);
