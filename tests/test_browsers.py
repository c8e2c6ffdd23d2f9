"""Browser engines as the judges of --mime in HTML parts: a table of
constructs that make Chromium or Firefox load something or run script with
no act of the reader's, each written raw, quoted-printable and base64. Each
makes at least one engine ask for something as sent, and neither once
relayed with --mime; newsletters keep their visible text. Every page of a
run renders in one process of each engine (tests/browsers.py)."""

import email
import email.policy
import random
import unittest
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
    ("@import escaped", "<style>@\\69mport 'x';</style>"),
    ("unquoted background", "<body background=x/y>a</body>"),
]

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


class BrowsersTest(RelayTestCase):
    OPTIONS = ("--mime",)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        rng = random.Random(QP_SEED)
        cls.pages = []  # (what, encoding)
        parts = []
        for kind, table in (("vector", VECTORS), ("newsletter", TEMPLATES)):
            for name, html in table:
                for encoding, part in encodings(html, rng):
                    cls.pages.append((kind, name, encoding))
                    parts.append(part)
        cls.sent = mixed(*parts)

    def test_every_vector_loads_in_an_engine_as_sent_and_nothing_once_relayed(self):
        lines = fetch(self, self.sent)
        received = b"".join(line + b"\r\n" for line in lines)
        self.assertEqual(len(received), len(self.sent))
        before, after = html_parts(self.sent), html_parts(received)
        self.assertEqual(len(before), len(self.pages))
        self.assertEqual(len(after), len(self.pages))
        pages = {}
        for index in range(len(self.pages)):
            pages["b%d" % index] = before[index]
            pages["a%d" % index] = after[index]
        with ThreadPoolExecutor(len(browsers.ENGINES)) as pool:
            futures = {engine: pool.submit(browsers.render, engine, pages)
                       for engine in browsers.ENGINES}
            results = {engine: future.result() for engine, future in futures.items()}
        for index, (kind, name, encoding) in enumerate(self.pages):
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
        for engine, (_, _, strays) in results.items():
            # The pages name no other host: what is refused is the engine's own.
            self.assertFalse([stray for stray in strays if "127.0.0.1" in stray], engine)


if __name__ == "__main__":
    unittest.main()
