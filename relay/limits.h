// Every fixed size of the relay, with its reason.
#pragma once

#include <cstddef>

// A command or status line as the session reads it: 2047 characters and the
// NUL; what a longer one has beyond them is relayed or dropped, never read.
const std::size_t LINE_BUFFER_SIZE = 2048;

// A body line longer than this is defused and passed on in pieces, without
// waiting for its end; real lines are far shorter, and a piece fits beside
// the lines that --mime holds.
const std::size_t LINE_PIECE_SIZE = 32 * 1024;

// Bytes taken from a socket per receive; large enough that a multi-megabyte
// body costs few system calls, small enough to keep a session's memory flat.
const std::size_t READ_AHEAD_SIZE = 64 * 1024;

// Bytes of relayed lines gathered into one send; the same reasoning as above.
const std::size_t SEND_BATCH_SIZE = 64 * 1024;

// Clients waiting while one session runs; more are refused by the system.
const int LISTEN_BACKLOG = 5;

// With --mime: the bytes of lines held back while a header field or an
// encoded pattern may still continue on the next line; room for the longest
// header field read, and the session's memory stays flat.
const std::size_t MIME_HOLD_SIZE = 64 * 1024;

// With --mime: an unfolded header field is read for names and boundaries up
// to this size; real ones are a few hundred bytes, and a longer one gets the
// line filter only.
const std::size_t MIME_FIELD_SIZE = 32 * 1024;

// With --mime: multiparts followed inside one another; real mail nests three
// or four deep, and a deeper one is relayed with the line filter only.
const std::size_t MIME_NESTING = 32;

// With --mime: the boundaries one multipart is followed with, as parsers
// read its Content-Type differently: the first and the last plain one, the
// RFC 2231 one, and each of them without a comment after it.
const std::size_t MIME_BOUNDARIES = 6;

// With --mime: readings of bodies followed at once where parsers disagree
// (both transfer encodings named, a header one parser ends early, a delimiter
// one parser does not take), the structure's own included; crafted mail
// needs more only by stacking such tricks, and past it the oldest is settled.
const std::size_t MIME_READINGS = 4;

// With --mime: name and filename parameters, pieces included, read in one
// header field; real ones have one or a few dozen pieces.
const std::size_t MIME_NAME_PARAMETERS = 256;
