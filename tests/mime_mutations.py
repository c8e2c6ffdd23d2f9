"""Random changes of MIME grammar on real-looking mail, for the differential
fuzzer: each keeps the message one that some mail parser still reads, and
moves it towards where parsers read MIME differently (a field or parameter
given twice, folded, blank lines, letter case, quotes, comments, RFC 2047
words and RFC 2231 pieces, charset labels from the WHATWG, IANA and glibc
tables, nesting, bounds stretched, odd line ends, delimiter-like lines).
A message is a list of lines in latin-1 text, without their CR LF."""

import base64
import email
import email.policy
import glob
import os
import quopri
import random
import re

HERE = os.path.dirname(os.path.abspath(__file__))
COMPOSED_DIR = os.path.join(HERE, "composed")

CONTENT_FIELD = re.compile(r"(?i)content-(type|disposition|transfer-encoding)[ \t]*:")
NAME_PARAMETER = re.compile(r'(?i)(;\s*)((?:file)?name)(\*[0-9]*\*?)?\s*=\s*("(?:[^"\\]|\\.)*"|[^;\s]*)')
BOUNDARY_PARAMETER = re.compile(r'(?i)boundary\s*=\s*("(?:[^"\\]|\\.)*"|[^;\s]*)')
CHARSET_PARAMETER = re.compile(r'(?i)charset\s*=\s*("[^"]*"|[^;\s]*)')

# Labels that name a charset somewhere (the WHATWG Encoding Standard, the
# IANA registry, glibc's iconv), spelled as those tables and sloppy mailers
# spell them, each with the codec Python writes the text in.
CHARSET_LABELS = [
    ("utf-16le", "utf-16-le"), ("UTF-16", "utf-16"), ("utf-16be", "utf-16-be"),
    ("utf16", "utf-16"), ("UTF16LE", "utf-16-le"), ("utf_16le", "utf-16-le"),
    ("utf.16le", "utf-16-le"), ("UTF 16LE", "utf-16-le"), ("ucs-2", "utf-16-le"),
    ("UCS-2LE", "utf-16-le"), ("iso-10646-ucs-2", "utf-16-be"), ("csUnicode", "utf-16-le"),
    ("unicodefffe", "utf-16-be"), ("unicodefeff", "utf-16-le"), ("UNICODELITTLE", "utf-16-le"),
    ("unicode-1-1", "utf-16-be"), ("utf-32", "utf-32"), ("UTF-32LE", "utf-32-le"),
    ("ucs-4", "utf-32-be"), ("utf-7", "utf-7"), ("UTF7", "utf-7"), ("csUTF7", "utf-7"),
    ("unicode-1-1-utf-7", "utf-7"), ("x-unicode20utf7", "utf-7"), ("cp037", "cp037"),
    ("IBM037", "cp037"), ("ebcdic-cp-us", "cp037"), ("EBCDIC-US", "cp037"), ("cp500", "cp500"),
    ("IBM1047", "cp1140"), ("iso-2022-jp", "iso2022_jp"), ("csISO2022JP", "iso2022_jp"),
    ("hz-gb-2312", "hz"), ("HZ", "hz"), ("shift_jis", "shift_jis"), ("x-sjis", "shift_jis"),
    ("windows-1252", "cp1252"), ("latin1", "latin-1"), ("iso_8859-1:1987", "latin-1"),
    ("l1", "latin-1"), ("koi8-r", "koi8-r"), ("utf8", "utf-8"), ("UTF-8", "utf-8"),
    ("unicode-1-1-utf-8", "utf-8"), ("x-user-defined", "latin-1"), ("us-ascii", "latin-1"),
    ("ISO-10646/UTF8/", "utf-8"), ("UTF-16//", "utf-16"), ("utf-1\t6le", "utf-16-le"),
]

# Charset labels of RFC 2047 words and RFC 2231 values: right, odd and wrong.
WORD_CHARSETS = ["utf-8", "UTF-8", "utf8", "utf 8", "", "iso-8859-1", "us-ascii", "utf-8*en",
                 "x-unknown", "utf-16le", "utf-7"]

