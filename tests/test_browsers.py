"""Browser engines as the judges of --mime in HTML parts: a table of
constructs that make Chromium or Firefox load something or run script with
no act of the reader's, each written raw, quoted-printable and base64. Each
makes at least one engine ask for something as sent, and neither once
relayed with --mime; newsletters keep their visible text. Every page of a
run renders in one process of each engine (tests/browsers.py)."""

import email
import email.policy
import os
import quopri
import random
import unittest
from email.message import EmailMessage
from concurrent.futures import ThreadPoolExecutor

import browsers
from harness import RelayTestCase
from mime_messages import HTML_B64, HTML_QP, b64, mixed, random_quoted_printable
from newsletters import TEMPLATES
from test_mime import fetch

# Script that runs asks for "js" beside its page.
JS = "fetch('js')"

# Name, and the HTML: every URL relative, so that each page's requests
# stand under its own path.
VECTORS = [
    ("img src, the tag patterns' own", "<img src=x>"),
    ("script src", "<script src=x></script>"),
    ("iframe src", "<iframe src=x></iframe>"),
    ("link stylesheet", "<link rel=stylesheet href=x>"),
    ("object data", "<object data=x type=text/html></object>"),
    ("embed src", "<embed src=x type=text/html>"),
    ("image read as img", "<image src=x>"),
    ("body background", "<body background=x><p>hi</p></body>"),
    ("table background", "<table background=x><tr><td>a</td></tr></table>"),
    ("td background", "<table><tr><td background=x>a</td></tr></table>"),
    ("style attribute url()", "<div style=\"background-image:url(x)\">a</div>"),
    ("style block url()", "<style>body{background:url('x')}</style><p>a</p>"),
    ("image-set()", "<div style=\"background-image:image-set('x' 1x)\">a</div>"),
    ("-webkit-image-set()", "<div style=\"background-image:-webkit-image-set('x' 1x)\">a</div>"),
    ("@import string", "<style>@import 'x';</style>"),
    ("@import url()", "<style>@import url(x);</style>"),
    ("list-style-image", "<ul style=\"list-style-image:url(x)\"><li>a</li></ul>"),
    ("content url()", "<style>p::before{content:url(x)}</style><p>a</p>"),
    ("border-image", "<div style=\"border:5px solid;border-image:url(x) 30\">a</div>"),
    ("cursor", "<style>body{cursor:url(x),auto}</style><p>a</p>"),
    ("@font-face", "<style>@font-face{font-family:f;src:url(x)}p{font-family:f}</style><p>a</p>"),
    ("video poster", "<video poster=x></video>"),
    ("video src", "<video src=x preload=auto></video>"),
    ("audio src", "<audio src=x preload=auto></audio>"),
    ("video source", "<video preload=auto><source src=x></video>"),
    ("track", "<video preload=auto><track default kind=captions src=x></video>"),
    ("picture source srcset", "<picture><source srcset=x><img alt=a></picture>"),
    ("input type=image", "<input type=image src=x>"),
    ("svg image", "<svg><image href=x width=9 height=9 /></svg>"),
    ("svg use", "<svg><use href=x#a /></svg>"),
    ("svg feImage", "<svg><filter id=f><feImage href=x /></filter>"
                    "<rect filter=url(#f) width=9 height=9 /></svg>"),
    ("svg onload", "<svg onload=\"%s\"></svg>" % JS),
    ("meta refresh", "<meta http-equiv=refresh content=\"0;url=x\">"),
    ("base href", "<base href=b/><body background=x>"),
    ("img onerror", "<img src=y onerror=\"%s\">" % JS),
    ("body onload", "<body onload=\"%s\">a</body>" % JS),
    ("details ontoggle", "<details open ontoggle=\"%s\"><summary>a</summary></details>" % JS),
    ("javascript: iframe", "<iframe src=\"javascript:parent.%s\"></iframe>" % JS),
    ("math link", "<math><mtext><img src=x></mtext></math>"),
    # Written as an engine still reads it.
    ("upper case", "<BODY BACKGROUND=x><DIV STYLE=\"BACKGROUND:URL(y)\">a</DIV></BODY>"),
    ("attribute after a slash", "<svg/onload=\"%s\">" % JS),
    ("attributes on new lines", "<img\nsrc=y\nonerror\n=\n\"%s\">" % JS),
    ("attribute right after a quote", "<img src=\"y\"onerror=\"%s\">" % JS),
    ("character reference in a URL", "<iframe src=\"&#106;avascript&colon;parent.%s\">"
                                     "</iframe>" % JS),
    ("tab inside javascript:", "<iframe src=\"java&Tab;script:parent.%s\"></iframe>" % JS),
    ("references in a style attribute", "<div style=\"background:u&#114;l(x)\">a</div>"),
    ("CSS hex escape", "<div style=\"background:u\\72l(x)\">a</div>"),
    ("CSS escape with a blank", "<style>p{background:\\75 rl(x)}</style><p>a</p>"),
    ("CSS escape of a letter", "<style>p{background:u\\rl(x)}</style><p>a</p>"),
    ("CSS comment before url()", "<style>p{background:/**/url(x)}</style><p>a</p>"),
    # A hex escape in a string takes the line end after it, which then ends no string.
    ("CSS string escape ended by CR", "<style>p{content:'\\8A31\r';background:url(x)}</style><p>a</p>"),
    ("CSS string escape ended by LF in a style attribute",
     "<p style=\"content:'\\41\n';background-image:url(x)\">a</p>"),
    ("@import escaped", "<style>@\\69mport 'x';</style>"),
    ("unquoted background", "<body background=x/y>a</body>"),
]

