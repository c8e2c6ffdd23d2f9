// Bytes per second through filterLine on the kinds of line a mailbox holds,
// and through the line filter and the MIME reading together on HTML mail, as
// a session relays a message body with --mime.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "filter/line_limits.h"
#include "filter/reference_filter.h"
#include "mime/message_defuser.h"
#include "relay/line_reader.h"

namespace {

std::string base64Line() {
    static const char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string line;
    for (int i = 0; i < 76; ++i) {
        line += ALPHABET[(i * 37 + 11) % 64];
    }
    return line;
}

std::string plainTextLine() {
    return "Thank you for your order. The parcel leaves our warehouse on Monday, and "
           "you can follow it.";
}

std::string denseHtmlLine() {
    std::string line;
    const char* const pieces[] = {"<img src=a.gif>", "<IFRAME src=x>", "</script>",
                                  "name=setup.exe ", "<a href=x.js>",  "filename=b.vbs; "};
    for (int i = 0; line.size() < 2000; ++i) {
        line += pieces[i % 6];
    }
    line.resize(2000);
    return line;
}

// Rows of a newsletter's table, each ended by lineEnd, up to size bytes:
// images, links and accented text.
std::string newsletterRows(std::size_t size, const char* lineEnd) {
    std::string rows;
    for (int i = 0; rows.size() < size; ++i) {
        std::string number = std::to_string(i);
        rows +=
            "<tr><td style=\"padding:8px;font-family:Arial\"><a "
            "href=\"http://shop.example/item?id=" +
            number + "\"><img src=\"http://cdn.example/p/" + number +
            ".jpg\" width=\"120\" height=\"90\" alt=\"Produit\"></a></td><td>Offre "
            "sp\xc3\xa9"
            "ciale num\xc3\xa9ro " +
            number +
            " : livraison gratuite, qualit\xc3\xa9 garantie, prix r\xc3\xa9"
            "duit.</td></tr>" +
            lineEnd;
    }
    return rows;
}

// Rows of a newsletter's table, CR LF after each, as the relay filters a
// block of received lines at once.
std::string newsletterLines() {
    return newsletterRows(8000, "\r\n");
}

// Filters copies of the line, as the relay does once per body line.
void filterCopies(benchmark::State& state, const std::string& line, void (*filter)(char*)) {
    std::vector<char> buffer(line.size() + 1);
    for (auto _ : state) {
        std::memcpy(buffer.data(), line.c_str(), line.size() + 1);
        filter(buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

// Each line through the one-pass filter and, for comparison, the reference.
BENCHMARK_CAPTURE(filterCopies, Base64Lines, base64Line(), filterLine);
BENCHMARK_CAPTURE(filterCopies, Base64LinesReference, base64Line(), referenceFilterLine);
BENCHMARK_CAPTURE(filterCopies, PlainTextLines, plainTextLine(), filterLine);
BENCHMARK_CAPTURE(filterCopies, PlainTextLinesReference, plainTextLine(), referenceFilterLine);
BENCHMARK_CAPTURE(filterCopies, DenseHtmlLine, denseHtmlLine(), filterLine);
BENCHMARK_CAPTURE(filterCopies, NewsletterLines, newsletterLines(), filterLine);
BENCHMARK_CAPTURE(filterCopies, DenseHtmlLineReference, denseHtmlLine(), referenceFilterLine);

// HTML mail bodies of about this size: far more than the held bytes, so
// that what is measured is the steady reading of text.
const std::size_t HTML_BODY_SIZE = 4 * 1024 * 1024;

// A newsletter's HTML body.
std::string newsletterHtml() {
    return newsletterRows(HTML_BODY_SIZE, "\n");
}

// Documentation: paragraphs of prose with a few inline tags each.
std::string proseHtml() {
    static const char* const WORDS[] = {"the",  "relay", "reads",  "every",  "line", "of",
                                        "mail", "once",  "and",    "passes", "it",   "on",
                                        "to",   "the",   "client", "unless", "a",    "name"};
    const std::size_t wordCount = sizeof WORDS / sizeof WORDS[0];
    std::string html = "<!DOCTYPE html><html><head><title>Manual</title></head><body>\n";
    for (std::size_t n = 0; html.size() < HTML_BODY_SIZE; ++n) {
        html += "<p>";
        for (std::size_t w = 0; w < 60 + n * 13 % 50; ++w) {
            html += WORDS[(n * 7 + w * 5) % wordCount];
            html += w % 17 == 16 ? ". " : " ";
        }
        html += "<a href=\"api.html#x\">name</a> and <code>relay()</code>.</p>\n";
    }
    return html + "</body></html>\n";
}

// Lines as quoted-printable writers write them: "=" and non-ASCII bytes
// escaped, soft line breaks before 76 columns.
std::string quotedPrintable(const std::string& text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\r\n";
            column = 0;
            continue;
        }
        std::string piece(1, static_cast<char>(c));
        if (c == '=' || c >= 0x80) {
            piece = std::string("=") + HEX[c >> 4] + HEX[c & 15];
        }
        if (column + piece.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

// Lines of 76 base64 characters.
std::string base64Lines(const std::string& text) {
    static const char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        unsigned char b[3] = {0, 0, 0};
        std::size_t n = std::min<std::size_t>(3, text.size() - i);
        std::memcpy(b, text.data() + i, n);
        uint32_t bits = static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
        for (std::size_t k = 0; k < 4; ++k) {
            out += k <= n ? ALPHABET[(bits >> (18 - 6 * k)) & 63] : '=';
        }
        if ((i / 3) % 19 == 18) {
            out += "\r\n";
        }
    }
    return out + "\r\n";
}

// A message of one HTML part in the transfer encoding named: "8bit" is
// the text as it is, its lines ending in CR LF.
std::string htmlMessage(const std::string& html, const std::string& encoding) {
    std::string body;
    if (encoding == "quoted-printable") {
        body = quotedPrintable(html);
    } else if (encoding == "base64") {
        body = base64Lines(html);
    } else {
        for (char c : html) {
            body += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
    }
    return "From: shop@example.net\r\nSubject: newsletter\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: " +
           encoding + "\r\n\r\n" + body;
}

// Relays the message's lines as a session does with --mime: blocks of whole
// lines through the line filter, then read where they stand by the MIME
// reading, or after the bytes it holds.
void relayThroughMime(MessageDefuser* defuser, TagWrites* writes, char* lines, std::size_t length) {
    LineFilterState filter;
    startLineFilter(&filter);
    filter.tagWrites = writes;
    startMessageDefuser(defuser);
    mimeUndoTagWrites(defuser, writes);
    const char* ready;
    while (length > 0) {
        std::size_t block = std::min(length, LINE_PIECE_SIZE);
        while (lines[block - 1] != '\n') {
            --block;
        }
        filterTextTagsFrom(&filter, lines, block, false,
                           mimeTagFreeLength(defuser, lines, block, false));
        for (std::size_t left = block; left > 0;) {
            std::size_t taken;
            mimePassThrough(defuser, lines, left, &taken);
            if (taken == 0) {
                std::size_t line = static_cast<std::size_t>(
                                       static_cast<char*>(std::memchr(lines, '\n', left)) - lines) +
                                   1;
                while (!mimeTakeLine(defuser, lines, line, false)) {
                    mimeRelease(defuser, mimeReady(defuser, &ready));
                }
                taken = line;
            }
            mimeRelease(defuser, mimeReady(defuser, &ready));
            lines += taken;
            left -= taken;
            length -= taken;
        }
    }
    mimeFinish(defuser);
    mimeRelease(defuser, mimeReady(defuser, &ready));
}

void relayHtmlThroughMime(benchmark::State& state, const std::string& html,
                          const std::string& encoding) {
    std::string message = htmlMessage(html, encoding);
    std::vector<char> buffer(message.size());
    std::unique_ptr<MessageDefuser> defuser(new MessageDefuser);
    std::unique_ptr<TagWrites> writes(new TagWrites);
    for (auto _ : state) {
        std::memcpy(buffer.data(), message.data(), message.size());
        relayThroughMime(defuser.get(), writes.get(), buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}

// Lines of plain prose, as a letter in text/plain holds them.
std::string plainProseLines() {
    static const char* const WORDS[] = {"the",  "relay", "reads", "every",  "line", "of",
                                        "mail", "once",  "and",   "passes", "it",   "on"};
    const std::size_t wordCount = sizeof WORDS / sizeof WORDS[0];
    std::string text;
    for (std::size_t n = 0; text.size() < HTML_BODY_SIZE; ++n) {
        for (std::size_t w = 0; w < 12; ++w) {
            text += WORDS[(n * 7 + w * 5) % wordCount];
            text += w < 11 ? " " : "\r\n";
        }
    }
    return text;
}

// Relays the lines as a session does without --mime: each receive's worth
// of bytes, the whole lines at its front found and filtered in place.
void relayFiltered(benchmark::State& state, const std::string& text) {
    const std::size_t RECEIVE_SIZE = 64 * 1024;
    std::vector<char> buffer(text.size());
    for (auto _ : state) {
        std::memcpy(buffer.data(), text.data(), text.size());
        LineFilterState filter;
        startLineFilter(&filter);
        for (std::size_t at = 0; at < buffer.size();) {
            std::size_t window = std::min(buffer.size() - at, RECEIVE_SIZE);
            std::size_t lines =
                plainLinesLength(&buffer[at], window, LINE_PIECE_SIZE, STOP_AT_END_LINE);
            if (lines == 0) {
                // The end line, or a line longer than a piece, goes on its own.
                const char* lineEnd =
                    static_cast<const char*>(std::memchr(&buffer[at], '\n', window));
                lines = lineEnd != nullptr ? static_cast<std::size_t>(lineEnd - &buffer[at]) + 1
                                           : window;
            }
            filterText(&filter, &buffer[at], lines, false);
            at += lines;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(relayFiltered, ProseQuotedPrintable, quotedPrintable(proseHtml()));
BENCHMARK_CAPTURE(relayFiltered, Prose8bit, htmlMessage(proseHtml(), "8bit"));
BENCHMARK_CAPTURE(relayFiltered, NewsletterQuotedPrintable, quotedPrintable(newsletterHtml()));
BENCHMARK_CAPTURE(relayFiltered, NewsletterBase64, base64Lines(newsletterHtml()));
BENCHMARK_CAPTURE(relayFiltered, PlainProse, plainProseLines());

BENCHMARK_CAPTURE(relayHtmlThroughMime, Newsletter8bit, newsletterHtml(), "8bit");
BENCHMARK_CAPTURE(relayHtmlThroughMime, NewsletterQuotedPrintable, newsletterHtml(),
                  "quoted-printable");
BENCHMARK_CAPTURE(relayHtmlThroughMime, NewsletterBase64, newsletterHtml(), "base64");
BENCHMARK_CAPTURE(relayHtmlThroughMime, ProseQuotedPrintable, proseHtml(), "quoted-printable");

}  // namespace

BENCHMARK_MAIN();
