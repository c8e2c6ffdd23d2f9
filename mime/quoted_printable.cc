#include "mime/quoted_printable.h"

#include <algorithm>
#include <cstring>

#include "filter/byte_block.h"
#include "mime/characters.h"

namespace {

// Bytes judged at once for an "=" where a stretch of text may hold none.
const std::size_t QP_STRETCH_SIZE = 4 * BLOCK_SIZE;

// An "=" that the end of a piece cut off and that proves to be no escape and
// no soft line break: broken into "_", as qpTakeLine breaks one in a whole
// line, and read so.
void breakCutEquals(BodyReader* reader, uint64_t at) {
    *heldByte(reader->held, at) = '_';
    scanDecoded(reader, '_', literalRef(at));
}

// Finishes an escape that the end of the last piece of a long line cut off,
// with the first characters of the next piece, line, which ends the line
// when endsLine. Returns how many of them it took, or -1 when the escape was
// a soft line break.
long finishCutEscape(BodyReader* reader, const char* line, std::size_t length, bool endsLine) {
    uint64_t from = reader->escapeFrom;
    std::size_t i = 0;
    if (reader->escapeCut == 1) {
        std::size_t rest = 0;
        while (rest < length && isBlank(line[rest])) {
            ++rest;
        }
        if (endsLine && rest == length) {
            reader->escapeCut = 0;
            return -1;
        }
        int high = i < length ? hexValue(static_cast<unsigned char>(line[i])) : -1;
        if (high < 0) {
            reader->escapeCut = 0;
            breakCutEquals(reader, from);
            return 0;
        }
        reader->escapeHigh = static_cast<unsigned char>(line[i]);
        reader->escapeCut = 2;
        ++i;
    }
    if (i == length && !endsLine) {
        return static_cast<long>(i);
    }
    reader->escapeCut = 0;
    int low = i < length ? hexValue(static_cast<unsigned char>(line[i])) : -1;
    if (low < 0) {
        breakCutEquals(reader, from);
        scanDecoded(reader, reader->escapeHigh, literalRef(from + 1));
        return static_cast<long>(i);
    }
    scanDecoded(reader, static_cast<unsigned char>(hexValue(reader->escapeHigh) * 16 + low),
                hexRef(from + 1, from + 2));
    return static_cast<long>(i + 1);
}

// Keeps the escape at line[i] that the piece's end cut off, for the next piece.
void keepCutEscape(BodyReader* reader, const char* line, std::size_t length, std::size_t i,
                   uint64_t at) {
    reader->escapeCut = static_cast<int>(length - i);
    reader->escapeFrom = at + i;
    reader->escapeHigh = static_cast<unsigned char>(line[length - 1]);
}

}  // namespace

int qpNoEscapeAt(const char* line, std::size_t length, std::size_t i, bool endsLine) {
    // Some clients also take a soft line break followed by blanks, as the standard has it.
    std::size_t rest = i + 1;
    while (rest < length && isBlank(line[rest])) {
        ++rest;
    }
    if (rest == length && endsLine) {
        return QP_SOFT_BREAK;
    }
    if (!endsLine && i + 2 >= length &&
        (i + 1 == length || hexValue(static_cast<unsigned char>(line[i + 1])) >= 0)) {
        return QP_CUT;
    }
    return QP_LITERAL;
}

