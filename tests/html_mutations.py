"""Random changes of HTML and CSS that an engine still reads as markup, on
constructs that make it fetch or run something (the browser tables'), for
the browser fuzzer: letter case, blanks and line ends, slashes, quotes,
character references and CSS escapes with every ending, CSS comments and
url() forms, comments of every kind, element text ended in odd ways,
foreign content, duplicate attributes, names and values past the relay's
bounds, NULs, and characters whose bytes hold ASCII in multi-byte charsets.
Each construct is then written in a charset and a transfer encoding.

A construct is text in which URL stands for the path it fetches and SCRIPT
for the script it runs; filled in, it asks for f<n> or s<n> beside its
page, so that every request names the construct that made it."""

import base64
import binascii
import random
import re

from test_browsers import CHARSET_VECTORS, CODECS, GENERATED, VECTORS

URL = "\x01"
SCRIPT = "\x02"
PLACEHOLDERS = URL + SCRIPT

# The tables' script, and their paths: "x" and "y" where a URL is read
# ("x#a", "url(x)", "src=y"), never a name or a value that merely is one.
TABLE_SCRIPT = "fetch('js')"
TABLE_URL = re.compile(r"(?<![A-Za-z0-9_\-.:'\\])(?<!attributeName=)[xy](?![A-Za-z0-9_\-:=])"
                       r"|(?<=')x(?=')")


def template(html):
    """A table's construct with its paths and script as placeholders."""
    return TABLE_URL.sub(URL, html.replace(TABLE_SCRIPT, SCRIPT))


def seeds():
    """Every construct of the browser tables, each (name, template, charset)."""
    found = [(name, template(html), "utf-8") for name, html in VECTORS + GENERATED]
    for charset, name, html in CHARSET_VECTORS:
        if isinstance(html, str):
            found.append((charset + " " + name, template(html), charset))
    return found


def filled(html, number):
    """The construct with its placeholders filled in for construct number."""
    return html.replace(URL, "f%d" % number).replace(SCRIPT, "fetch('s%d')" % number)


# Where markup is read in a construct.
STYLE_TEXT = re.compile(r"(?is)<style[^>]*>(.*?)(?=</style)")
# A name is matched from its first character only, so that a very long one
# is read once rather than from each of its characters.
ATTRIBUTE = re.compile(r"(?<![^\s\"'<>/=\x00])([^\s\"'<>/=\x00]++)([\t\n\f\r ]*=[\t\n\f\r ]*)"
                       r"(\"[^\"]*\"|'[^']*'|[^\t\n\f\r >\"']+)")


def tag_spans(html):
    """(start, end) of every start and end tag, its quoted values followed."""
    spans = []
    at = 0
    while True:
        at = html.find("<", at)
        if at < 0 or at + 1 >= len(html):
            return spans
        following = html[at + 1]
        if not (following.isalpha() or following == "/"):
            at += 1
            continue
        end, quote = at + 1, None
        while end < len(html):
            c = html[end]
            if quote:
                quote = None if c == quote else quote
            elif c in "\"'" and html[end - 1] in "= \t\n":
                quote = c
            elif c == ">":
                break
            end += 1
        spans.append((at, min(end + 1, len(html))))
        at = end


def attribute_values(html):
    """(start, end) of every attribute value inside tags, quotes excluded."""
    values = []
    for start, end in tag_spans(html):
        for match in ATTRIBUTE.finditer(html, start, end):
            value_start, value_end = match.span(3)
            if match.group(3)[0] in "\"'":
                value_start, value_end = value_start + 1, value_end - 1
            values.append((value_start, value_end, match.group(1).lower()))
    return values


def css_spans(html):
    """(start, end, in an attribute) of every style sheet and style attribute's value."""
    spans = [(m.start(1), m.end(1), False) for m in STYLE_TEXT.finditer(html)]
    spans += [(start, end, True) for start, end, name in attribute_values(html)
              if name == "style"]
    return spans


def positions(html, spans, test=lambda c: True):
    """Every index inside spans whose character passes test."""
    return [i for span in spans for i in range(span[0], span[1])
            if html[i] not in PLACEHOLDERS and test(html[i])]


def replace_at(html, index, text, length=1):
    return html[:index] + text + html[index + length:]


def pick(rng, found):
    return rng.choice(found) if found else None


def pick_attribute(rng, html):
    """One attribute of a tag, as an ATTRIBUTE match, or None."""
    found = []
    for start, end in tag_spans(html):
        found += list(ATTRIBUTE.finditer(html, start, end))
    return pick(rng, found)


