// One pass over the text: a write never makes or breaks a match of another
// pattern at another place, so each "<" and each full stop can be judged on
// its own, in any order, with the same result as searching pattern by pattern.
#include "filter/filter.h"

#include <cstdint>
#include <cstring>

#include "filter/byte_block.h"

constexpr const char* TAG_PATTERNS[] = {
    "<IFRAME",     "<FRAME",    "<FRAMESET", "<IMG",      "<LINK",     "<SCRIPT",
    "<EMBED",      "<OBJECT",   "<APPLET",   "<BGSOUND",  "</IFRAME>", "</FRAME>",
    "</FRAMESET>", "</SCRIPT>", "</EMBED>",  "</OBJECT>", "</APPLET>",
};
const std::size_t TAG_PATTERN_COUNT = sizeof TAG_PATTERNS / sizeof TAG_PATTERNS[0];
static_assert(sizeof TAG_PATTERNS / sizeof TAG_PATTERNS[0] <= 32, "a bit for each tag pattern");

const char ANCHOR_NAME[] = "NAME";

const char* const EXTENSION_PATTERNS[] = {
    ".EXE", ".COM", ".SCR", ".PIF", ".LNK", ".DLL", ".CPL", ".BAT", ".CMD", ".JS", ".VBS",
};
const std::size_t EXTENSION_PATTERN_COUNT =
    sizeof EXTENSION_PATTERNS / sizeof EXTENSION_PATTERNS[0];

