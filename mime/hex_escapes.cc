#include "mime/hex_escapes.h"

#include "mime/characters.h"

void decodeHexEscapes(const char* text, const uint64_t* at, std::size_t from, std::size_t to,
                      char escape, bool underscoreIsBlank, CharSink sink) {
    for (std::size_t i = from; i < to; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == static_cast<unsigned char>(escape) && i + 2 < to) {
            int high = hexValue(static_cast<unsigned char>(text[i + 1]));
            int low = hexValue(static_cast<unsigned char>(text[i + 2]));
            if (high >= 0 && low >= 0) {
                sink.take(sink.context, static_cast<unsigned char>(high * 16 + low),
                          hexRef(at[i + 1], at[i + 2]));
                i += 2;
                continue;
            }
        }
        sink.take(sink.context, underscoreIsBlank && c == '_' ? ' ' : c, literalRef(at[i]));
    }
}