# Generated constructs: every element and attribute of the HTML standard's
# index that fetches or runs script with no act of the reader's, and every
# CSS property that takes a <url> or an <image>, then each CSS one written
# in the ways an engine still reads it.
FETCHING_ELEMENTS = [
    "<img src=x>", "<img srcset=x>", "<img src=y onerror=\"%s\">" % JS,
    "<picture><source srcset=x><img alt=a></picture>", "<video poster=x></video>",
    "<video src=x preload=auto></video>", "<audio src=x preload=auto></audio>",
    "<video preload=auto><source src=x></video>", "<audio preload=auto><source src=x></audio>",
    "<video preload=auto src=v><track default src=x></video>", "<input type=image src=x>",
    "<iframe src=x></iframe>", "<iframe srcdoc=\"<img src=x>\"></iframe>",
    "<embed src=x type=text/html>", "<object data=x type=text/html></object>",
    "<link rel=stylesheet href=x>", "<link rel=preload href=x as=image>",
    "<link rel=prefetch href=x>", "<link rel=modulepreload href=x>",
    "<script src=x></script>", "<script>%s</script>" % JS, "<script type=module>%s</script>" % JS,
    "<meta http-equiv=refresh content=\"0;url=x\">", "<base href=b/><img src=x>",
    "<body background=x>a</body>", "<table background=x><tr><td>a</td></tr></table>",
    "<table><tr><td background=x>a</td><th background=y>b</th></tr></table>",
    "<svg><image href=x width=9 height=9 /></svg>", "<svg><use href=x#a /></svg>",
    "<svg><image xlink:href=x width=9 height=9 /></svg>",
    "<svg><script>%s</script></svg>" % JS, "<math><mtext><img src=x></mtext></math>",
    "<frameset><frame src=x></frameset>", "<image src=x>",
]
HANDLERS = [
    "<body onload=\"%s\">a</body>", "<body onpageshow=\"%s\">a</body>",
    "<svg onload=\"%s\"></svg>", "<style onload=\"%s\"></style>",
    "<iframe onload=\"%s\"></iframe>",
    "<details open ontoggle=\"%s\"><summary>a</summary></details>",
    "<div tabindex=1 autofocus onfocus=\"%s\">a</div>",
    "<style>@keyframes k{}</style><p style=\"animation:k 1ms\" onanimationstart=\"%s\">a</p>",
    "<style>@keyframes k{}</style><p style=\"animation:k 1ms\" onanimationend=\"%s\">a</p>",
    "<svg><animate onbegin=\"%s\" attributeName=x dur=1s /></svg>",
    "<video src=y onerror=\"%s\"></video>",
    "<a href=\"javascript:%s\" id=a>a</a><script>document.getElementById('a').click()</script>",
]
# With what a property needs after the url() to take it.
URL_PROPERTIES = [
    ("background", ""), ("background-image", ""), ("list-style", ""), ("list-style-image", ""),
    ("border-image", ""), ("border-image-source", ""), ("content", ""), ("cursor", ",auto"),
    ("mask-image", ""), ("-webkit-mask-image", ""), ("mask", ""), ("-webkit-mask-box-image", ""),
    ("shape-outside", ""), ("filter", ""), ("clip-path", ""),
]
# How url() is written, as an engine still reads it; in a style attribute,
# the references are decoded first.
URL_WRITINGS = [
    "url(x)", "URL(x)", "Url( 'x' )", "url(\\x)", "u\\72l(x)", "u\\72 l(x)", "u\\72\tl(x)",
    "u\\72\nl(x)", "u\\72\r\nl(x)", "u\\000072l(x)", "u\\52L(x)", "\\75\\72\\6c(x)",
    "u\\rl(x)", "u\\R\\l(x)", "/**/url(x)", "image-set('x' 1x)", "-webkit-image-set('x' 1x)",
    "image-set(url(x) 1x)", "-webkit-cross-fade(url(x), url(y), 50%)",
]
ATTRIBUTE_WRITINGS = [
    "u&#114;l(x)", "u&#114l(x)", "u&#x72;l(x)", "u&#X72l(x)", "&#117;rl(x)", "u\\72&#32;l(x)",
    "u\\72&#13;&#10;l(x)", "u\\72&Tab;l(x)", "u\\72&NewLine;l(x)", "u&bsol;72l(x)",
    "u\\&#55;2l(x)", "url&lpar;x)",
]