# Transfer encoding names as parsers might still take them.
ENCODING_SPELLINGS = {
    "base64": ["Base64", "BASE64", " base64 ", "base64 (x)", '"base64"', "base-64", "x-base64",
               "base64; x=y", "(c)base64", "ba\r\n se64", "=?us-ascii?Q?base64?="],
    "quoted-printable": ["Quoted-Printable", "quoted-printable (x)", '"quoted-printable"',
                         "quoted_printable", "qprint", "x-quoted-printable",
                         "quoted-\r\n printable", "q-p"],
}

NEUTRAL_VALUES = {
    "content-type": ["text/plain", "text/plain; charset=us-ascii", "application/octet-stream",
                     "multipart/mixed; boundary=zz", "text/html; charset=utf-16le"],
    "content-disposition": ["inline", 'attachment; filename="readme.txt"', "inline; name=x.txt"],
    "content-transfer-encoding": ["7bit", "8bit", "binary", "base64", "quoted-printable"],
}

# Past the relay's bounds: a field of 32 KB, 32 multiparts nested.
LONG_FIELD = 33 * 1024
DEEP_NESTING = 34


def composed(kind):
    """The composed messages of a kind ("armed" or "benign"), by file name."""
    found = {}
    for path in sorted(glob.glob(os.path.join(COMPOSED_DIR, "*-%s*.eml" % kind))):
        with open(path, "rb") as source:
            found[os.path.basename(path)[:-4]] = source.read()
    return found


def lines_of(message):
    return message.decode("latin-1").split("\r\n")[:-1]


def message_of(lines):
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")


def boundaries(lines):
    found = []
    for line in lines:
        for match in BOUNDARY_PARAMETER.finditer(line):
            value = match.group(1).strip('"')
            if value and value not in found:
                found.append(value)
    return found


def header_sections(lines):
    """The header sections as (first line, line after the last field)."""
    delimiters = {"--" + b for b in boundaries(lines)}
    starts = [0] + [i + 1 for i, line in enumerate(lines) if line.rstrip() in delimiters]
    sections = []
    for start in starts:
        end = start
        while end < len(lines) and lines[end] != "":
            end += 1
        sections.append((start, end))
    return sections


def fields(lines, section):
    """The fields of a header section as (first line, line after it)."""
    start, end = section
    found = []
    for i in range(start, end):
        if lines[i][:1] not in (" ", "\t") or not found:
            found.append([i, i + 1])
        else:
            found[-1][1] = i + 1
    return [tuple(f) for f in found]


def content_fields(lines, name=None):
    """Every Content-Type, -Disposition or -Transfer-Encoding field, or those named name."""
    found = []
    for section in header_sections(lines):
        for first, after in fields(lines, section):
            match = CONTENT_FIELD.match(lines[first])
            if match and (name is None or match.group(1).lower() == name):
                found.append((first, after))
    return found


def field_text(lines, field):
    return "\r\n".join(lines[field[0]:field[1]])


def put_field(lines, field, text):
    lines[field[0]:field[1]] = text.split("\r\n")


def name_fields(lines):
    return [f for f in content_fields(lines) if NAME_PARAMETER.search(field_text(lines, f))]


def pick_name(rng, lines):
    """A name or filename parameter at random: (its field, the field's text,
    the parameter's match), or None where there is none."""
    candidates = name_fields(lines)
    if not candidates:
        return None
    field = rng.choice(candidates)
    text = field_text(lines, field)
    return field, text, rng.choice(list(NAME_PARAMETER.finditer(text)))


def duplicate_field(rng, lines):
    """A Content-* field given again, with a harmless value, before or after it."""
    candidates = content_fields(lines)
    if not candidates:
        return False
    field = rng.choice(candidates)
    name = CONTENT_FIELD.match(lines[field[0]]).group(0)[:-1].strip()
    value = rng.choice(NEUTRAL_VALUES["content-" + CONTENT_FIELD.match(lines[field[0]])
                                      .group(1).lower()])
    at = field[0] if rng.random() < 0.5 else field[1]
    lines.insert(at, "%s: %s" % (name, value))
    return True


