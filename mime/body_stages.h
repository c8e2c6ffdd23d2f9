// One reading of a body as a whole: its lines decoded as its transfer
// encoding says, through the stages its text passes (see stage.h), which
// it asks, gives up and ends in one list, so that none is left out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/body_reader.h"
#include "mime/held_bytes.h"

// Starts reader on a body read as reading (a BodyReading), of type (an
// EntityType), through the ASCII view where hidesAscii, its charset's
// escapes as escapes (a CharsetReading) says; its writes go to held.
void readerStart(BodyReader* reader, HeldBytes* held, int reading, int type, bool hidesAscii,
                 int escapes);

// Reads a body line, or a piece of a long one, at stream offset at, without
// its line end: endsLine when it is the last.
void readerTakeLine(BodyReader* reader, const char* line, std::size_t length, uint64_t at,
                    bool endsLine);

// The first stream offset a later line may still cause one of the reader's
// stages to write to, or HELD_NONE: every stage is asked.
uint64_t readerHeldFrom(const BodyReader* reader);

// Nothing the reader holds may wait any longer: every stage settles what it
// holds, failing closed.
void readerGiveUp(BodyReader* reader);

// The reader's text ends: what its stages hold is read to the end, and no
// pattern continues past it.
void readerEnd(BodyReader* reader);

// A preamble is no part, but some parser reads one that holds a ":" as a
// part, header and all: each ":" in it is overwritten, so that none does.
void breakPreambleFields(BodyReader* reader, const char* line, std::size_t length, uint64_t at);