def url_constructs():
    """Each property with url(x) in a style sheet and a style attribute, then
    url() written every way in both, and @import and @font-face."""
    constructs = []
    for name, after in URL_PROPERTIES:
        constructs.append(("%s in a style sheet" % name,
                           "<style>p{%s:url(x)%s}</style><p>a</p>" % (name, after)))
        constructs.append(("%s in a style attribute" % name,
                           "<p style=\"%s:url(x)%s\">a</p>" % (name, after)))
    for writing in URL_WRITINGS:
        constructs.append(("%r in a style sheet" % writing,
                           "<style>p{background:%s}</style><p>a</p>" % writing))
        constructs.append(("%r in a style attribute" % writing,
                           "<p style=\"background:%s\">a</p>" % writing))
    for writing in ATTRIBUTE_WRITINGS:
        constructs.append(("%r in a style attribute" % writing,
                           "<p style=\"background:%s\">a</p>" % writing))
    for rule in ("@import 'x';", "@import url(x);", "@IMPORT\n'x';", "@\\69mport 'x';",
                 "@\\49 MPORT 'x';", "@font-face{font-family:f;src:url(x)}p{font-family:f}",
                 "@font-face{font-family:f;src:u\\72l(x)}p{font-family:f}"):
        constructs.append((rule, "<style>%s</style><p>a</p>" % rule))
    return constructs


GENERATED = ([("element " + html, html) for html in FETCHING_ELEMENTS]
             + [("handler " + html, html % JS) for html in HANDLERS]
             + url_constructs())