def duplicate_parameter(rng, lines):
    """A name, filename, charset or boundary parameter given again, first or last."""
    candidates = content_fields(lines, "type") + content_fields(lines, "disposition")
    if not candidates:
        return False
    field = rng.choice(candidates)
    text = field_text(lines, field)
    extra = rng.choice(['name="readme.txt"', "filename=notes.txt", "charset=us-ascii",
                        'boundary="other"', "filename*=utf-8''a.txt", "name*0=x; name*1=.txt"])
    if rng.random() < 0.5:
        text += "; " + extra
    else:
        colon = text.index(":")
        semicolon = text.find(";", colon)
        at = semicolon if semicolon >= 0 else len(text)
        text = text[:at] + "; " + extra + text[at:]
    put_field(lines, field, text)
    return True


def fold(rng, lines):
    """A Content-* field folded at a blank, a ";", an "=", inside a word or before its colon."""
    candidates = content_fields(lines)
    if not candidates:
        return False
    field = rng.choice(candidates)
    text = field_text(lines, field)
    places = [i for i, c in enumerate(text) if c in " ;=:\"./"] + [rng.randrange(1, len(text))]
    at = rng.choice(places)
    if text[at - 1:at + 1].find("\r") >= 0 or text[at:at + 1] == "\n":
        return False
    text = text[:at] + "\r\n" + rng.choice([" ", "\t", "  ", " \t"]) + text[at:].lstrip(" ")
    put_field(lines, field, text)
    return True


def blank_line(rng, lines):
    """A line of blanks only, or an empty one, between two fields of a header."""
    sections = [s for s in header_sections(lines) if s[1] - s[0] > 1]
    if not sections:
        return False
    start, end = rng.choice(sections)
    lines.insert(rng.randrange(start + 1, end), rng.choice([" ", "\t", "   ", "", " \t "]))
    return True


def swapped(c):
    """c in the other letter case, where Latin-1 writes it so (the micro sign's
    capital is Greek, outside the bytes a message is made of)."""
    other = c.swapcase()
    return other if all(ord(o) < 256 for o in other) else c


def letter_case(rng, lines):
    """Letters of a Content-* field, or of a delimiter line, in other case."""
    candidates = content_fields(lines)
    delimiters = ["--" + b for b in boundaries(lines)]
    if rng.random() < 0.3 and delimiters:
        delimiter = rng.choice(delimiters)
        index = [i for i, line in enumerate(lines) if line.startswith(delimiter)]
        if index:
            i = rng.choice(index)
            lines[i] = "".join(swapped(c) if rng.random() < 0.5 else c for c in lines[i])
            return True
    if not candidates:
        return False
    field = rng.choice(candidates)
    text = field_text(lines, field)
    put_field(lines, field, "".join(swapped(c) if rng.random() < 0.3 else c for c in text))
    return True


def quote(rng, lines):
    """A name or boundary value quoted, unquoted, or with quoted pairs in it."""
    candidates = name_fields(lines) + content_fields(lines, "type")
    if not candidates:
        return False
    field = rng.choice(candidates)
    text = field_text(lines, field)
    matches = list(NAME_PARAMETER.finditer(text)) + list(BOUNDARY_PARAMETER.finditer(text))
    if not matches:
        return False
    match = rng.choice(matches)
    group = match.lastindex
    value = match.group(group)
    if value.startswith('"'):
        inner = value[1:-1]
        choice = rng.random()
        if choice < 0.4:
            value = inner
        else:
            value = '"' + "".join("\\" + c if c not in "\r\n" and rng.random() < 0.3 else c
                                  for c in inner) + '"'
    else:
        value = '"' + value + '"'
    put_field(lines, field, text[:match.start(group)] + value + text[match.end(group):])
    return True