std::size_t decodeQpRun(const char* line, std::size_t length, std::size_t* i, bool endsLine,
                        char* broken, unsigned char* decoded, std::size_t from, uint16_t* escapes,
                        std::size_t* escapeCount, int* stop) {
    std::size_t n = from;
    std::size_t at = *i;
    std::size_t escapeTotal = 0;
    *stop = QP_DECODED;
    // Text with no "=" in four blocks, most of a line of prose, is judged
    // and copied at once.
    while (at + QP_STRETCH_SIZE <= length && n + QP_STRETCH_SIZE <= QP_RUN_SIZE &&
           (equalBits(loadBlock(line + at), '=') |
            equalBits(loadBlock(line + at + BLOCK_SIZE), '=') |
            equalBits(loadBlock(line + at + 2 * BLOCK_SIZE), '=') |
            equalBits(loadBlock(line + at + 3 * BLOCK_SIZE), '=')) == 0) {
        std::memcpy(decoded + n, line + at, QP_STRETCH_SIZE);
        n += QP_STRETCH_SIZE;
        at += QP_STRETCH_SIZE;
    }
    // Blocks whose "=" are escapes, most of markup's, go through a loop of
    // their own: only an "=" that is none, or the last block of the line or
    // of the run, leaves it.
    while (at + BLOCK_SIZE <= length && n + BLOCK_SIZE <= QP_RUN_SIZE) {
        std::memcpy(decoded + n, line + at, BLOCK_SIZE);
        uint32_t equals = equalBits(loadBlock(line + at), '=');
        if (equals == 0) {
            n += BLOCK_SIZE;
            at += BLOCK_SIZE;
            continue;
        }
        std::size_t plain = lowestBit(equals);
        n += plain;
        at += plain;
        int value = qpEscapeValue(line, length, at);
        if (value < 0) {
            break;
        }
        decoded[n] = static_cast<unsigned char>(value);
        escapes[escapeTotal++] = static_cast<uint16_t>(n++);
        at += 3;
    }
    while (at < length && n < QP_RUN_SIZE) {
        if (at + BLOCK_SIZE <= length) {
            // Bytes before an "=" are copied a block at a time; decoded has
            // room for a whole block past QP_RUN_SIZE.
            ByteBlock block = loadBlock(line + at);
            std::memcpy(decoded + n, line + at, BLOCK_SIZE);
            uint32_t equals = equalBits(block, '=');
            std::size_t plain =
                std::min(equals != 0 ? lowestBit(equals) : BLOCK_SIZE, QP_RUN_SIZE - n);
            n += plain;
            at += plain;
            if (equals == 0 || n == QP_RUN_SIZE) {
                continue;
            }
        } else if (length >= BLOCK_SIZE) {
            // The line's last block, read whole, its bytes before at dropped.
            uint32_t equals =
                equalBits(loadBlock(line + length - BLOCK_SIZE), '=') >> (at + BLOCK_SIZE - length);
            std::size_t plain =
                std::min(equals != 0 ? lowestBit(equals) : length - at, QP_RUN_SIZE - n);
            std::memcpy(decoded + n, line + at, plain);
            n += plain;
            at += plain;
            if (equals == 0 || n == QP_RUN_SIZE) {
                continue;
            }
        } else if (line[at] != '=') {
            decoded[n++] = static_cast<unsigned char>(line[at++]);
            continue;
        }
        int kind = qpEscapeAt(line, length, at, endsLine, decoded + n);
        if (kind == QP_SOFT_BREAK || kind == QP_CUT) {
            *stop = kind;
            break;
        }
        if (kind == QP_DECODED) {
            escapes[escapeTotal++] = static_cast<uint16_t>(n++);
            at += 3;
        } else if (broken != nullptr) {
            broken[at++] = '_';
            decoded[n++] = '_';
        } else {
            decoded[n++] = '=';
            ++at;
        }
    }
    *i = at;
    *escapeCount = escapeTotal;
    return n;
}

