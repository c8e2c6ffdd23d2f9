// Messages through the MIME reading, line by line as the session relays
// them, lines cut in pieces too: MIME trees generated from the input (random
// types, encodings, name forms, lines in a header that are no field, junk on
// delimiter lines, content and line cuts), or the input itself
// as a message, bare CRs and NULs included. The
// relayed bytes must keep the message's size and lines, every change must be
// a defusing write, and no input may make the reading fail or stall.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mime/base64.h"
#include "mime/message_defuser.h"
#include "mime/mime_limits.h"

namespace {

MessageDefuser defuser;

struct Cursor {
    const uint8_t* data;
    std::size_t size;
    std::size_t at;
    unsigned next() { return at < size ? data[at++] : 0; }
};

const char* const FRAGMENTS[] = {
    "<img src=x>",
    "<",
    "script>",
    "iframe",
    "=",
    "=3C",
    "=69",
    "=2E",
    ".exe",
    ".js",
    "%2E",
    "=?utf-8?Q?",
    "?=",
    "=?utf-8?B?",
    "PGltZz4=",
    "LmV4ZQ==",
    "\t",
    " ",
    "a",
    "\xc3\xa9",
    ";",
    "\"",
    "name=",
    "filename*",
    "0*=",
    "''",
    "--",
    "begin 644 ",
    "\n",
    "\n\n",
    ".",
    "..",
    "\\",
    "=\n",
    "</frameset>",
    "+ADw-",
    "+AC4-",
    "+",
    "-",
    "\x1b(B",
    "\x1b$B",
    "~{",
    "~}",
    "~",
    "\x83\\",
    "\x85",
    "\x81\x35",
    "\xc7o",
    "(c)",
    "qprint",
    "=?us-ascii?Q?text/html?=",
    " onerror",
    "url(",
    "u\\72",
    "&#",
    "106;",
    "&colon;",
    "javascript:",
    "@import",
    "background",
    "<svg",
    "&",
};

std::string text(Cursor* cursor) {
    std::string out;
    for (unsigned n = cursor->next() % 12; n > 0; --n) {
        out += FRAGMENTS[cursor->next() % (sizeof FRAGMENTS / sizeof FRAGMENTS[0])];
    }
    return out;
}

// Quoted-printable with a soft line break wherever the cursor says.
std::string quotedPrintable(const std::string& plain, Cursor* cursor) {
    std::string out;
    std::size_t column = 0;
    unsigned width = 2 + cursor->next() % 80;
    for (unsigned char c : plain) {
        if (c == '\n') {
            out += '\n';
            column = 0;
            continue;
        }
        bool escape = c == '=' || c >= 127 || (cursor->next() % 8 == 0);
        static const char HEX[] = "0123456789ABCDEF";
        std::string piece = escape ? std::string{'=', HEX[c >> 4], HEX[c & 15]} : std::string(1, c);
        if (column + piece.size() >= width) {
            out += "=\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

std::string base64Lines(const std::string& plain, Cursor* cursor) {
    std::string out;
    unsigned width = 1 + cursor->next() % 80;
    std::size_t column = 0;
    for (std::size_t i = 0; i < plain.size(); i += 3) {
        unsigned char bytes[3] = {0, 0, 0};
        int count = 1;
        for (std::size_t k = 0; k < 3 && i + k < plain.size(); ++k) {
            bytes[k] = static_cast<unsigned char>(plain[i + k]);
            count = static_cast<int>(k) + 2;
        }
        char chars[4];
        encodeBase64Group(bytes, count, chars);
        for (int k = 0; k < 4; ++k) {
            out += k < count ? chars[k] : '=';
            if (++column == width) {
                out += '\n';
                column = 0;
            }
        }
    }
    return out + "\n";
}

const char* const TYPES[] = {"text/html",
                             "text/plain",
                             "application/octet-stream",
                             "TEXT/HTML",
                             "message/rfc822",
                             "multipart/mixed",
                             "multipart/digest",
                             "image/png",
                             "text/html; charset=utf-7",
                             "text/plain; charset=UTF-16",
                             "text/html; charset=iso-2022-jp",
                             "text/html; charset=hz-gb-2312",
                             "text/html; charset=shift_jis",
                             "text/html; charset=gb18030",
                             "text/html; charset=euc-kr",
                             "text/html; charset=\" utf_16le\"; charset=utf-8",
                             "text/plain\nContent-Type: text/html",
                             "(c) text / ht\n ml",
                             "\"text/html\"",
                             "multipart; boundary*=''b9; x=",
                             "text/html/x"};
const char* const ENCODINGS[] = {"quoted-printable",
                                 "base64",
                                 "7bit",
                                 "BASE64",
                                 "x-unknown",
                                 "qprint",
                                 "(c) base64",
                                 "\"base64\"",
                                 "7bit\nContent-Transfer-Encoding: base64",
                                 "base64\nContent-Transfer-Encoding: quoted-printable",
                                 "quoted-printable\nContent-Transfer-Encoding: base64"};

// Lines in a header that some parsers end it at and others read past.
const char* const STRAY_LINES[] = {"no colon\n", "X-\xc3\xa9: 1\n", "begin 644 a.exe\n"};

// What follows "--" and the boundary on a delimiter line: nothing, junk that
// some parsers take and others do not, with or without a blank.
const char* const DELIMITER_ENDS[] = {"", "", "", " junk", "junk", "\t"};

std::string entity(Cursor* cursor, int depth) {
    std::string type = TYPES[cursor->next() % (sizeof TYPES / sizeof TYPES[0])];
    std::string encoding = ENCODINGS[cursor->next() % (sizeof ENCODINGS / sizeof ENCODINGS[0])];
    std::string boundary = "b" + std::to_string(depth) + text(cursor).substr(0, 3);
    // Another boundary beside it, or a comment after it, as some parsers read it.
    std::string more = cursor->next() % 2 ? "; boundary=x" + text(cursor).substr(0, 2) : " (c)";
    std::string other = more.compare(0, 11, "; boundary=") == 0 ? more.substr(11) : boundary;
    std::string header = "Content-Type" + std::string(cursor->next() % 4 ? "" : " ") + ": " + type +
                         "; boundary=\"" + boundary + "\"" + more + "; name" +
                         (cursor->next() % 2 ? "*=''" : "=") + text(cursor) + "\n";
    if (cursor->next() % 4 == 0) {
        header += STRAY_LINES[cursor->next() % (sizeof STRAY_LINES / sizeof STRAY_LINES[0])];
    }
    if (cursor->next() % 2) {
        header += "Content-Disposition: attachment;\n\tfilename*" +
                  std::to_string(cursor->next() % 3) + "=\"" + text(cursor) + "\"\n";
    }
    header += "Content-Transfer-Encoding: " + encoding + "\n\n";
    std::string body;
    if (depth < 4 && type.compare(0, 10, "multipart/") == 0) {
        for (unsigned n = cursor->next() % 4; n > 0; --n) {
            body += "--" + (cursor->next() % 4 ? boundary : other) +
                    DELIMITER_ENDS[cursor->next() %
                                   (sizeof DELIMITER_ENDS / sizeof DELIMITER_ENDS[0])] +
                    "\n" + entity(cursor, depth + 1);
        }
        if (cursor->next() % 4) {
            body += "--" + boundary + "--\n";
        }
    } else if (depth < 4 && type == "message/rfc822") {
        body = entity(cursor, depth + 1);
    } else {
        std::string plain = text(cursor) + "\n" + text(cursor);
        // A body under two encodings is written in either.
        bool both = encoding.find('\n') != std::string::npos;
        bool qp = encoding == "quoted-printable" || (both && cursor->next() % 2);
        body = qp                             ? quotedPrintable(plain, cursor)
               : encoding == "base64" || both ? base64Lines(plain, cursor)
                                              : plain + "\n";
    }
    return header + body;
}

bool isBase64Char(char c) {
    return base64Value(static_cast<unsigned char>(c)) >= 0;
}

void passReady(std::string* out) {
    const char* bytes;
    std::size_t count = mimeReady(&defuser, &bytes);
    out->append(bytes, count);
    mimeRelease(&defuser, count);
}

void take(const std::string& bytes, bool continues, std::string* out) {
    int tries = 0;
    while (!mimeTakeLine(&defuser, bytes.data(), bytes.size(), continues)) {
        // What did not fit must fit once everything held is passed on.
        if (++tries > 1) {
            std::abort();
        }
        passReady(out);
    }
    passReady(out);
}

// Whole lines that begin with no ".", given at once as the session gives a
// block of them: read where they stand until one must wait, which is taken
// alone after the held ones.
void passRun(std::string run, std::string* out) {
    for (std::size_t at = 0; at < run.size();) {
        std::size_t taken;
        std::size_t through = mimePassThrough(&defuser, &run[at], run.size() - at, &taken);
        out->append(run, at, through);
        at += taken;
        if (taken == through && at < run.size()) {
            std::size_t end = run.find('\n', at) + 1;
            take(run.substr(at, end - at), false, out);
            at = end;
        }
        passReady(out);
    }
}

// The lines, as the server sends them (stuffed, each with its own line end,
// the last perhaps without), relayed as the session relays them: a run of
// whole ones passed through where they stand, several at once or one, or
// each line taken whole or in two pieces cut where the cursor says.
std::string relay(const std::vector<std::string>& lines, Cursor* cursor) {
    startMessageDefuser(&defuser);
    std::string out;
    for (std::size_t next = 0; next < lines.size();) {
        std::string run;
        std::size_t most = cursor->next() % 16;
        std::size_t runEnd = next;
        while (runEnd < lines.size() && runEnd - next < most && lines[runEnd].back() == '\n' &&
               lines[runEnd][0] != '.') {
            run += lines[runEnd++];
        }
        if (runEnd - next > 1) {
            passRun(run, &out);
            next = runEnd;
            continue;
        }
        std::string bytes = lines[next++];
        bool whole = bytes.back() == '\n';
        if (whole && bytes[0] != '.' && cursor->next() % 2) {
            std::size_t taken;
            std::size_t through = mimePassThrough(&defuser, &bytes[0], bytes.size(), &taken);
            out += bytes.substr(0, through);
            if (taken == bytes.size()) {
                passReady(&out);
                continue;
            }
        }
        std::size_t cut = bytes.size() > 1 && cursor->next() % 4 == 0
                              ? 1 + cursor->next() % (bytes.size() - 1)
                              : bytes.size();
        take(bytes.substr(0, cut), false, &out);
        if (cut < bytes.size()) {
            take(bytes.substr(cut), true, &out);
        }
    }
    mimeFinish(&defuser);
    passReady(&out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    Cursor cursor = {data + 1, size - 1, 0};
    std::string message;
    if (data[0] % 2) {
        message.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        message = "From: x\nSubject: y\n" + entity(&cursor, 0);
    }
    // As the server sends it: every byte as stored, a line that begins with
    // "." stuffed.
    std::vector<std::string> lines;
    std::string wire;
    for (std::size_t at = 0; at < message.size();) {
        std::size_t lf = message.find('\n', at);
        std::size_t end = lf == std::string::npos ? message.size() : lf + 1;
        std::string line = message.substr(at, end - at);
        lines.push_back(line[0] == '.' ? "." + line : line);
        wire += lines.back();
        at = end;
    }
    std::string out = relay(lines, &cursor);
    if (out.size() != wire.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        char was = wire[i];
        char now = out[i];
        if (was == now) {
            continue;
        }
        bool defusing =
            now == '_' || now == '5' || now == 'F' || (isBase64Char(was) && isBase64Char(now));
        // What breaks a header line, field, parameter or delimiter that the
        // reading does not read exactly; and the blanks where an element
        // renamed to <style> had a longer name.
        bool breaking = now == 'X' || now == 'x' || now == '-' || now == ':' || now == ' ';
        // A line's own CR stays; a bare one in a header line is broken.
        bool bareCr = was == '\r' && (i + 1 == wire.size() || wire[i + 1] != '\n');
        // A stuffing dot is no part of the message and stays.
        bool stuffing = was == '.' && (i == 0 || wire[i - 1] == '\n');
        if (!(defusing || breaking) || (was == '\r' && !bareCr) || was == '\n' || stuffing) {
            std::abort();
        }
    }
    return 0;
}