def letter_case(rng, html):
    """Letters of tag, attribute and CSS names in the other case."""
    spans = tag_spans(html) + css_spans(html)
    letters = positions(html, spans, str.isalpha)
    if not letters:
        return None
    for index in rng.sample(letters, rng.randint(1, min(8, len(letters)))):
        html = replace_at(html, index, html[index].swapcase())
    return html


BLANKS = ["\t", "\n", "\r", "\f", "\r\n", "\n\n", " \t ", "/", " /"]


def blank(rng, html):
    """A blank in a tag, or between CSS tokens, written as another the tokenizer skips."""
    inside = tag_spans(html)
    values = [(start, end) for start, end, _ in attribute_values(html)]
    blanks = [i for i in positions(html, inside, lambda c: c == " ")
              if not any(start <= i < end for start, end in values)]
    index = pick(rng, blanks)
    if index is not None:
        return replace_at(html, index, rng.choice(BLANKS))
    css = positions(html, css_spans(html), lambda c: c in ":;(,{")
    index = pick(rng, css)
    if index is None:
        return None
    return replace_at(html, index + 1, rng.choice(["\t", "\n", "\r\n", "\f", " "]), 0)


def requote(rng, html):
    """An attribute value in another of its three quotings."""
    match = pick_attribute(rng, html)
    if match is None:
        return None
    value = match.group(3)
    if value[0] in "\"'":
        value = value[1:-1]
    quote = rng.choice(["\"", "'", ""] if not re.search(r"[\s>\"']", value) else ["\"", "'"])
    if quote and quote in value:
        return None
    start, end = match.span(3)
    return html[:start] + quote + value + quote + html[end:]


# Named references an engine decodes in an attribute value.
NAMED = {":": ["&colon;"], "(": ["&lpar;"], ")": ["&rpar;"], "\\": ["&bsol;"],
         "/": ["&sol;"], ".": ["&period;"], "'": ["&apos;"], "=": ["&equals;"],
         "#": ["&num;"], "\t": ["&Tab;"], "\n": ["&NewLine;"], "&": ["&amp;", "&amp"],
         "\"": ["&quot;", "&quot"], "<": ["&lt;", "&lt"], ">": ["&gt;", "&gt"]}


def reference_for(rng, c, following):
    """c as a character reference, with or without its ";" where the next
    character lets the reference end there."""
    forms = ["&#%d;" % ord(c), "&#x%x;" % ord(c), "&#X%X;" % ord(c), "&#x0000%x;" % ord(c),
             "&#000%d;" % ord(c)]
    if not following.isdigit():
        forms.append("&#%d" % ord(c))
        if following.lower() not in "abcdef" or following == "":
            forms.append("&#x%x" % ord(c))
    return rng.choice(forms + NAMED.get(c, []))


def character_reference(rng, html):
    """A character of an attribute value (or, seldom, of text) written as a reference."""
    spans = [(start, end) for start, end, _ in attribute_values(html)]
    if not spans or rng.random() < 0.1:
        spans = [(0, len(html))]
    index = pick(rng, positions(html, spans, lambda c: c not in "&"))
    if index is None:
        return None
    following = html[index + 1:index + 2]
    return replace_at(html, index, reference_for(rng, html[index], following))


SCRIPT_SCHEME = re.compile(r"(?i)javascript:")


def scheme_blanks(rng, html):
    """Tabs and line ends inside a script scheme, which a URL parser drops."""
    match = SCRIPT_SCHEME.search(html)
    if match is None:
        return None
    index = rng.randint(match.start() + 1, match.end() - 1)
    return replace_at(html, index,
                      rng.choice(["\t", "\n", "\r", "&Tab;", "&NewLine;", "&#9;", "&#x0A"]), 0)


ESCAPE_ENDINGS = [" ", "\t", "\n", "\r\n", "\r", "\f"]
# In a style attribute the references are decoded before the CSS is read.
ATTRIBUTE_ENDINGS = ["&#32;", "&#9;", "&#10;", "&#13;&#10;", "&Tab;", "&NewLine;", "&#x20"]