namespace {

const int NAME_LENGTH = sizeof ANCHOR_NAME - 1;

// Progress through an anchor, as the longest end of a line's bytes so far
// that begins one: 0 none, 1 to NAME_LENGTH the first letters of the name,
// then the steps of the extended form. An "=" after NAME_SEEN or later ends
// an anchor.
const int NAME_SEEN = NAME_LENGTH;
const int STAR_SEEN = NAME_SEEN + 1;         // NAME "*"
const int DIGITS_SEEN = NAME_SEEN + 2;       // NAME "*" digits
const int SECOND_STAR_SEEN = NAME_SEEN + 3;  // NAME "*" digits "*"

// Only a to z change; bytes from 128 up stay as they are.
inline unsigned char upperAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

inline bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

inline bool isLetterOrDigit(unsigned char c) {
    return isDigit(c) || (upperAscii(c) >= 'A' && upperAscii(c) <= 'Z');
}

// What the bytes at hand say of a pattern at a place.
enum Match { NO_MATCH, MATCHED, UNDECIDED };

// Whether the upper-case pattern stands at text, judged on the bytes before
// end; when final, no byte follows end.
Match matchAt(const char* text, const char* end, const char* pattern, bool final) {
    for (; *pattern != '\0'; ++pattern, ++text) {
        if (text == end) {
            return final ? NO_MATCH : UNDECIDED;
        }
        if (upperAscii(static_cast<unsigned char>(*text)) != static_cast<unsigned char>(*pattern)) {
            return NO_MATCH;
        }
    }
    return MATCHED;
}

// The tag patterns that can stand at a "<", as bits of their indexes in
// TAG_PATTERNS, by the byte after it, and for "</" by the byte after that:
// most "<" of HTML begin no pattern and are judged by one look-up.
struct TagStarts {
    uint32_t afterOpen[256];
    uint32_t afterClose[256];
};

constexpr TagStarts findTagStarts() {
    TagStarts starts = {};
    for (std::size_t i = 0; i < TAG_PATTERN_COUNT; ++i) {
        const char* pattern = TAG_PATTERNS[i];
        bool closing = pattern[1] == '/';
        unsigned char letter = static_cast<unsigned char>(closing ? pattern[2] : pattern[1]);
        uint32_t* table = closing ? starts.afterClose : starts.afterOpen;
        table[letter] |= 1u << i;
        table[letter - 'A' + 'a'] |= 1u << i;
    }
    return starts;
}

// Built with the program, so that no look-up asks whether it is built yet.
constexpr TagStarts TAG_STARTS = findTagStarts();

// The patterns that may stand at open, as far as the bytes before end tell.
uint32_t tagCandidates(const char* open, const char* end) {
    const uint32_t all = (1u << TAG_PATTERN_COUNT) - 1;
    if (end - open < 2) {
        return all;
    }
    unsigned char next = static_cast<unsigned char>(open[1]);
    if (next != '/') {
        return TAG_STARTS.afterOpen[next];
    }
    return end - open < 3 ? all : TAG_STARTS.afterClose[static_cast<unsigned char>(open[2])];
}

// A tag pattern as a block to compare with the bytes at a "<", upper case:
// its bytes, then zeros; and the bits of its length.
struct PatternBlock {
    char bytes[BLOCK_SIZE];
    uint32_t length;
};

struct PatternBlocks {
    PatternBlock of[TAG_PATTERN_COUNT];
};

constexpr PatternBlocks makePatternBlocks() {
    PatternBlocks blocks = {};
    for (std::size_t i = 0; i < TAG_PATTERN_COUNT; ++i) {
        std::size_t k = 0;
        for (; TAG_PATTERNS[i][k] != '\0'; ++k) {
            blocks.of[i].bytes[k] = TAG_PATTERNS[i][k];
        }
        blocks.of[i].length = (uint32_t{1} << k) - 1;
    }
    return blocks;
}

// A pattern longer than a block would write past its bytes: no constant then.
constexpr PatternBlocks PATTERN_BLOCKS = makePatternBlocks();

Match tagAt(const char* open, const char* end, bool final) {
    uint32_t candidates = tagCandidates(open, end);
    if (end - open >= static_cast<std::ptrdiff_t>(BLOCK_SIZE)) {
        // The bytes of every pattern are at hand: each candidate is one compare.
        ByteBlock upper = upperAsciiBlock(loadBlock(open));
        for (; candidates != 0; candidates &= candidates - 1) {
            const PatternBlock& pattern = PATTERN_BLOCKS.of[lowestBit(candidates)];
            if ((sameBits(upper, loadBlock(pattern.bytes)) & pattern.length) == pattern.length) {
                return MATCHED;
            }
        }
        return NO_MATCH;
    }
    Match result = NO_MATCH;
    for (; candidates != 0; candidates &= candidates - 1) {
        Match match = matchAt(open, end, TAG_PATTERNS[lowestBit(candidates)], final);
        if (match == MATCHED) {
            return MATCHED;
        }
        if (match == UNDECIDED) {
            result = UNDECIDED;
        }
    }
    return result;
}

// An extension counts only where no letter or digit follows it: data.json
// and alice.compton name nothing executable.
Match extensionAt(const char* stop, const char* end, bool final) {
    Match result = NO_MATCH;
    for (std::size_t i = 0; i < EXTENSION_PATTERN_COUNT; ++i) {
        Match match = matchAt(stop, end, EXTENSION_PATTERNS[i], final);
        if (match == MATCHED) {
            const char* after = stop + std::strlen(EXTENSION_PATTERNS[i]);
            if (after == end) {
                match = final ? MATCHED : UNDECIDED;
            } else if (isLetterOrDigit(static_cast<unsigned char>(*after))) {
                match = NO_MATCH;
            }
        }
        if (match == MATCHED) {
            return MATCHED;
        }
        if (match == UNDECIDED) {
            result = UNDECIDED;
        }
    }
    return result;
}

// True when the first count letters of ANCHOR_NAME end at at; the line's
// bytes before lineStart are known only as their anchor progress, carried.
bool nameLettersEndAt(const char* lineStart, const char* at, int carried, int count) {
    int inLine = at - lineStart < count ? static_cast<int>(at - lineStart) : count;
    int before = count - inLine;
    if (before > 0 && carried != before) {
        return false;
    }
    for (int i = 0; i < inLine; ++i) {
        unsigned char c = static_cast<unsigned char>(at[i - inLine]);
        if (upperAscii(c) != static_cast<unsigned char>(ANCHOR_NAME[before + i])) {
            return false;
        }
    }
    return true;
}

// The anchor progress at at, of a line whose bytes before lineStart left it
// at carried, when it is NAME_SEEN or later; else 0. Read backwards: a digit
// or "*" can only continue the extended form, any other byte only the name.
int anchorSeenAt(const char* lineStart, const char* at, int carried) {
    if (at == lineStart) {
        return carried >= NAME_SEEN ? carried : 0;
    }
    unsigned char last = static_cast<unsigned char>(at[-1]);
    if (last != '*' && !isDigit(last)) {
        // Most "=" follow another letter than the name's last: one compare tells.
        return upperAscii(last) == static_cast<unsigned char>(ANCHOR_NAME[NAME_LENGTH - 1]) &&
                       nameLettersEndAt(lineStart, at, carried, NAME_LENGTH)
                   ? NAME_SEEN
                   : 0;
    }
    if (last == '*' && nameLettersEndAt(lineStart, at - 1, carried, NAME_LENGTH)) {
        return STAR_SEEN;
    }
    // The digits, none or more, before the optional second "*".
    const char* digits = last == '*' ? at - 1 : at;
    while (digits > lineStart && isDigit(static_cast<unsigned char>(digits[-1]))) {
        --digits;
    }
    bool afterStar =
        digits > lineStart
            ? digits[-1] == '*' && nameLettersEndAt(lineStart, digits - 1, carried, NAME_LENGTH)
            : carried == STAR_SEEN || carried == DIGITS_SEEN;
    if (!afterStar) {
        return 0;
    }
    return last == '*' ? SECOND_STAR_SEEN : DIGITS_SEEN;
}

// The anchor progress at at, as anchorSeenAt, the first letters of the name too.
int anchorProgress(const char* lineStart, const char* at, int carried) {
    int seen = anchorSeenAt(lineStart, at, carried);
    if (seen > 0 || at == lineStart) {
        return at == lineStart ? carried : seen;
    }
    for (int count = NAME_LENGTH - 1; count > 0; --count) {
        if (nameLettersEndAt(lineStart, at, carried, count)) {
            return count;
        }
    }
    return 0;
}

// Only these bytes can stand right before an anchor's "=": most "=" are
// rejected by this one look.
inline bool mayEndAnchor(unsigned char last) {
    return upperAscii(last) == static_cast<unsigned char>(ANCHOR_NAME[NAME_LENGTH - 1]) ||
           last == '*' || isDigit(last);
}

// mayEndAnchor on the bytes from text on, where a digit must follow "*" or
// another digit: the "=" of a quoted-printable escape after another
// ("=C3=A9") is rejected by the byte before the digit.
inline bool mayEndAnchorAt(const char* text, const char* at) {
    if (at == text) {
        return true;
    }
    unsigned char last = static_cast<unsigned char>(at[-1]);
    if (!isDigit(last) || at - text < 2) {
        return mayEndAnchor(last);
    }
    unsigned char before = static_cast<unsigned char>(at[-2]);
    return before == '*' || isDigit(before);
}

// The chunks without a mark passed before the next "<" and "=" are searched
// for instead: a search call costs more than a chunk, but passes a long gap
// faster. Most gaps between marks in quoted-printable text, whose soft line
// breaks put an "=" on every line, and in markup are shorter than a chunk.
const std::size_t SHORT_GAP_CHUNKS = 2;

// The first c at or after from, or end.
inline char* findOrEnd(char* from, char* end, char c) {
    char* found = static_cast<char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
    return found != nullptr ? found : end;
}

// Defuses the extensions from from to the end of its line; returns that
// line's LF, or null when the line goes on past end. A full stop whose fate
// bytes still to come decide narrows settled.
char* defuseExtensions(char* from, char* end, bool final, char** settled) {
    char* lineEnd = static_cast<char*>(std::memchr(from, '\n', end - from));
    char* lineStop = lineEnd != nullptr ? lineEnd : end;
    for (char* stop = from; (stop = static_cast<char*>(std::memchr(stop, '.', lineStop - stop)));
         ++stop) {
        Match match = extensionAt(stop, end, final);
        if (match == MATCHED) {
            *stop = '_';
        } else if (match == UNDECIDED) {
            *settled = stop < *settled ? stop : *settled;
            break;
        }
    }
    return lineEnd;
}

// filterTextTagsFrom, made for where tags are searched from (SEARCHES_TAGS)
// or for text that holds none to search: the MIME reading's HTML, where only
// the "=" matter and the loop keeps less at hand.
template <bool SEARCHES_TAGS>
std::size_t filterRun(LineFilterState* state, char* text, std::size_t length, bool final,
                      std::size_t tagsFrom) {
    char* end = text + length;
    char* tagsStart = text + tagsFrom;
    char* settled = end;
    TagWrites* writes = state->tagWrites;
    int carried = state->anchorProgress;
    // "=" before this need no look: their line's first anchor has passed.
    char* anchoredUntil = text;
    char* anchoredFrom = nullptr;  // where the unfinished last line's anchor ended
    if (state->anchored) {
        char* lineEnd = defuseExtensions(text, end, final, &settled);
        anchoredUntil = lineEnd != nullptr ? lineEnd + 1 : end;
        anchoredFrom = lineEnd != nullptr ? nullptr : text;
    }
    // Once a "<" waits for more bytes, so do all after it.
    bool tagsWait = false;
    // No pattern holds a line end, so one scan over all the lines finds every
    // "<" and every "=" that may end a line's first anchor, a chunk at a time.
    const std::ptrdiff_t chunkSize = static_cast<std::ptrdiff_t>(CHUNK_SIZE);
    // Where the next "<" and "=" stand, or end, as far as one search each
    // found: prose and base64 hold neither for long stretches, passed at once.
    char* nextOpen = SEARCHES_TAGS ? text : end;
    char* nextEquals = text;
    // Chunks passed without a mark since the last with one.
    std::size_t gapChunks = 0;
    for (char* chunk = text; chunk < end; chunk += CHUNK_SIZE) {
        uint64_t bits = 0;
        if (end - chunk >= chunkSize) {
            uint64_t equals = chunkBits(chunk, '=');
            uint64_t opens = 0;
            if constexpr (SEARCHES_TAGS) {
                // A "<" before tagsStart is no mark.
                opens = chunk >= tagsStart ? chunkBits(chunk, '<')
                        : tagsStart - chunk >= chunkSize
                            ? 0
                            : chunkBits(chunk, '<') & ~uint64_t{0} << (tagsStart - chunk);
            }
            if ((opens | equals) == 0) {
                char* after = chunk + CHUNK_SIZE;
                if (++gapChunks <= SHORT_GAP_CHUNKS) {
                    continue;
                }
                if constexpr (SEARCHES_TAGS) {
                    nextOpen = nextOpen >= after
                                   ? nextOpen
                                   : findOrEnd(after > tagsStart ? after : tagsStart, end, '<');
                }
                nextEquals = nextEquals >= after ? nextEquals : findOrEnd(after, end, '=');
                // The next chunk starts at the next of them.
                chunk = (nextOpen < nextEquals ? nextOpen : nextEquals) - CHUNK_SIZE;
                continue;
            }
            gapChunks = 0;
            // Each is judged on its own: most by one look-up at the byte
            // beside it, which costs less than ruling them out a block at a time.
            bits = opens | equals;
        } else {
            for (std::ptrdiff_t i = 0; i < end - chunk; ++i) {
                bits |= uint64_t{(SEARCHES_TAGS && chunk[i] == '<' && chunk + i >= tagsStart) ||
                                 chunk[i] == '='}
                        << i;
            }
        }
        for (; bits != 0; bits &= bits - 1) {
            char* at = chunk + lowestBit64(bits);
            if (SEARCHES_TAGS && *at == '<') {
                if (tagsWait) {
                    continue;
                }
                Match match = tagAt(at, end, final);
                if (match == MATCHED) {
                    if (writes != nullptr && writes->count < TAG_WRITES_KEPT) {
                        writes->at[writes->count] = at + 1;
                        writes->was[writes->count++] = at[1];
                    }
                    at[1] = '_';
                } else if (match == UNDECIDED) {
                    settled = at < settled ? at : settled;
                    tagsWait = true;
                }
                continue;
            }
            if (at < anchoredUntil || !mayEndAnchorAt(text, at)) {
                continue;
            }
            if (anchorSeenAt(text, at, carried) > 0) {
                char* lineEnd = defuseExtensions(at + 1, end, final, &settled);
                anchoredUntil = lineEnd != nullptr ? lineEnd + 1 : end;
                anchoredFrom = lineEnd != nullptr ? nullptr : at + 1;
            }
        }
    }
    if (final) {
        return length;
    }
    // The unfinished line goes on from the settled point.
    char* lastLineStart = end;
    while (lastLineStart > text && lastLineStart[-1] != '\n') {
        --lastLineStart;
    }
    state->anchored = anchoredFrom != nullptr && anchoredFrom <= settled;
    state->anchorProgress = state->anchored ? 0
                                            : anchorProgress(lastLineStart, settled,
                                                             lastLineStart == text ? carried : 0);
    return static_cast<std::size_t>(settled - text);
}

}  // namespace

void startLineFilter(LineFilterState* state) {
    state->anchored = false;
    state->anchorProgress = 0;
    state->tagWrites = nullptr;
}

std::size_t filterText(LineFilterState* state, char* text, std::size_t length, bool final) {
    return filterTextTagsFrom(state, text, length, final, 0);
}

std::size_t filterTextTagsFrom(LineFilterState* state, char* text, std::size_t length, bool final,
                               std::size_t tagsFrom) {
    if (state->tagWrites != nullptr) {
        state->tagWrites->count = 0;
    }
    return tagsFrom >= length ? filterRun<false>(state, text, length, final, tagsFrom)
                              : filterRun<true>(state, text, length, final, tagsFrom);
}

void filterLine(char* line) {
    LineFilterState state;
    startLineFilter(&state);
    filterText(&state, line, std::strlen(line), true);
}

void filterLines(char* text, std::size_t length) {
    LineFilterState state;
    startLineFilter(&state);
    filterText(&state, text, length, true);
}
