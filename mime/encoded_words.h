// Header text with RFC 2047 encoded words (=?charset?B?...?= and
// =?charset?Q?...?=) decoded as mail clients decode them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/char_ref.h"

// Passes the characters of text (length bytes, each at its stream offset in
// at) to sink, encoded words decoded, and the blanks between two encoded
// words dropped. Anything that is no well-formed word passes as it is.
void decodeWords(const char* text, const uint64_t* at, std::size_t length, CharSink sink);

// The end of the encoded word that begins at text[start] ("=?"), as
// decodeWords takes one, with its charset label at [start + 2, *charsetTo);
// 0 when none begins there.
std::size_t encodedWordAt(const char* text, std::size_t start, std::size_t length,
                          std::size_t* charsetTo);

// True when the base64 word that begins at text[start] ("=?") decodes to an
// executable name once its letters are folded to one case, lower or upper:
// a parser that folds the letter case of a field value it cannot parse then
// decodes other bytes than the word's own.
bool foldedWordHidesName(const char* text, std::size_t start, std::size_t length);