def css_escape(rng, html):
    """A character of CSS written as an escape, ended every way CSS allows."""
    spans = css_spans(html)
    candidates = []
    for start, end, in_attribute in spans:
        candidates += [(i, in_attribute) for i in range(start, end)
                       if html[i].isalnum() or html[i] in "-@("]
    if not candidates:
        return None
    index, in_attribute = rng.choice(candidates)
    c = html[index]
    following = html[index + 1:index + 2]
    if c.lower() not in "0123456789abcdef" and rng.random() < 0.3:
        return replace_at(html, index, "\\" + c)
    digits = rng.choice(["%x", "%X", "%02x", "%04x", "%06x", "%06X"]) % ord(c)
    endings = ESCAPE_ENDINGS + (ATTRIBUTE_ENDINGS if in_attribute else [])
    ending = rng.choice(endings)
    if following and following.lower() not in "0123456789abcdef \t\n\r\f" and rng.random() < 0.4:
        ending = ""
    return replace_at(html, index, "\\" + digits + ending)


def css_comment(rng, html):
    """A CSS comment between characters of CSS."""
    index = pick(rng, positions(html, css_spans(html)))
    if index is None:
        return None
    return replace_at(html, index, rng.choice(["/**/", "/* x */", "/*/**/", "/*\n*/"]), 0)


URL_CALL = re.compile(r"(?i)url\(\s*(['\"]?)" + URL + r"\1\s*\)")
URL_FORMS = ["url(%s)", "url('%s')", "url(\"%s\")", "url( %s )", "URL(%s)",
             "image-set(url(%s) 1x)", "image-set('%s' 1x)", "-webkit-image-set('%s' 1x)",
             "image-set(\"%s\" type(\"image/png\"))", "url('\\\r\n%s')", "url(\"\\\n%s\")",
             "url('%s'/**/)"]


def url_form(rng, html):
    """url() with or without quotes, inside image-set(), or split by a string's line end."""
    found = list(URL_CALL.finditer(html))
    match = pick(rng, found)
    if match is None:
        return None
    return html[:match.start()] + rng.choice(URL_FORMS) % URL + html[match.end():]


def css_string_break(rng, html):
    """A backslash and a line end inside a CSS string, which the string drops."""
    inside = [i for start, end, _ in css_spans(html)
              for m in re.finditer(r"'[^']*'|\"[^\"]*\"", html[start:end])
              for i in range(start + m.start() + 1, start + m.end())]
    index = pick(rng, inside)
    if index is None:
        return None
    return replace_at(html, index, rng.choice(["\\\n", "\\\r\n", "\\\r", "\\\f"]), 0)


# Markup before a construct that a reader may take to go on past where an
# engine's tokenizer ends it.
BEFORE = [
    "<!---->", "<!-->", "<!--->", "<!-- --!>", "<!-- -- -->", "<!--<!-- -->", "<!--x--!>",
    "<!-- <!-->", "<?x>", "<?x y='>'>", "<!x>", "</x y='>'>", "</>", "<!DOCTYPE x>",
    "<![CDATA[x]]>", "<![if !IE]>", "<!--[if !mso]><!-->", "<!--[if gte mso 9]><![endif]-->",
    "<style>p{}</style >", "<style>p{}</style\t/>", "<style>p{}</STYLE x=y>",
    "<title>t</title\n>", "<title><!--</title>", "<textarea>t</textarea/>",
    "<xmp><p></xmp >", "<noembed>n</noembed\f>", "<noframes></noframes/>",
    "<script>/**/</script >", "<script><!--</script>", "<script><!--<script></script></script>",
    "<noscript></noscript>", "<template></template>", "<style><!--</style>",
    "<iframe><p></iframe >", "<a title='<style>'></a>", "<p class=\"</style>\">p</p>",
    "<svg><![CDATA[<style>]]></svg>", "<svg><style>/*</style></svg>*/",
    "<math><mi><style></style></mi></math>", "<table><caption>",
    "<style>p{content:'</style>", "<style>/*</style>", "<style>\\</style>",
    "<style>p{background:url(</style>", "<p style=\"content:'\">p</p>",
    "<p style='/*'>p</p>", "<p style=\"a:\\\">p</p>",
]
# Around a construct: elements whose content an engine still reads as markup.
AROUND = [
    ("<div>", "</div>"), ("<svg>", "</svg>"), ("<math>", "</math>"),
    ("<svg><foreignObject>", "</foreignObject></svg>"), ("<math><mtext>", "</mtext></math>"),
    ("<svg><desc>", "</desc></svg>"), ("<math><annotation-xml encoding=\"text/html\">",
                                        "</annotation-xml></math>"),
    ("<svg><![CDATA[ ]]>", "</svg>"), ("<svg><style>", "</style></svg>"),
    ("<template>", "</template>"), ("<noscript>", "</noscript>"),
    ("<!--[if !mso]><!-->", "<!--<![endif]-->"), ("<![if !IE]>", "<![endif]>"),
    ("<table><tr><td>", "</td></tr></table>"), ("<select><option>", "</option></select>"),
    ("<noscript><p title=\"</noscript>", "\">"), ("<p title=\"", "\">"),
]


