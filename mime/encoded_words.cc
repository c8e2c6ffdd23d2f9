#include "mime/encoded_words.h"

#include "filter/filter.h"
#include "mime/base64.h"
#include "mime/characters.h"
#include "mime/hex_escapes.h"

namespace {

// Bytes of a base64 word decoded with its letters folded, at most: a word
// that decodes to more is taken to hide a name (composers write names far
// shorter, and RFC 2047 words are 75 characters at most).
const std::size_t FOLDED_WORD_BYTES = 1024;

// The end of the encoded word that begins at start ("=?"), or 0 when there is
// none; the encoding letter and the encoded text's bounds are set.
std::size_t wordEnd(const char* text, std::size_t start, std::size_t length, char* encoding,
                    std::size_t* encodedFrom, std::size_t* encodedTo) {
    std::size_t i = start + 2;
    while (i < length && text[i] != '?' && !isBlank(text[i])) {
        ++i;
    }
    if (i == start + 2 || i + 2 >= length || text[i + 2] != '?') {
        return 0;
    }
    char letter = text[i + 1];
    if (letter == 'b' || letter == 'q') {
        letter = static_cast<char>(letter - ('a' - 'A'));
    }
    if (letter != 'B' && letter != 'Q') {
        return 0;
    }
    std::size_t from = i + 3;
    std::size_t end = from;
    while (end + 1 < length && !(text[end] == '?' && text[end + 1] == '=')) {
        if (isBlank(text[end])) {
            return 0;
        }
        ++end;
    }
    if (end + 1 >= length) {
        return 0;
    }
    // Decoders differ on base64 that is not canonical (stray characters
    // skipped or refused, left-over bits kept or dropped): no word then.
    if (letter == 'B' && !isCanonicalBase64(text + from, end - from)) {
        return 0;
    }
    *encoding = letter;
    *encodedFrom = from;
    *encodedTo = end;
    return end + 2;
}

void decodeB(const char* text, const uint64_t* at, std::size_t from, std::size_t to,
             CharSink sink) {
    Base64Reader reader;
    base64Start(&reader);
    unsigned char bytes[3];
    CharRef group;
    for (std::size_t i = from; i <= to; ++i) {
        int count =
            i < to ? base64Take(&reader, static_cast<unsigned char>(text[i]), at[i], bytes, &group)
                   : base64End(&reader, bytes, &group);
        for (int k = 0; k < count; ++k) {
            group.byteIndex = static_cast<uint8_t>(k);
            sink.take(sink.context, bytes[k], group);
        }
    }
}

// True when bytes hold an executable extension as the line filter finds one:
// letter case aside, and no ASCII letter or digit right after it.
bool holdsExtension(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t p = 0; p < EXTENSION_PATTERN_COUNT; ++p) {
            const char* pattern = EXTENSION_PATTERNS[p];
            std::size_t k = 0;
            while (pattern[k] != '\0' && i + k < count &&
                   upperAscii(static_cast<char>(bytes[i + k])) == pattern[k]) {
                ++k;
            }
            if (pattern[k] == '\0' &&
                (i + k == count || !isAsciiLetterOrDigit(static_cast<char>(bytes[i + k])))) {
                return true;
            }
        }
    }
    return false;
}

// The base64 text decoded with each letter folded by fold, into out; false
// when it decodes to more than FOLDED_WORD_BYTES.
template <typename Fold>
bool decodeFolded(const char* text, std::size_t from, std::size_t to, Fold fold, unsigned char* out,
                  std::size_t* count) {
    *count = 0;
    char chars[4];
    int collected = 0;
    for (std::size_t i = from; i <= to; ++i) {
        bool ends = i == to || text[i] == '=';
        if (!ends) {
            chars[collected++] = fold(text[i]);
        }
        if (collected == 4 || (ends && collected >= 2)) {
            if (*count + 3 > FOLDED_WORD_BYTES) {
                return false;
            }
            decodeBase64Group(chars, collected, out + *count);
            *count += static_cast<std::size_t>(collected - 1);
            collected = 0;
        }
        if (ends) {
            break;
        }
    }
    return true;
}

}  // namespace

bool foldedWordHidesName(const char* text, std::size_t start, std::size_t length) {
    char encoding = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    if (wordEnd(text, start, length, &encoding, &from, &to) == 0 || encoding != 'B') {
        return false;
    }
    unsigned char bytes[FOLDED_WORD_BYTES];
    std::size_t count = 0;
    auto lower = [](char c) { return lowerAscii(c); };
    auto upper = [](char c) { return upperAscii(c); };
    return !decodeFolded(text, from, to, lower, bytes, &count) || holdsExtension(bytes, count) ||
           !decodeFolded(text, from, to, upper, bytes, &count) || holdsExtension(bytes, count);
}

std::size_t encodedWordAt(const char* text, std::size_t start, std::size_t length,
                          std::size_t* charsetTo) {
    char encoding = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t end = wordEnd(text, start, length, &encoding, &from, &to);
    *charsetTo = from >= 3 ? from - 3 : start;
    return end;
}

void decodeWords(const char* text, const uint64_t* at, std::size_t length, CharSink sink) {
    std::size_t lastWordEnd = 0;
    bool afterWord = false;
    for (std::size_t i = 0; i < length;) {
        char encoding = 0;
        std::size_t from = 0;
        std::size_t to = 0;
        std::size_t end = 0;
        if (text[i] == '=' && i + 1 < length && text[i + 1] == '?') {
            end = wordEnd(text, i, length, &encoding, &from, &to);
        }
        if (end == 0) {
            ++i;
            continue;
        }
        // What stands between the last word and this one passes, unless it is only blanks.
        std::size_t gapFrom = lastWordEnd;
        bool onlyBlanks = afterWord;
        for (std::size_t k = gapFrom; k < i && onlyBlanks; ++k) {
            onlyBlanks = isBlank(text[k]);
        }
        if (!onlyBlanks) {
            for (std::size_t k = gapFrom; k < i; ++k) {
                sink.take(sink.context, static_cast<unsigned char>(text[k]), literalRef(at[k]));
            }
        }
        if (encoding == 'Q') {
            decodeHexEscapes(text, at, from, to, '=', true, sink);
        } else {
            decodeB(text, at, from, to, sink);
        }
        lastWordEnd = end;
        afterWord = true;
        i = end;
    }
    for (std::size_t k = lastWordEnd; k < length; ++k) {
        sink.take(sink.context, static_cast<unsigned char>(text[k]), literalRef(at[k]));
    }
}