# Text in a multi-byte charset, whose characters may end in a byte that
# is ASCII on its own ("\\" 0x5C after a lead in "ソ" and "表" in Shift_JIS,
# "許" and "功" in Big5, "乗" in GBK; letters after a lead in the Windows
# extension of EUC-KR, "갂" and "똠"): an engine reads the pair as one
# character, so a CSS string ends at the quote after it.
CHARSET_VECTORS = [
    ("shift_jis", "string ending after 0x5C in a style sheet",
     "<style>p{content:'ソ';background:url(x)}</style><p>表示</p>"),
    ("shift_jis", "string ending after 0x5C in a style attribute",
     "<p style=\"content:'表';background-image:url(x)\">表示</p>"),
    ("shift_jis", "img onerror among 0x5C characters",
     "<p>ソ表</p><img src=y onerror=\"%s\">" % JS),
    ("big5", "string ending after 0x5C in a style sheet",
     "<style>p{content:'許';background:url(x)}</style><p>功能</p>"),
    ("big5", "string ending after 0x5C in a style attribute",
     "<p style=\"content:'功';background-image:url(x)\">許</p>"),
    ("gbk", "string ending after 0x5C in a style sheet",
     "<style>p{content:'乗';background:url(x)}</style><p>乗</p>"),
    ("gb18030", "four bytes with digits before a style sheet",
     "<p>\u0080</p><style>p{background:url(x)}</style><p>a</p>"),
    # A lead that makes no character with the "\\" after it: an engine reads
    # that "\\" again, and the two escape each other before the quote.
    ("shift_jis", "0x5C read again after a lead of an empty row",
     b"<style>p{content:'\x85\\\\';background:url(x)}</style><p>a</p>"),
    ("big5", "0x5C read again after a lead with no ASCII pairs",
     b"<style>p{content:'\x81\\\\';background:url(x)}</style><p>a</p>"),
    # ISO-2022-JP: a "\\" that is a byte of a two-byte character, or a yen
    # sign in JIS X 0201 Roman; an escape sequence the decoder does not know,
    # whose bytes after ESC it reads again as text; a second escape sequence
    # in a row, and SO, each an error character the "\\" before it escapes.
    ("iso-2022-jp", "0x5C in a two-byte character",
     b"<style>p{content:'\x1b$B%\\\x1b(B';background:url(x)}</style><p>a</p>"),
    ("iso-2022-jp", "0x5C in Roman",
     b"<style>p{content:'\x1b(J\\\x1b(B';background:url(x)}</style><p>a</p>"),
    ("iso-2022-jp", "an escape sequence read again as text",
     b"<style>p{content:'\x1b(';background:url(x)}</style><p>a</p>"),
    ("iso-2022-jp", "two escape sequences in a row",
     b"<style>p{content:'\\\x1b(B\x1b(B';background:url(x)}</style><p>a</p>"),
    ("iso-2022-jp", "SO after a backslash",
     b"<style>p{content:'\\\x0e';background:url(x)}</style><p>a</p>"),
    # Pairs are read in every part of the text: after a comment, a bogus
    # comment or an element's text as well.
    ("shift_jis", "string ending after 0x5C after a comment",
     "<!---->\n<?x><style>p{content:'ソ';background:url(x)}</style><p>表示</p>"),
    ("big5", "string ending after 0x5C after a title",
     "<title>t</title\n><p style=\"content:'功';background-image:url(x)\">許</p>"),
    # A byte order mark names the charset an engine reads, whatever the label:
    # UTF-16, and UTF-8, in which 0x83 0x5C is an error and a "\\", and ESC no switch.
    ("utf-8", "UTF-16 after its byte order mark",
     b"\xff\xfe" + "<img src=x><p style=\"background:url(y)\">a</p>".encode("utf-16-le")),
    ("shift_jis", "UTF-8 after its byte order mark",
     b"\xef\xbb\xbf<style>p{content:'\x83\\\\';background:url(x)}</style><p>a</p>"),
    ("iso-2022-jp", "UTF-8 after its byte order mark", b"\xef\xbb\xbf\x1b$B<img src=x>"),
    ("euc-kr", "letters after a lead around a style attribute",
     "<p style=\"content:'갂';background-image:url(x)\">똠방</p>"),
    ("euc-kr", "img onerror among letters after a lead",
     "<p>갂똠</p><img src=y onerror=\"%s\">" % JS),
]


# Python's euc-kr writes no character of the Windows extension; its cp949
# does, and an engine reads cp949 as EUC-KR.
CODECS = {"euc-kr": "cp949"}


def charset_encodings(html, charset):
    """The HTML (text, or bytes as they stand) in charset as a part written
    raw (8bit), in quoted-printable and in base64: each as text whose
    characters are the part's bytes."""
    data = html if isinstance(html, bytes) else html.encode(CODECS.get(charset, charset))
    header = "Content-Type: text/html; charset=%s\nContent-Transfer-Encoding: " % charset
    return [("raw", header + "8bit\n\n" + data.decode("latin-1") + "\n"),
            ("quoted-printable", header + "quoted-printable\n\n"
             + quopri.encodestring(data).decode("ascii") + "\n"),
            ("base64", header + "base64\n\n" + b64(data) + "\n")]