def comment(rng, lines):
    """A comment in a Content-* field: after the colon, around "/", ";" or "="."""
    candidates = content_fields(lines)
    if not candidates:
        return False
    field = rng.choice(candidates)
    text = field_text(lines, field)
    places = [i + 1 for i, c in enumerate(text) if c in ":/;="] + [len(text)]
    at = rng.choice(places)
    words = rng.choice(["(x)", " (a comment) ", "(setup.exe)", "(\"q)", "(a(b)c)", "( ; name=x )"])
    put_field(lines, field, text[:at] + words + text[at:])
    return True


def word_of(rng, value):
    """value as one or more RFC 2047 words, in some charset label and encoding."""
    charset = rng.choice(WORD_CHARSETS)
    codec = {"utf-16le": "utf-16-le", "utf-7": "utf-7"}.get(charset, "utf-8")
    data = value.encode(codec, "replace")
    pieces = [data]
    if len(data) > 4 and rng.random() < 0.5:
        cut = rng.randrange(1, len(data))
        pieces = [data[:cut], data[cut:]]
    words = []
    for piece in pieces:
        if rng.random() < 0.5:
            text = "".join(chr(b) if chr(b).isalnum() else "=%02X" % b for b in piece)
            words.append("=?%s?%s?%s?=" % (charset, rng.choice("Qq"), text))
        else:
            encoded = base64.b64encode(piece).decode()
            if rng.random() < 0.2 and len(encoded) > 4:
                encoded = encoded[:4] + "\r\n " + encoded[4:]
            words.append("=?%s?%s?%s?=" % (charset, rng.choice("Bb"), encoded))
    return rng.choice([" ", "\r\n ", ""]).join(words)


def pieces_of(rng, name, value):
    """value as RFC 2231 pieces of parameter name, in some charset and order."""
    charset = rng.choice(WORD_CHARSETS[:6] + ["utf-16le"])
    codec = "utf-16-le" if charset == "utf-16le" else "utf-8"
    data = value.encode(codec, "replace")
    cuts = sorted(rng.sample(range(1, len(data)), min(len(data) - 1, rng.randrange(0, 4))))
    chunks = [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]
    written = []
    for number, chunk in enumerate(chunks):
        extended = number == 0 or rng.random() < 0.7
        text = "".join(chr(b) if chr(b).isalnum() else "%%%02X" % b for b in chunk) \
            if extended else chunk.decode("latin-1")
        if number == 0:
            text = "%s'%s'%s" % (charset, rng.choice(["", "en"]), text)
        if not extended and not text.isalnum():
            text = '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')
        star = "*" if extended else ""
        written.append("%s*%d%s=%s" % (name, number, star, text) if len(chunks) > 1 or
                       rng.random() < 0.5 else "%s*=%s" % (name, text))
    if rng.random() < 0.2:
        rng.shuffle(written)
    return rng.choice([";\r\n ", "; "]).join(written)


def name_value(match):
    """A name parameter's value as written, without its quotes."""
    value = match.group(4)
    return value[1:-1] if value.startswith('"') else value


def decoded_name(value):
    """What a plain, word or pieces value reads as, near enough to re-encode."""
    try:
        return str(email.header.make_header(email.header.decode_header(value)))
    except Exception:  # noqa: BLE001 - a value no decoder takes stays as it is
        return value


def encode_name(rng, lines):
    """A name or filename re-encoded as RFC 2047 words or RFC 2231 pieces."""
    picked = pick_name(rng, lines)
    if picked is None:
        return False
    field, text, match = picked
    if match.group(3):
        return False
    value = decoded_name(name_value(match))
    if not value:
        return False
    if rng.random() < 0.5:
        words = word_of(rng, value)
        written = '%s="%s"' % (match.group(2), words) if rng.random() < 0.7 else \
            "%s=%s" % (match.group(2), words)
    else:
        written = pieces_of(rng, match.group(2), value)
    put_field(lines, field, text[:match.start(2)] + written + text[match.end():])
    return True


