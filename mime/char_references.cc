/*
 * Decodes HTML character references one character at a time through a small state machine. While a
 * reference may still be open, referenceTake holds "&" and what follows in text. When the
 * reference closes, it passes on either the character it writes or the held text as written, then
 * the character that closed it. Every output character keeps a CharRef, so referenceHeldFrom can
 * report where the held "&" stands and referenceGiveUp can overwrite it, turning the open
 * reference into text. referenceStart must run first, and referenceEnd flushes whatever is open
 * when the value ends.
 */
#include "mime/char_references.h"

#include <cstring>

#include "mime/characters.h"

namespace {

// The named references of the HTML standard's table that write ASCII;
// every other one writes a character past ASCII, which no name has.
const struct {
    const char* name;
    const char* text;
} ASCII_REFERENCES[] = {
    {"AMP", "&"},      {"DiacriticalGrave", "`"},
    {"GT", ">"},       {"Hat", "^"},
    {"LT", "<"},       {"NewLine", "\n"},
    {"QUOT", "\""},    {"Tab", "\t"},
    {"UnderBar", "_"}, {"VerticalLine", "|"},
    {"amp", "&"},      {"apos", "'"},
    {"ast", "*"},      {"bsol", "\\"},
    {"colon", ":"},    {"comma", ","},
    {"commat", "@"},   {"dollar", "$"},
    {"equals", "="},   {"excl", "!"},
    {"fjlig", "fj"},   {"grave", "`"},
    {"gt", ">"},       {"lbrace", "{"},
    {"lbrack", "["},   {"lcub", "{"},
    {"lowbar", "_"},   {"lpar", "("},
    {"lsqb", "["},     {"lt", "<"},
    {"midast", "*"},   {"num", "#"},
    {"percnt", "%"},   {"period", "."},
    {"plus", "+"},     {"quest", "?"},
    {"quot", "\""},    {"rbrace", "}"},
    {"rbrack", "]"},   {"rcub", "}"},
    {"rpar", ")"},     {"rsqb", "]"},
    {"semi", ";"},     {"sol", "/"},
    {"verbar", "|"},   {"vert", "|"},
};

// Of those, the legacy names that are references without ";" too.
const char* const LEGACY_ASCII[] = {"AMP", "GT", "LT", "QUOT", "amp", "gt", "lt", "quot"};

// Code points past Unicode's: a longer reference reads no differently.
const uint32_t CODE_POINT_CAP = 0x110000;

inline bool isAsciiAlphanumeric(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The name read, without "&".
bool nameIs(const ReferenceReader* reader, std::size_t length, const char* name) {
    // Lengths must agree first, so a read name "am" is no match for "amp".
    if (std::strlen(name) != length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (reader->text[1 + i].c != static_cast<unsigned char>(name[i])) {
            return false;
        }
    }
    return true;
}

// Passes on text[from] on as it is written.
std::size_t passText(ReferenceReader* reader, std::size_t from, DecodedChar* out) {
    // Every held character goes out with its own ref, so a later write to any of them lands where
    // it was read. Length is not reset here; the next "&" resets it when it is pushed.
    std::size_t count = 0;
    for (std::size_t i = from; i < reader->length; ++i) {
        out[count++] = reader->text[i];
    }
    reader->state = REF_NONE;
    return count;
}

// What a numeric reference writes, as far as names go.
unsigned char numericChar(uint32_t value) {
    // Zero, anything from 0x80 up and the capped value all read as NON_ASCII. "&#60" gives '<',
    // while "&#0" and "&#128" give NON_ASCII.
    return value > 0 && value < 0x80 ? static_cast<unsigned char>(value) : NON_ASCII;
}

// A named reference ended by c (";" or another character that is no
// letter or digit): what it decodes to, or its text when it is none;
// *tookSemicolon when the ";" is its own.
std::size_t endNamed(ReferenceReader* reader, unsigned char c, DecodedChar* out,
                     bool* tookSemicolon) {
    // Length counts the name alone, since text[0] is the "&". Each decoded character carries the
    // ref of the name's first letter, so a '_' written there, as in "&_mp;", ends the reference at
    // "&" and it passes as text.
    std::size_t length = reader->length - 1;
    CharRef first = reader->text[1].ref;
    if (c == ';') {
        for (const auto& known : ASCII_REFERENCES) {
            if (nameIs(reader, length, known.name)) {
                std::size_t count = 0;
                for (const char* t = known.text; *t != '\0'; ++t) {
                    out[count++] = {static_cast<unsigned char>(*t), first};
                }
                reader->state = REF_NONE;
                *tookSemicolon = true;
                return count;
            }
        }
    }
    // Without ";", only a whole legacy name before anything but "=" decodes.
    if (c != '=') {
        // Each legacy name is also in ASCII_REFERENCES, so text is found, and each writes one
        // character. c is left to the caller: "&amp " gives "&" then " ", while "&amp=" passes as
        // written.
        for (const char* legacy : LEGACY_ASCII) {
            if (nameIs(reader, length, legacy)) {
                const char* text = nullptr;
                for (const auto& known : ASCII_REFERENCES) {
                    if (std::strcmp(known.name, legacy) == 0) {
                        text = known.text;
                    }
                }
                reader->state = REF_NONE;
                out[0] = {static_cast<unsigned char>(text[0]), first};
                return 1;
            }
        }
    }
    return passText(reader, 0, out);
}

// No bound is checked here. The "&", "#" and "x" states stop at three characters, and REF_NAMED
// checks the size before it pushes.
void push(ReferenceReader* reader, unsigned char c, const CharRef& ref, int state) {
    reader->text[reader->length++] = {c, ref};
    reader->state = state;
}

}  // namespace

void referenceStart(ReferenceReader* reader) {
    reader->state = REF_NONE;
    reader->length = 0;
}

std::size_t referenceTake(ReferenceReader* reader, unsigned char c, const CharRef& ref,
                          DecodedChar* out) {
    std::size_t count = 0;
    // The switch settles any reference that c extends or ends. Unless a case returns, c itself is
    // then handled below, as plain text or as a new "&".
    switch (reader->state) {
        case REF_NONE:
            break;
        case REF_AMPERSAND:
            if (c == '#') {
                push(reader, c, ref, REF_HASH);
                return 0;
            }
            if (isAsciiAlphanumeric(c)) {
                push(reader, c, ref, REF_NAMED);
                return 0;
            }
            count = passText(reader, 0, out);
            break;
        case REF_HASH:
            if (c == 'x' || c == 'X') {
                push(reader, c, ref, REF_HEX);
                return 0;
            }
            if (c >= '0' && c <= '9') {
                // Decimal digits are not pushed into text; only their value and the ref of the
                // last one are kept.
                reader->value = c - '0';
                reader->lastDigit = ref;
                reader->state = REF_DIGITS;
                return 0;
            }
            count = passText(reader, 0, out);
            break;
        case REF_HEX:
            if (hexValue(c) >= 0) {
                reader->value = static_cast<uint32_t>(hexValue(c));
                reader->lastDigit = ref;
                reader->state = REF_HEX_DIGITS;
                return 0;
            }
            count = passText(reader, 0, out);
            break;
        case REF_DIGITS:
        case REF_HEX_DIGITS: {
            uint32_t base = reader->state == REF_HEX_DIGITS ? 16 : 10;
            int digit = base == 16 ? hexValue(c) : (c >= '0' && c <= '9') ? c - '0' : -1;
            if (digit >= 0) {
                // The cap keeps the sum from overflowing, since at most 0x110000 * 16 + 15 is
                // computed before capping again. So "&#9999999999" reads as NON_ASCII.
                uint32_t value = reader->value * base + static_cast<uint32_t>(digit);
                reader->value = value < CODE_POINT_CAP ? value : CODE_POINT_CAP;
                reader->lastDigit = ref;
                return 0;
            }
            // A reference of digits ends at whatever is no digit; ";" is its own.
            reader->state = REF_NONE;
            // The character is placed at its last digit, so a write there changes the number read:
            // "&#60;" becomes "&#6_;".
            out[count++] = {numericChar(reader->value), reader->lastDigit};
            if (c == ';') {
                return count;
            }
            break;
        }
        case REF_NAMED: {
            if (isAsciiAlphanumeric(c)) {
                // Text holds the "&" and up to 33 name characters. One more means no reference,
                // and the 34 held characters plus c make the 35 that REFERENCE_OUTPUT_SIZE allows.
                if (reader->length < sizeof reader->text / sizeof reader->text[0]) {
                    push(reader, c, ref, REF_NAMED);
                    return 0;
                }
                // Longer than any name: text, like the rest of it.
                count = passText(reader, 0, out);
                break;
            }
            bool tookSemicolon = false;
            count = endNamed(reader, c, out, &tookSemicolon);
            if (tookSemicolon) {
                return count;
            }
            break;
        }
    }
    // Any earlier reference is settled by now, so the new one starts from an empty text: "&&amp;"
    // gives "&" then "&".
    if (c == '&') {
        reader->length = 0;
        push(reader, c, ref, REF_AMPERSAND);
        return count;
    }
    out[count++] = {c, ref};
    return count;
}

std::size_t referenceEnd(ReferenceReader* reader, DecodedChar* out) {
    // A named reference is ended with c as 0, so a legacy name at the value's end still decodes,
    // as "&amp" gives "&". A bare "&", "&#" or "&#x" passes as written.
    switch (reader->state) {
        case REF_DIGITS:
        case REF_HEX_DIGITS:
            reader->state = REF_NONE;
            out[0] = {numericChar(reader->value), reader->lastDigit};
            return 1;
        case REF_NAMED: {
            bool tookSemicolon = false;
            return endNamed(reader, 0, out, &tookSemicolon);
        }
        case REF_NONE:
            return 0;
        default:
            return passText(reader, 0, out);
    }
}

uint64_t referenceHeldFrom(const ReferenceReader* reader) {
    if (reader->state == REF_NONE) {
        return HELD_NONE;
    }
    // The "&" is the first character read and the only one referenceGiveUp writes. So the lowest
    // offset among its encoding characters is the first byte the reference still holds.
    uint64_t pinned = HELD_NONE;
    for (int i = 0; i < reader->text[0].ref.count; ++i) {
        pinned = reader->text[0].ref.at[i] < pinned ? reader->text[0].ref.at[i] : pinned;
    }
    return pinned;
}

std::size_t referenceGiveUp(ReferenceReader* reader, HeldBytes* held, DecodedChar* out) {
    if (reader->state == REF_NONE) {
        return 0;
    }
    defuseChar(held, reader->text[0].ref);
    // The '_' replaces "&" in text too, so the text passed on matches the overwritten bytes.
    reader->text[0].c = '_';
    // The digits read are not kept: the broken "&" stands for them.
    return passText(reader, 0, out);
}