void qpTakeLine(BodyReader* reader, const char* line, std::size_t length, uint64_t at,
                bool endsLine) {
    // An "=" that is no escape and no soft line break reads as itself here,
    // but some decoders drop it, or join it with what follows (an "=0D"
    // before the line end dropped makes it a soft line break): it is broken
    // into "_" where it is judged, and read so.
    char* broken = heldByte(reader->held, at);
    std::size_t i = 0;
    if (reader->escapeCut > 0) {
        long taken = finishCutEscape(reader, line, length, endsLine);
        if (taken < 0) {
            return;
        }
        i = static_cast<std::size_t>(taken);
    }
    // Outside HTML and a charset that hides ASCII, and until a decoded line
    // end wakes the line readers, only an "=" can start anything.
    while (i < length && !reader->hidesAscii && reader->type != TYPE_HTML &&
           lineReadersIdle(reader)) {
        i = findFrom(line, length, i, '=');
        if (i == length) {
            break;
        }
        unsigned char decoded = 0;
        int kind = qpEscapeAt(line, length, i, endsLine, &decoded);
        if (kind == QP_SOFT_BREAK) {
            return;
        }
        if (kind == QP_CUT) {
            keepCutEscape(reader, line, length, i, at);
            return;
        }
        if (kind == QP_DECODED) {
            if (decoded == '\n') {
                scanDecoded(reader, decoded, hexRef(at + i + 1, at + i + 2));
            }
            i += 3;
        } else {
            // A "_" starts nothing here.
            broken[i++] = '_';
        }
    }
    // Elsewhere every character may matter: the text is decoded a run at a
    // time, and each run scanned at once.
    unsigned char decoded[QP_RUN_SIZE + BLOCK_SIZE];
    uint16_t escapes[QP_RUN_SIZE];
    while (i < length) {
        std::size_t from = i;
        std::size_t escapeCount = 0;
        int stop = QP_DECODED;
        std::size_t count = decodeQpRun(line, length, &i, endsLine, broken, decoded, 0, escapes,
                                        &escapeCount, &stop);
        scanRun(reader, reinterpret_cast<const char*>(decoded), count,
                RunPlace{at + from, SOURCE_LITERAL, escapes, escapeCount});
        if (stop == QP_SOFT_BREAK) {
            return;
        }
        if (stop == QP_CUT) {
            keepCutEscape(reader, line, length, i, at);
            return;
        }
    }
    if (endsLine) {
        scanDecoded(reader, '\n', literalRef(at + length));
    }
}

void qpLineRunStart(QpLineRun* run) {
    run->place = RunPlace{0, SOURCE_LITERAL, run->escapes, 0, 0, 0, run->gaps, 0};
    run->count = 0;
}

void qpLineRunTake(BodyReader* reader, QpLineRun* run, const char* line, std::size_t length,
                   uint64_t at) {
    RunPlace& place = run->place;
    if (run->count > 0 && (run->count + length > QP_RUN_SIZE || place.gapCount == QP_RUN_GAPS)) {
        // The run so far ends at a soft line break; this line begins the next.
        qpLineRunEnd(reader, run);
    }
    if (length > QP_RUN_SIZE) {
        qpTakeLine(reader, line, length, at, true);
        return;
    }
    if (run->count == 0) {
        place.at = at;
        place.escapeCount = 0;
        place.gapCount = 0;
    } else {
        run->gaps[place.gapCount++] =
            RunGap{static_cast<uint16_t>(run->count),
                   static_cast<uint32_t>(at - (place.at + run->count + 2 * place.escapeCount))};
    }
    std::size_t i = 0;
    std::size_t lineEscapes = 0;
    int stop = QP_DECODED;
    run->count = decodeQpRun(line, length, &i, true, heldByte(reader->held, at), run->decoded,
                             run->count, run->escapes + place.escapeCount, &lineEscapes, &stop);
    place.escapeCount += lineEscapes;
    if (stop != QP_SOFT_BREAK) {
        qpLineRunEnd(reader, run);
        scanDecoded(reader, '\n', literalRef(at + length));
    }
}

void qpLineRunEnd(BodyReader* reader, QpLineRun* run) {
    if (run->count > 0) {
        scanRun(reader, reinterpret_cast<const char*>(run->decoded), run->count, run->place);
        run->count = 0;
    }
}

void qpGiveUp(BodyReader* reader) {
    if (reader->escapeCut == 0) {
        return;
    }
    breakCutEquals(reader, reader->escapeFrom);
    if (reader->escapeCut == 2) {
        scanDecoded(reader, reader->escapeHigh, literalRef(reader->escapeFrom + 1));
    }
    reader->escapeCut = 0;
}