def html_payloads(message):
    """Each text/html part's decoded bytes and charset, in order."""
    parsed = email.message_from_bytes(message, policy=email.policy.default)
    return [(part.get_payload(decode=True), part.get_content_charset())
            for part in parsed.walk() if part.get_content_type() == "text/html"]


# Quoted-printable written as a stranger could: letters as =XX, soft breaks anywhere.
QP_SEED = 23


def encodings(html, rng):
    """The HTML as a part written raw, in quoted-printable and in base64."""
    return [("raw", "Content-Type: text/html; charset=utf-8\n\n" + html + "\n"),
            ("quoted-printable", HTML_QP + random_quoted_printable(rng, html, ("=",))),
            ("base64", HTML_B64 + b64(html.encode()) + "\n")]


def html_parts(message):
    """Each text/html part's decoded text, in order."""
    parsed = email.message_from_bytes(message, policy=email.policy.default)
    return [part.get_content() for part in parsed.walk()
            if part.get_content_type() == "text/html"]


# Documentation shipped in Debian packages, unpacked by scripts/fetch-documentation:
# HTML that nobody here wrote, each page a part of one message.
DOCUMENTATION = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                             "build", "documentation", "root", "usr", "share", "doc")
# Pages taken from it, every few of each package's so that all kinds of page
# are among them, and the browser run stays short.
DOCUMENT_COUNT = 64