def transfer_encoding(rng, lines):
    """A base64 or quoted-printable encoding named in another spelling."""
    candidates = []
    for field in content_fields(lines, "transfer-encoding"):
        value = field_text(lines, field).split(":", 1)[1].strip().lower()
        if value in ENCODING_SPELLINGS:
            candidates.append((field, value))
    if not candidates:
        return False
    field, value = rng.choice(candidates)
    name = field_text(lines, field).split(":", 1)[0]
    put_field(lines, field, "%s: %s" % (name, rng.choice(ENCODING_SPELLINGS[value])))
    return True


def part_extent(lines, section):
    """The body of the entity whose header is section: up to the next delimiter."""
    delimiters = ["--" + b for b in boundaries(lines)]
    end = section[1] + 1
    while end < len(lines) and not any(lines[end].startswith(d) for d in delimiters):
        end += 1
    return section[1] + 1, end


def html_sections(lines):
    found = []
    for section in header_sections(lines):
        text = "\r\n".join(lines[section[0]:section[1]]).lower()
        if re.search(r"content-type\s*:\s*text/html", text):
            found.append(section)
    return found


def html_part(rng, lines):
    """A random HTML part: its header section, where its body ends, and its text."""
    sections = html_sections(lines)
    if not sections:
        return None
    section = rng.choice(sections)
    after = part_extent(lines, section)[1]
    part = email.message_from_bytes(message_of(lines[section[0]:after]),
                                    policy=email.policy.default)
    try:
        text = part.get_content()
    except Exception:  # noqa: BLE001 - a part no longer decodable keeps its text
        return None
    # A part that earlier changes made no longer text reads as bytes: it keeps them.
    return (section, after, text) if isinstance(text, str) else None


def charset_parameter(rng, label):
    """A charset parameter naming label: plain, quoted, in RFC 2231 pieces, or a word."""
    kind = rng.randrange(4)
    if kind == 0:
        return "charset=%s" % label
    if kind == 1:
        return 'charset="%s"' % label
    if kind == 2 and len(label) > 1:
        cut = rng.randrange(1, len(label))
        return 'charset*0="%s"; charset*1="%s"' % (label[:cut], label[cut:])
    return 'charset="=?us-ascii?Q?%s?="' % label


def quoted_printable(rng, data):
    """data in quoted-printable as a sloppy or crafty encoder writes it: soft
    line breaks anywhere, letters and "<" sometimes escaped."""
    width = rng.choice([76, 40, 12, 5])
    out, line = [], ""
    for byte in data:
        c = chr(byte)
        if byte in (10, 13) or byte > 126 or c == "=" or (c.isalpha() and rng.random() < 0.05) \
                or (c == "<" and rng.random() < 0.3):
            piece = "=%02X" % byte
        else:
            piece = c
        if len(line) + len(piece) > width - 1:
            out.append(line + "=")
            line = ""
        line += piece
    return out + [line]


def base64_lines(rng, data):
    """data in base64 with odd line widths, and characters a decoder skips."""
    encoded = base64.b64encode(data).decode()
    width = rng.choice([76, 64, 7, 4])
    body = [encoded[i:i + width] for i in range(0, len(encoded), width)]
    if rng.random() < 0.3:
        body = [line[:2] + rng.choice([" ", "!", "*", "\t"]) + line[2:] for line in body]
    return body


def recharset(rng, lines):
    """An HTML part written again in a charset from the tables, its label in
    some form, in base64 or quoted-printable as an encoder might write it."""
    found = html_part(rng, lines)
    if found is None:
        return False
    section, after, html = found
    label, codec = rng.choice(CHARSET_LABELS)
    data = html.encode(codec, "replace")
    header = []
    for f in fields(lines, section):
        match = CONTENT_FIELD.match(lines[f[0]])
        if match and match.group(1).lower() in ("type", "transfer-encoding"):
            continue
        header.extend(lines[f[0]:f[1]])
    header.append("Content-Type: text/html; %s" % charset_parameter(rng, label))
    if rng.random() < 0.5:
        header.append("Content-Transfer-Encoding: base64")
        body = base64_lines(rng, data)
    else:
        header.append("Content-Transfer-Encoding: quoted-printable")
        body = quoted_printable(rng, data)
    lines[section[0]:after] = header + [""] + body
    return True