def before(rng, html):
    """Comments, declarations or element text ended in odd ways, before the construct."""
    return rng.choice(BEFORE) + html


def around(rng, html):
    """The construct inside foreign content, a template, a comment an engine skips..."""
    start, end = rng.choice(AROUND)
    return start + html + end


# What a tag may hold between its attributes that is no attribute an
# engine acts on: a stray quote, backslash, "=" or "<", a value run on,
# and style values whose CSS is left open at the attribute's end.
TAG_JUNK = ["\\a", "\"", "'", "=", "<", "`", "/x", "a=b\"c", "a='b'c", "\\", "=x",
            "style=\"a:'\"", "style='/*'", "style=\"\\\"", "style=\\", "style=\"url(\""]


def tag_junk(rng, html):
    """Something that is no attribute between a tag's attributes."""
    inside = tag_spans(html)
    values = [(start, end) for start, end, _ in attribute_values(html)]
    blanks = [i for i in positions(html, inside, lambda c: c == " ")
              if not any(start <= i < end for start, end in values)]
    index = pick(rng, blanks)
    if index is None:
        return None
    return replace_at(html, index + 1, rng.choice(TAG_JUNK) + " ", 0)


def duplicate_attribute(rng, html):
    """An attribute given again before or after itself, with another value."""
    match = pick_attribute(rng, html)
    if match is None:
        return None
    # Never empty: a link to its own page that script follows reloads the
    # frame for ever.
    copy = " %s=%s " % (match.group(1), rng.choice(["a", "\"c\"", "'b'", match.group(3)]))
    at = match.start() if rng.random() < 0.5 else match.end()
    return html[:at] + copy + html[at:]


# Past the relay's bounds: element names of 10, attribute and CSS names of
# 48, lines held up to 64 KiB; and far more attributes than a tag needs.
LONG_SIZES = [9, 10, 11, 47, 48, 49, 100, 1000, 70000]
ATTRIBUTE_COUNTS = [31, 32, 33, 64, 255, 256, 257, 1100]


def long_thing(rng, html):
    """A name, a value or an attribute list past a bound, before what fetches."""
    spans = tag_spans(html)
    if not spans:
        return None
    start, end = rng.choice(spans)
    name_end = start + 1
    while name_end < end and html[name_end] not in " \t\n\f\r/>":
        name_end += 1
    size = rng.choice(LONG_SIZES)
    kind = rng.randrange(6)
    if kind == 0:
        extra = " a%s=1" % ("b" * size)
    elif kind == 1:
        extra = " class=\"%s\"" % ("c" * size)
    elif kind == 2:
        extra = "".join(" a%d" % i for i in range(rng.choice(ATTRIBUTE_COUNTS)))
    elif kind == 3:
        return "<%s>" % ("q" * size) + html
    elif kind == 4:
        css = css_spans(html)
        if not css:
            return None
        at = rng.choice(css)[0]
        return replace_at(html, at, "--%s:1;" % ("v" * size), 0)
    else:
        return "<p title=\"%s\">" % ("t" * size) + html
    return html[:name_end] + extra + html[name_end:]


def nul(rng, html):
    """A NUL inside a tag or CSS, which an engine reads as U+FFFD."""
    index = pick(rng, positions(html, tag_spans(html) + css_spans(html)))
    if index is None:
        return None
    return replace_at(html, index, "\x00", 0)


# Characters one of whose bytes is ASCII in some multi-byte charset
# ("\\" in Shift_JIS, Big5 and GBK; a letter in EUC-KR's extension).
MULTI_BYTE = ["ソ", "表", "許", "功", "乗", "갂", "똠", "ｱ", "€", "é"]


def multi_byte(rng, html):
    """A character that holds an ASCII byte in some charset, in CSS or a value."""
    spans = [(start, end) for start, end, _ in css_spans(html)]
    spans += [(start, end) for start, end, _ in attribute_values(html)]
    index = pick(rng, positions(html, spans))
    if index is None:
        return None
    return replace_at(html, index, rng.choice(MULTI_BYTE), 0)


MUTATIONS = [letter_case, blank, requote, character_reference, scheme_blanks, css_escape,
             css_comment, url_form, css_string_break, before, around, tag_junk,
             duplicate_attribute, long_thing, nul, multi_byte]
