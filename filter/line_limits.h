// The sizes of a line that the relay and the MIME reading share, with their reasons.
#pragma once

#include <cstddef>

// A command or status line as the session reads it: 2047 characters and the
// NUL; what a longer one has beyond them is relayed or dropped, never read.
const std::size_t LINE_BUFFER_SIZE = 2048;

// A body line longer than this is defused and passed on in pieces, without
// waiting for its end; real lines are far shorter, and a piece fits beside
// the lines that --mime holds.
const std::size_t LINE_PIECE_SIZE = 32 * 1024;
