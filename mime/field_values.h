// The values of the fields that give a message's structure, read as RFC
// 2045 and 2046 write them, and nothing else: a value written otherwise is
// one that parsers read differently, and --mime breaks its field.
#pragma once

#include <cstddef>

#include "mime/parameters.h"

// What a Content-Transfer-Encoding names.
enum TransferEncoding { ENCODING_RAW, ENCODING_QP, ENCODING_BASE64 };

// A type and subtype longer than this name nothing a parser knows.
const std::size_t TYPE_SIZE = 64;

// RFC 2046: a boundary has 1 to 70 characters.
const std::size_t BOUNDARY_SIZE = 70;

// RFC 2045: a token is printable ASCII other than blanks and tspecials.
bool isTokenChar(char c);

// Reads a Content-Type value (the text after the colon): "type/subtype",
// two tokens, blanks around them allowed, then the end or ";". Writes it in
// lower case to word (TYPE_SIZE bytes); false when it is written otherwise.
bool strictType(const char* text, std::size_t length, char* word);

// Reads a Content-Transfer-Encoding value: one of the five names, blanks
// around it allowed, letter case aside; a TransferEncoding, or -1 when it is
// written otherwise.
int strictEncoding(const char* text, std::size_t length);

// Reads a boundary parameter's value: a token or a quoted string without
// quoted pairs, of 1 to 70 boundary characters (a blank, but not last), and
// no encoded word in it. Sets [*from, *to) to the boundary in text; false
// when it is written otherwise.
bool strictBoundary(const char* text, const Parameter& parameter, std::size_t* from,
                    std::size_t* to);
