// Quoted-printable body text as mail clients decode it, read a line, or a
// piece of a long one, at a time into a body's reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/byte_block.h"
#include "mime/body_reader.h"
#include "mime/characters.h"
#include "mime/stage.h"

// What an "=" in quoted-printable text is.
enum QpEscape {
    QP_SOFT_BREAK,  // the text goes on with the next line
    QP_CUT,         // the piece ends inside the escape: the next one finishes it
    QP_DECODED,     // "=" and two hex digits: one character
    QP_LITERAL,     // no escape: the "=" stands for itself
};

// qpEscapeAt for an "=" that two hex digits do not follow.
int qpNoEscapeAt(const char* line, std::size_t length, std::size_t i, bool endsLine);

// The character of the escape whose "=" is line[i], or -1 where two hex
// digits do not follow it before the piece's last byte.
inline int qpEscapeValue(const char* line, std::size_t length, std::size_t i) {
    int high = i + 2 < length ? hexValue(static_cast<unsigned char>(line[i + 1])) : -1;
    int low = i + 2 < length ? hexValue(static_cast<unsigned char>(line[i + 2])) : -1;
    return (high | low) < 0 ? -1 : high * 16 + low;
}

// Judges the "=" at line[i] of a piece that ends the line when endsLine; an
// escape's character goes to decoded. An escape, by far the most common,
// is judged here; anything else by a call.
inline int qpEscapeAt(const char* line, std::size_t length, std::size_t i, bool endsLine,
                      unsigned char* decoded) {
    int value = qpEscapeValue(line, length, i);
    if (value >= 0) {
        *decoded = static_cast<unsigned char>(value);
        return QP_DECODED;
    }
    return qpNoEscapeAt(line, length, i, endsLine);
}

// Quoted-printable text is decoded into runs of at most this many
// characters before they are scanned: a whole line of it, as sent, in one.
const std::size_t QP_RUN_SIZE = 1024;
static_assert(QP_RUN_SIZE <= UINT16_MAX, "a run's escapes are counted in 16 bits");

// Decodes line[*i] on into decoded from decoded[from] on, up to QP_RUN_SIZE
// characters in all, the place in decoded of each escape's character into
// escapes: returns where the characters end, *i past what was read, and
// what stopped it, QP_DECODED when only the line's end or the run's size
// did. Unless broken is null, each "=" that is no escape (QP_LITERAL) is
// overwritten with "_" at its place in broken (the line's bytes as relayed,
// which may be line itself) and decoded so. decoded has room for
// BLOCK_SIZE characters past QP_RUN_SIZE, escapes for QP_RUN_SIZE - from.
std::size_t decodeQpRun(const char* line, std::size_t length, std::size_t* i, bool endsLine,
                        char* broken, unsigned char* decoded, std::size_t from, uint16_t* escapes,
                        std::size_t* escapeCount, int* stop);

// Begins text with no escape cut off.
inline void qpStart(BodyReader* reader) {
    reader->escapeCut = 0;
}

// The text ends: an escape cut off is never finished.
inline void qpEnd(BodyReader* reader) {
    reader->escapeCut = 0;
}

// The "=" of an escape that the end of a piece cut off, which the next piece
// may still break, or HELD_NONE.
inline uint64_t qpHeldFrom(const BodyReader* reader) {
    return reader->escapeCut > 0 ? reader->escapeFrom : HELD_NONE;
}

// An escape cut off can wait no longer: its "=" is broken, so that every
// decoder reads what follows it as itself, as the relay then does.
void qpGiveUp(BodyReader* reader);

// Reads a line of quoted-printable text, or a piece of a long one that ends
// it only when endsLine.
void qpTakeLine(BodyReader* reader, const char* line, std::size_t length, uint64_t at,
                bool endsLine);

// Soft line breaks a run of quoted-printable lines may join: the gaps a
// run's places keep. Lines of one "=" each would otherwise join without end.
const std::size_t QP_RUN_GAPS = 64;

// Whole lines of quoted-printable text that soft line breaks join, decoded
// into one run before it is scanned, so that a tag the encoder's line
// length cuts is read whole.
struct QpLineRun {
    unsigned char decoded[QP_RUN_SIZE + BLOCK_SIZE];
    uint16_t escapes[QP_RUN_SIZE];
    RunGap gaps[QP_RUN_GAPS];
    RunPlace place;
    std::size_t count;  // characters decoded into it
};

// Begins a run that holds nothing, before lines with no escape cut off.
void qpLineRunStart(QpLineRun* run);

// Takes a whole line's text, length bytes from at on (its line end after
// them): into the run while soft line breaks join it to the lines before;
// the run is scanned when a line ends the text's line, or it is full.
void qpLineRunTake(BodyReader* reader, QpLineRun* run, const char* line, std::size_t length,
                   uint64_t at);

// Scans what the run holds: the next line is not given to it.
void qpLineRunEnd(BodyReader* reader, QpLineRun* run);