def documents():
    """Up to DOCUMENT_COUNT HTML pages of the unpacked documentation, each
    (path, text), spread over its pages in name order."""
    paths = []
    for folder, _, names in os.walk(DOCUMENTATION):
        paths += [os.path.join(folder, name) for name in names if name.endswith(".html")
                  and not os.path.islink(os.path.join(folder, name))]
    paths.sort()
    step = max(1, len(paths) // DOCUMENT_COUNT)
    pages = []
    for path in paths[::step][:DOCUMENT_COUNT]:
        with open(path, encoding="utf-8", errors="replace") as page:
            pages.append((os.path.relpath(path, DOCUMENTATION), page.read()))
    return pages


# Frames one engine process renders at most, so that a run stays well
# inside browsers.RUN_TIMEOUT_SECONDS on a loaded machine.
FRAMES_PER_RUN = 400


def render_all(pages):
    """Renders pages (name -> HTML) in both engines at once, in runs of at
    most FRAMES_PER_RUN frames: engine -> (fetched, texts, strays)."""
    names = sorted(pages)
    results = {engine: ({}, {}, []) for engine in browsers.ENGINES}
    for start in range(0, len(names), FRAMES_PER_RUN):
        chunk = {name: pages[name] for name in names[start:start + FRAMES_PER_RUN]}
        with ThreadPoolExecutor(len(browsers.ENGINES)) as pool:
            futures = {engine: pool.submit(browsers.render, engine, chunk)
                       for engine in browsers.ENGINES}
            for engine, future in futures.items():
                fetched, texts, strays = future.result()
                results[engine][0].update(fetched)
                results[engine][1].update(texts)
                results[engine][2].extend(strays)
    return results


class BrowsersTest(RelayTestCase):
    OPTIONS = ("--mime",)

    def relay_and_render(self, tables):
        """Each HTML of tables ((kind, [(name, html)])) in a part of its own,
        raw, quoted-printable and base64, relayed in one message: the pages
        ((kind, name, encoding) in order) and what each engine made of each
        part before ("b" and its index) and after ("a")."""
        rng = random.Random(QP_SEED)
        pages, parts = [], []
        for kind, table in tables:
            for name, html in table:
                for encoding, part in encodings(html, rng):
                    pages.append((kind, name, encoding))
                    parts.append(part)
        sent = mixed(*parts)
        lines = fetch(self, sent)
        received = b"".join(line + b"\r\n" for line in lines)
        self.assertEqual(len(received), len(sent))
        before, after = html_parts(sent), html_parts(received)
        self.assertEqual(len(before), len(pages))
        self.assertEqual(len(after), len(pages))
        rendered = {}
        for index in range(len(pages)):
            rendered["b%d" % index] = before[index]
            rendered["a%d" % index] = after[index]
        results = render_all(rendered)
        for engine, (_, _, strays) in results.items():
            # The pages name no other host: what is refused is the engine's own.
            self.assertFalse([stray for stray in strays if "127.0.0.1" in stray], engine)
        return pages, results

    def test_every_vector_loads_in_an_engine_as_sent_and_nothing_once_relayed(self):
        pages, results = self.relay_and_render([("vector", VECTORS), ("newsletter", TEMPLATES)])
        for index, (kind, name, encoding) in enumerate(pages):
            with self.subTest(kind=kind, name=name, encoding=encoding):
                loaded = {engine: len(fetched["b%d" % index])
                          for engine, (fetched, _, _) in results.items()}
                self.assertTrue(any(loaded.values()), "no engine loads anything as sent")
                self.assertEqual({engine: fetched["a%d" % index]
                                  for engine, (fetched, _, _) in results.items()
                                  if fetched["a%d" % index]}, {})
                if kind == "newsletter":
                    for engine, (_, texts, _) in results.items():
                        self.assertEqual(texts.get("a%d" % index), texts.get("b%d" % index),
                                         engine)

    def test_multi_byte_charsets_load_in_an_engine_as_sent_and_nothing_once_relayed(self):
        pages, parts = [], []
        for charset, name, html in CHARSET_VECTORS:
            for encoding, part in charset_encodings(html, charset):
                pages.append((charset, name, encoding))
                parts.append(part)
        sent = mixed(*parts)
        received = b"".join(line + b"\r\n" for line in fetch(self, sent))
        self.assertEqual(len(received), len(sent))
        before, after = html_payloads(sent), html_payloads(received)
        rendered = {}
        for index in range(len(pages)):
            rendered["b%d" % index] = before[index]
            rendered["a%d" % index] = after[index]
        results = render_all(rendered)
        for index, (charset, name, encoding) in enumerate(pages):
            with self.subTest(charset=charset, name=name, encoding=encoding):
                self.assertEqual(before[index][1], charset)
                for engine, (fetched, _, _) in results.items():
                    self.assertTrue(fetched["b%d" % index], "%s loads nothing as sent" % engine)
                self.assertEqual({engine: fetched["a%d" % index]
                                  for engine, (fetched, _, _) in results.items()
                                  if fetched["a%d" % index]}, {})

    def test_documentation_keeps_its_title_and_visible_text(self):
        pages = documents()
        if not pages:
            missing = ("no documentation in %s: scripts/fetch-documentation unpacks it"
                       % DOCUMENTATION)
            if os.environ.get("CI"):
                self.fail(missing)
            self.skipTest(missing)
        message = EmailMessage(policy=email.policy.SMTP)
        message["Subject"] = "documentation"
        message.set_content("The pages, each as a part.")
        for _, html in pages:
            message.add_attachment(html, subtype="html", disposition="inline")
        sent = message.as_bytes()
        received = b"".join(line + b"\r\n" for line in fetch(self, sent))
        self.assertEqual(len(received), len(sent))
        self.assertNotEqual(received, sent, "nothing in the pages was defused")
        before, after = html_parts(sent), html_parts(received)
        rendered = {}
        for index in range(len(pages)):
            rendered["b%d" % index] = before[index]
            rendered["a%d" % index] = after[index]
        # A mail client's viewer runs no script: the pages render without it.
        _, texts, _ = browsers.render("chromium", rendered, scripts=False)
        for index, (path, _) in enumerate(pages):
            with self.subTest(path=path):
                self.assertIsNotNone(texts.get("b%d" % index))
                self.assertEqual(texts.get("a%d" % index), texts.get("b%d" % index))

    def test_generated_constructs_load_nothing_once_relayed(self):
        pages, results = self.relay_and_render([("generated", GENERATED)])
        loading = set()
        for index, (kind, name, encoding) in enumerate(pages):
            with self.subTest(name=name, encoding=encoding):
                if any(fetched["b%d" % index] for fetched, _, _ in results.values()):
                    loading.add(name)
                self.assertEqual({engine: fetched["a%d" % index]
                                  for engine, (fetched, _, _) in results.items()
                                  if fetched["a%d" % index]}, {})
        # A construct that no engine acts on as sent proves nothing: the
        # table holds only those that one engine does.
        self.assertEqual(sorted(set(name for name, _ in GENERATED) - loading), [])


if __name__ == "__main__":
    unittest.main()
