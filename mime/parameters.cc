/*
 * Splits an unfolded field value at each ";" outside quotes and yields its name=value segments one
 * call at a time, then decodes a chosen value into a sink. nextParameter keeps all its state in
 * *position. decodeParameterValue unquotes into the caller's Unquoted room, then chooses percent,
 * encoded-word or literal decoding, with each character carrying its stream offset from at.
 */
#include "mime/parameters.h"

#include "mime/characters.h"
#include "mime/encoded_words.h"
#include "mime/hex_escapes.h"
#include "mime/mime_limits.h"

namespace {

// The end of the segment that starts at from: the next ";" outside quotes.
std::size_t segmentEnd(const char* text, std::size_t length, std::size_t from) {
    bool quoted = false;
    for (std::size_t i = from; i < length; ++i) {
        // Inside quotes a backslash skips the next character, so in "a\"b;c" the ";" stays in the
        // segment.
        if (quoted && text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == ';' && !quoted) {
            return i;
        }
    }
    return length;
}

void trim(const char* text, std::size_t* from, std::size_t* to) {
    while (*from < *to && isBlank(text[*from])) {
        ++*from;
    }
    while (*to > *from && isBlank(text[*to - 1])) {
        --*to;
    }
}

// Reads name, name*, name*N or name*N* from [from, to).
bool readName(const char* text, std::size_t from, std::size_t to, Parameter* found) {
    std::size_t star = from;
    while (star < to && text[star] != '*') {
        ++star;
    }
    found->nameFrom = from;
    found->nameLength = star - from;
    found->section = -1;
    found->extended = false;
    if (star == to) {
        return star > from;
    }
    std::size_t i = star + 1;
    if (i < to && text[i] >= '0' && text[i] <= '9') {
        found->section = 0;
        // Piece numbers past this are no real message's; they still read as pieces.
        const long MAX_SECTION = 1L << 20;
        for (; i < to && text[i] >= '0' && text[i] <= '9'; ++i) {
            // Digits past the cap are still read but no longer multiply, so section cannot
            // overflow.
            if (found->section < MAX_SECTION) {
                found->section = found->section * 10 + (text[i] - '0');
            }
        }
        found->extended = i < to && text[i] == '*';
        if (found->extended) {
            ++i;
        }
    } else {
        found->extended = true;
    }
    // Anything left after the number or its "*", as in name*0x, is rejected, and so is a name that
    // is only "*", as in *=d.
    return i == to && star > from;
}

void unquote(const char* text, const uint64_t* at, std::size_t from, std::size_t to,
             Unquoted* out) {
    out->length = 0;
    // Only a value that opens with a quote is unquoted: the first unescaped quote ends it, and
    // whatever follows that quote is dropped.
    bool quoted = from < to && text[from] == '"';
    std::size_t i = quoted ? from + 1 : from;
    for (; i < to; ++i) {
        if (quoted && text[i] == '"') {
            break;
        }
        if (quoted && text[i] == '\\' && i + 1 < to) {
            ++i;
        }
        out->text[out->length] = text[i];
        out->at[out->length] = at[i];
        ++out->length;
    }
}

void decodePercent(const Unquoted* value, bool firstPiece, CharSink sink) {
    std::size_t i = 0;
    if (firstPiece) {
        // charset'language' comes before the name itself, when both quotes are there.
        std::size_t quotes = 0;
        std::size_t k = 0;
        // Stops just past the second quote: for utf-8''a%2Eexe, k ends at 7 and decoding starts at
        // "a". With fewer than two quotes the whole value is decoded.
        for (; k < value->length && quotes < 2; ++k) {
            quotes += value->text[k] == '\'';
        }
        if (quotes == 2) {
            i = k;
        }
    }
    decodeHexEscapes(value->text, value->at, i, value->length, '%', false, sink);
}

}  // namespace

bool nextParameter(const char* text, std::size_t length, std::size_t* position, Parameter* found) {
    std::size_t at = *position;
    // From 0 the first segment is the type. For ";name=a" that segment is empty, segmentEnd
    // returns 0, and the next segment starts at 1.
    if (at == 0) {
        at = segmentEnd(text, length, 0);
    }
    while (at < length || at == UNTYPED_START) {
        std::size_t from = at == UNTYPED_START ? 0 : at + 1;
        std::size_t end = segmentEnd(text, length, from);
        at = end;
        std::size_t equals = from;
        while (equals < end && text[equals] != '=') {
            ++equals;
        }
        // A segment without "=", or one whose name is bad, is skipped rather than reported.
        if (equals == end) {
            continue;
        }
        std::size_t nameFrom = from;
        std::size_t nameTo = equals;
        trim(text, &nameFrom, &nameTo);
        if (!readName(text, nameFrom, nameTo, found)) {
            continue;
        }
        // The value is trimmed but keeps its quotes. *position is left on the segment's ";", or at
        // length, so the next call resumes past it.
        found->valueFrom = equals + 1;
        found->valueTo = end;
        trim(text, &found->valueFrom, &found->valueTo);
        *position = at;
        return true;
    }
    *position = length;
    return false;
}

bool parameterIs(const char* text, const Parameter& parameter, const char* name) {
    std::size_t i = 0;
    for (; i < parameter.nameLength; ++i) {
        // Only the field's letters are folded, so name must be lower case. The lengths must match,
        // so "file" does not match "filename".
        if (name[i] == '\0' || lowerAscii(text[parameter.nameFrom + i]) != name[i]) {
            return false;
        }
    }
    return name[i] == '\0';
}

void decodeParameterValue(const char* text, const uint64_t* at, const Parameter& parameter,
                          bool firstPiece, bool words, Unquoted* value, CharSink sink) {
    unquote(text, at, parameter.valueFrom, parameter.valueTo, value);
    if (parameter.extended) {
        decodePercent(value, firstPiece, sink);
    } else if (words) {
        decodeWords(value->text, value->at, value->length, sink);
    } else {
        for (std::size_t i = 0; i < value->length; ++i) {
            sink.take(sink.context, static_cast<unsigned char>(value->text[i]),
                      literalRef(value->at[i]));
        }
    }
}