def encode_value(rng, lines):
    """A Content-Type or Content-Transfer-Encoding value written as an RFC 2047 word."""
    candidates = content_fields(lines, "type") + content_fields(lines, "transfer-encoding")
    if not candidates:
        return False
    field = rng.choice(candidates)
    text = field_text(lines, field)
    name, value = text.split(":", 1)
    head, _, rest = value.strip().partition(";")
    word = "=?%s?Q?%s?=" % (rng.choice(["us-ascii", "utf-8", "utf 8"]),
                           "".join(c if c.isalnum() else "=%02X" % ord(c) for c in head))
    put_field(lines, field, "%s: %s%s" % (name, word, ";" + rest if rest else ""))
    return True


def one_byte_lines(rng, lines):
    """Lines of one byte in a header, stacked: some parsers end the header at each."""
    sections = [s for s in header_sections(lines) if s[1] - s[0] > 1]
    if not sections:
        return False
    start, end = rng.choice(sections)
    for _ in range(rng.randint(1, 6)):
        lines.insert(rng.randrange(start + 1, end), rng.choice(["x", " ", "\t", ":", "\x00"]))
    return True


def nest(rng, lines):
    """The message's body put inside a multipart or a message/rfc822 part."""
    top = header_sections(lines)[0]
    inner_fields = []
    outer_fields = []
    for f in fields(lines, top):
        target = inner_fields if CONTENT_FIELD.match(lines[f[0]]) else outer_fields
        target.extend(lines[f[0]:f[1]])
    body = lines[top[1] + 1:]
    boundary = "nest%d" % rng.randrange(1000)
    if rng.random() < 0.5:
        inner = inner_fields + [""] + body
    else:
        inner = ["Content-Type: message/rfc822", ""] + outer_fields + inner_fields + [""] + body
    lines[:] = (outer_fields + ["Content-Type: multipart/mixed; boundary=%s" % boundary, "",
                                "--" + boundary] + inner + ["--%s--" % boundary])
    return True


def deep_nest(rng, lines):
    """The message's body inside more multiparts than the relay follows."""
    top = header_sections(lines)[0]
    outer = [line for f in fields(lines, top) for line in lines[f[0]:f[1]]
             if not CONTENT_FIELD.match(lines[f[0]])]
    inner = [line for f in fields(lines, top) for line in lines[f[0]:f[1]]
             if CONTENT_FIELD.match(lines[f[0]])]
    body = inner + [""] + lines[top[1] + 1:]
    for level in range(DEEP_NESTING + rng.randrange(3)):
        boundary = "d%d" % level
        body = (["Content-Type: multipart/mixed; boundary=%s" % boundary, "", "--" + boundary]
                + body + ["--%s--" % boundary])
    lines[:] = outer + body
    return True