WEIGHTS = [4, 4, 3, 5, 2, 5, 3, 3, 2, 3, 3, 3, 2, 2, 2, 2]
# Changes made to one construct at most; a change that finds nothing to
# change is tried again this many times.
MOST_CHANGES = 4
TRIES = 10

# Charsets a part is labelled with, each with the codec Python writes it
# in: the ASCII-compatible ones, the multi-byte ones the relay decodes, and
# UTF-16, which it reads through; UTF-8 most often.
CHARSETS = [("utf-8", "utf-8")] * 6 + [
    ("windows-1252", "cp1252"), ("iso-8859-1", "latin-1"), ("shift_jis", "shift_jis"),
    ("big5", "big5"), ("gb18030", "gb18030"), ("gbk", "gbk"), ("euc-kr", "cp949"),
    ("iso-2022-jp", "iso2022_jp"), ("utf-16le", "utf-16-le"), ("utf-16be", "utf-16-be"),
    ("utf-16", "utf-16"), ("euc-jp", "euc_jp")]
TRANSFER_ENCODINGS = ["8bit", "quoted-printable", "base64", "x-uuencode"]
# The charset parameter as mail software writes it, RFC 2231 forms included.
CHARSET_PARAMETERS = ["charset=%s", "charset=\"%s\"", "CHARSET=%s", "charset*=''%s",
                      "charset*=utf-8'en'%s"]
# Bytes on one uuencoded line, as uuencode writes them.
UU_LINE = 45


def quoted_printable(rng, data):
    """data in quoted-printable as a stranger could write it: any byte as
    =XX of either case, soft line breaks anywhere, every line end encoded so
    that the bytes decode as they were."""
    out, line = [], ""
    width = rng.randint(4, 76)
    for byte in data:
        plain = 33 <= byte <= 126 and byte != ord("=") and rng.random() > 0.2
        piece = chr(byte) if plain else rng.choice(["=%02X", "=%02x"]) % byte
        if len(line) + len(piece) > width:
            out.append(line + "=")
            line = ""
        line += piece
    return "\n".join(out + [line]) + "\n"


def uuencoded(data):
    lines = [binascii.b2a_uu(data[i:i + UU_LINE]).decode("latin-1")
             for i in range(0, len(data), UU_LINE)]
    return "begin 644 page.html\n" + "".join(lines) + "`\nend\n"


def base64_text(data):
    encoded = base64.b64encode(data).decode()
    return "\n".join(encoded[i:i + 76] for i in range(0, len(encoded), 76)) + "\n"


def part(rng, html, charset):
    """The HTML as a text/html part: in charset (or a random one where
    charset is None) and a random transfer encoding. Returns the part's
    text (its characters the part's bytes) and what it was written as."""
    if charset is None:
        charset, codec = rng.choice(CHARSETS)
    else:
        codec = CODECS.get(charset, charset)
    data = html.encode(codec, errors="xmlcharrefreplace")
    encoding = rng.choice(TRANSFER_ENCODINGS)
    # A bare CR or a NUL on a line of its own is read differently by mail
    # parsers, which is not what this run is after: such text goes encoded.
    if encoding == "8bit" and (b"\r" in data or b"\x00" in data or codec.startswith("utf-16")):
        encoding = "base64"
    body = {"8bit": lambda: data.replace(b"\n", b"\r\n").decode("latin-1") + "\n",
            "quoted-printable": lambda: quoted_printable(rng, data),
            "base64": lambda: base64_text(data), "x-uuencode": lambda: uuencoded(data)}[encoding]()
    header = ("Content-Type: text/html; %s\nContent-Transfer-Encoding: %s\n\n"
              % (rng.choice(CHARSET_PARAMETERS) % charset, encoding))
    return header + body.replace("\r\n", "\n"), charset + " " + encoding


def fuzzed(number, seed_list):
    """Construct number: the seed it grew from, the changes made, the HTML
    filled in, and its part as text with what it was written as."""
    rng = random.Random(number)
    name, html, charset = rng.choice(seed_list)
    made = []
    for _ in range(rng.randint(1, MOST_CHANGES)):
        for _ in range(TRIES):
            mutation = rng.choices(MUTATIONS, WEIGHTS)[0]
            changed = mutation(rng, html)
            if changed is not None and changed != html:
                html = changed
                made.append(mutation.__name__)
                break
    html = filled(html, number)
    text, written = part(rng, html, charset if charset != "utf-8" else None)
    return name, made, html, text, written