def stretch(rng, lines):
    """A Content-* field made longer than the relay reads, before its names."""
    candidates = content_fields(lines, "type") + content_fields(lines, "disposition")
    if not candidates:
        return False
    field = rng.choice(candidates)
    text = field_text(lines, field)
    colon = text.index(":")
    semicolon = text.find(";", colon)
    at = semicolon if semicolon >= 0 else len(text)
    pad = rng.choice(["; x-pad=%s" % ("A" * 70 + "\r\n ") * (LONG_FIELD // 72),
                      "(%s)" % ("c" * 76 + "\r\n ") * (LONG_FIELD // 78)])
    put_field(lines, field, text[:at] + pad + text[at:])
    return True


def many_pieces(rng, lines):
    """A name in more RFC 2231 pieces than the relay reads."""
    picked = pick_name(rng, lines)
    if picked is None:
        return False
    field, text, match = picked
    value = decoded_name(name_value(match))
    count = 260 + rng.randrange(10)
    last = "".join(chr(b) if chr(b).isalnum() else "%%%02X" % b for b in value.encode()[-12:])
    pieces = ["%s*0*=utf-8''a" % match.group(2)]
    pieces += ["%s*%d=a" % (match.group(2), n) for n in range(1, count - 1)]
    pieces.append("%s*%d*=%s" % (match.group(2), count - 1, last))
    put_field(lines, field, text[:match.start(2)] + ";\r\n ".join(pieces) + text[match.end():])
    return True


def line_end(rng, lines):
    """A bare CR, a NUL or a control character in a header section (a bare LF
    ends a line on its way through POP3 anyway)."""
    sections = header_sections(lines)
    start, end = rng.choice(sections)
    if end <= start:
        return False
    i = rng.randrange(start, end)
    line = lines[i]
    at = rng.randrange(0, len(line) + 1)
    lines[i] = line[:at] + rng.choice(["\r", "\x00", "\r\r", " \r", "\x0b", "\x0c"]) + line[at:]
    return True


def delimiter_like(rng, lines):
    """A line like a delimiter that not every parser takes, before a part."""
    found = boundaries(lines)
    if not found:
        return False
    boundary = rng.choice(found)
    index = [i for i, line in enumerate(lines) if line == "--" + boundary]
    if not index:
        return False
    i = rng.choice(index)
    variants = ["--" + boundary.upper(), "--" + boundary.lower(), "--" + boundary + " x",
                "--" + boundary + "x", " --" + boundary, "--" + boundary[:-1],
                "--" + boundary + "\t", "--" + boundary + "--x", "-- " + boundary]
    variant = rng.choice(variants)
    if rng.random() < 0.5:
        lines[i] = variant
    else:
        lines.insert(i, variant)
        lines.insert(i + 1, "Content-Type: text/plain")
        lines.insert(i + 2, "")
    return True


def odd_boundary(rng, lines):
    """A multipart's boundary made empty, quoted with pairs, or an RFC 2047 word."""
    fields_found = [f for f in content_fields(lines, "type")
                    if BOUNDARY_PARAMETER.search(field_text(lines, f))]
    if not fields_found:
        return False
    field = rng.choice(fields_found)
    text = field_text(lines, field)
    match = BOUNDARY_PARAMETER.search(text)
    old = match.group(1).strip('"')
    kind = rng.randrange(3)
    if kind == 0:
        new, written = "", '""'
    elif kind == 1:
        new, written = old, '"%s"' % "".join(c if c in "\r\n" else "\\" + c for c in old)
    else:
        new = old
        written = '"=?us-ascii?Q?%s?="' % old
    put_field(lines, field, text[:match.start(1)] + written + text[match.end(1):])
    for i, line in enumerate(lines):
        if line.startswith("--" + old) and i > field[0]:
            lines[i] = "--" + new + line[2 + len(old):]
    return True


MUTATIONS = [duplicate_field, duplicate_parameter, fold, blank_line, letter_case, quote, comment,
             encode_name, transfer_encoding, recharset, nest, deep_nest, stretch, many_pieces,
             line_end, delimiter_like, odd_boundary, encode_value, one_byte_lines]
# Rare ones make messages large or slow to read: drawn less often.
WEIGHTS = [4, 4, 4, 3, 3, 3, 3, 5, 3, 4, 2, 1, 1, 1, 3, 3, 2, 2, 2]
# Changes per message: one trick alone, or a few stacked.
MOST_CHANGES = 3
# A change that does not apply is tried again as another, this many times.
TRIES = 10


def fuzzed(seed, seeds):
    """The message that seed makes of one of seeds, and the changes made to it."""
    rng = random.Random(seed)
    lines = lines_of(rng.choice(seeds))
    made = []
    for _ in range(rng.randint(1, MOST_CHANGES)):
        for _ in range(TRIES):
            mutation = rng.choices(MUTATIONS, WEIGHTS)[0]
            if mutation(rng, lines):
                made.append(mutation.__name__)
                break
    return message_of(lines), made
