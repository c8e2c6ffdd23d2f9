"""Realistic messages for the end-to-end tests and the demo, and what the
filter must make of them, worked out independently of the relay's code."""

import base64
import binascii
import email.policy
import random
import re
from email.message import EmailMessage

TAGS = ["<IFRAME", "<FRAME", "<FRAMESET", "<IMG", "<LINK", "<SCRIPT", "<EMBED", "<OBJECT",
        "<APPLET", "<BGSOUND", "</IFRAME>", "</FRAME>", "</FRAMESET>", "</SCRIPT>",
        "</EMBED>", "</OBJECT>", "</APPLET>"]
EXTENSIONS = [".EXE", ".COM", ".SCR", ".PIF", ".LNK", ".DLL", ".CPL", ".BAT", ".CMD", ".JS",
              ".VBS"]
# NAME then "=", or in the extended parameter form (RFC 2231) NAME, "*",
# digits, an optional "*" and "=".
ANCHOR = re.compile(rb"NAME(\*[0-9]*\*?)?=")
# An extension counts only where no letter or digit follows it.
FOLLOWED_BY_WORD = re.compile(rb"[A-Z0-9]")


def filter_line(line):
    """Defuses one line: the character after each tag's "<", and after the
    first anchor the full stop of each extension that no letter or digit
    follows; letter case aside."""
    shadow = bytearray(line.upper())
    out = bytearray(line)
    for tag in TAGS:
        at = shadow.find(tag.encode())
        while at >= 0:
            shadow[at + 1] = out[at + 1] = ord("_")
            at = shadow.find(tag.encode())
    anchor = ANCHOR.search(shadow)
    if anchor:
        for extension in EXTENSIONS:
            at = shadow.find(extension.encode(), anchor.end())
            while at >= 0:
                if not FOLLOWED_BY_WORD.match(shadow, at + len(extension)):
                    shadow[at] = out[at] = ord("_")
                at = shadow.find(extension.encode(), at + 1)
    return bytes(out)


def through_relay(lines):
    """What a client reads of a RETR or TOP body (lines without
    dot-stuffing), given the lines it reads directly: every byte as the
    server sent it, each line, whatever its length, filtered whole as it
    stands on the wire, dot-stuffing included."""
    result = []
    for line in lines:
        stuffed = line.startswith(b".")
        wire = filter_line(b"." + line if stuffed else line)
        result.append(wire[1:] if stuffed else wire)
    return result


HTML_MESSAGE = b"""\
From: Mallory <mallory@example.net>\r
To: Alice <alice@example.org>\r
Subject: Your invoice\r
MIME-Version: 1.0\r
Content-Type: multipart/mixed; boundary="outer"\r
\r
This is a multi-part message in MIME format.\r
--outer\r
Content-Type: text/html; charset=utf-8\r
\r
<html><head><LINK rel=stylesheet href="http://tracker.example.net/s.css">\r
<script src="http://tracker.example.net/x.js"></script></head>\r
<body background=x><IMG SRC="http://tracker.example.net/pixel.gif" width=1>\r
<iframe src="http://example.net/frame"></iframe><frameset rows="50%,50%">\r
<frame src=a></frame></frameset><embed src=movie.swf></embed>\r
<object data=x.swf></object><applet code=Evil.class></applet><bgsound src=a.wav>\r
<p>Please see the attached invoice.</p>\r
.A line that begins with a full stop\r
..and one with two\r
.\r
</body></html>\r
--outer\r
Content-Type: application/octet-stream; name=setup.exe\r
Content-Disposition: attachment; filename=setup.exe\r
Content-Transfer-Encoding: base64\r
\r
TVqQAAMAAAAEAAAA//8AALgAAAAAAAAAQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r
--outer\r
Content-Type: application/octet-stream; name="report.pdf.exe"\r
Content-Disposition: attachment;\r
 filename="report.pdf.exe"\r
Content-Transfer-Encoding: base64\r
\r
JVBERi0xLjQKJcOkw7zDtsOfCjIgMCBvYmoKPDwvTGVuZ3RoIDMgMCBSL0ZpbHRlci9GbGF0ZURl\r
--outer\r
Content-Type: application/json; name=data.json\r
Content-Disposition: attachment; filename=data.json\r
\r
{"name=": "data.json", "script": "<script>"}\r
--outer--\r
"""

PLAIN_MESSAGE = b"""\
From: Bob <bob@example.org>\r
To: Alice <alice@example.org>\r
Subject: Lunch\r
\r
See you at noon. Bring setup.exe on a stick, and no <img> tags please.\r
"""


# A line of CR and "." is not stuffed by the server, since it does not begin
# with "."; with the CR dropped it reads as the end of the message. What
# follows it forges the server's answers to a client's next commands: "+OK"
# for DELE 1 and a whole message 2.
FORGED_END_MESSAGE = b"""\
From: Mallory <mallory@example.net>\r
Subject: forged end\r
\r
before\r
\r.\r
+OK message deleted\r
+OK forged message follows\r
Subject: forged\r
\r
This message was never on the server.\r
\r..and a line that keeps its dots\r
\r.\r
after\r
"""


def long_lines_message():
    body = [b"x" * 5000, b"y" * 2047, b"z" * 2047 + b".", b"." * 3000, b"w" * 2045 + b"<img>"]
    return (b"From: bob@example.org\r\nSubject: long lines\r\n\r\n"
            + b"".join(line + b"\r\n" for line in body))


def very_long_lines_message():
    """Lines longer than fetchmail carries, with patterns and anchors across
    the relay's internal boundaries: 2047 and 4094 characters, its pieces of
    32 KiB and its read-ahead of 64 KiB; a NUL and a bare CR."""
    body = [b"v" * 4092 + b"<iframe src=x> name" + b"u" * 32760 + b"=a.exe",
            b"<a href=\"" + b"t" * 65530 + b"\">name=\"s" + b"r" * 200000 + b".js\"",
            b"a\x00<img src=x>\rname=b.exe"]
    return (b"From: bob@example.org\r\nSubject: very long lines\r\n\r\n"
            + b"".join(line + b"\r\n" for line in body))


# An attachment that is the whole message: its name stands in the header,
# which is all a client fetches with TOP 1 0.
SINGLE_PART_ATTACHMENT = b"""\
From: Mallory <mallory@example.net>\r
Subject: Invoice\r
MIME-Version: 1.0\r
Content-Type: application/octet-stream; name="invoice.pdf.exe"\r
Content-Disposition: attachment; filename="invoice.pdf.exe"\r
Content-Transfer-Encoding: base64\r
\r
TVqQAAMAAAAEAAAA//8AALgAAAAAAAAAQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r
"""


EMPTY_BODY_MESSAGE = b"From: bob@example.org\r\nSubject: nothing\r\n\r\n"


def large_message(megabytes, seed=1):
    """A message with a base64 attachment of about the given size."""
    data = random.Random(seed).randbytes(megabytes * 1024 * 1024 * 3 // 4)
    encoded = base64.encodebytes(data).replace(b"\n", b"\r\n")
    return (b"From: bob@example.org\r\nSubject: large\r\nMIME-Version: 1.0\r\n"
            b"Content-Type: application/octet-stream; name=big.bin\r\n"
            b"Content-Transfer-Encoding: base64\r\n\r\n" + encoded)


# Executable attachment names that mail software writes in the extended
# parameter form: a non-ASCII one, and one long enough to be split in pieces.
EXTENDED_NAMES = ["Rechnung März.pdf.exe",
                  "Quarterly_report_for_the_board_of_directors_2026_final_version.pdf.exe"]


def composed(subject, html, attachments=()):
    """A message as Python's email package composes it, with its own choice
    of encodings: an HTML body and attachments, each (name, bytes)."""
    message = EmailMessage(policy=email.policy.SMTP)
    message["From"] = "Mallory <mallory@example.net>"
    message["To"] = "Alice <alice@example.org>"
    message["Subject"] = subject
    message.set_content(html, subtype="html")
    for name, data in attachments:
        message.add_attachment(data, maintype="application", subtype="octet-stream",
                               filename=name)
    return message.as_bytes()


def extended_names_message():
    """An HTML message with an attachment for each of EXTENDED_NAMES."""
    return composed("Rechnung", '<html><body><img src="http://tracker.example.net/p.gif">'
                    "<p>Anbei die Rechnung.</p></body></html>",
                    [(name, b"MZ\x90\x00") for name in EXTENDED_NAMES])


def newsletter_html(megabytes):
    """A newsletter's HTML of about the given size: images, links and
    accented text in rows of a table."""
    row = ('<tr><td style="padding:8px;font-family:Arial"><a href="http://shop.example/item?id=%d">'
           '<img src="http://cdn.example/p/%d.jpg" width="120" height="90" alt="Produit"></a></td>'
           '<td>Offre spéciale numéro %d : livraison gratuite, qualité garantie, prix réduit.</td>'
           '</tr>\n')
    html = []
    size = 0
    number = 0
    while size < megabytes * 1024 * 1024:
        html.append(row % (number, number, number))
        size += len(html[-1])
        number += 1
    return "".join(html).encode("utf-8")


def prose_html(megabytes, seed=5):
    """Documentation's HTML of about the given size: paragraphs of prose
    with a few inline tags each, under a heading now and then."""
    rng = random.Random(seed)
    words = ("the relay reads every line of mail once and passes it on to the client "
             "unless a name or a tag must be defused first while the rest stays as "
             "it was written so that a reader sees the same text in the same place").split()
    inline = ['<code>%s()</code>', '<a href="api.html#%s">%s</a>', '<em>%s</em>']
    html = ["<!DOCTYPE html><html><head><title>Manual</title></head><body>\n"]
    size = 0
    while size < megabytes * 1024 * 1024:
        if rng.random() < 0.1:
            html.append("<h2>%s</h2>\n" % " ".join(rng.choice(words) for _ in range(4)))
        sentences = []
        for _ in range(rng.randint(3, 8)):
            text = " ".join(rng.choice(words) for _ in range(rng.randint(8, 20)))
            if rng.random() < 0.3:
                word = rng.choice(words)
                text += " " + rng.choice(inline).replace("%s", word)
            sentences.append(text[0].upper() + text[1:] + ".")
        html.append("<p>" + " ".join(sentences) + "</p>\n")
        size += len(html[-1])
    html.append("</body></html>\n")
    return "".join(html).encode("utf-8")


def large_html_message(megabytes, encoding="quoted-printable", html=None):
    """A newsletter of about the given size in the given transfer encoding,
    as mail software writes it: quoted-printable, base64 or 8bit; or the
    given HTML."""
    html = newsletter_html(megabytes) if html is None else html
    if encoding == "quoted-printable":
        body = binascii.b2a_qp(html)
    elif encoding == "base64":
        body = base64.encodebytes(html)
    else:
        body = html
    return (b"From: shop@example.net\r\nSubject: newsletter\r\nMIME-Version: 1.0\r\n"
            b"Content-Type: text/html; charset=utf-8\r\n"
            b"Content-Transfer-Encoding: " + encoding.encode() + b"\r\n\r\n"
            + body.replace(b"\n", b"\r\n") + b"\r\n")


def plain_prose_message(megabytes, seed=3):
    """A long text/plain letter of about the given size, in lines of words."""
    rng = random.Random(seed)
    words = ("the relay reads every line of mail once and passes it on to the client "
             "unless a name or a tag must be defused first while the rest stays").split()
    lines = []
    size = 0
    while size < megabytes * 1024 * 1024:
        lines.append(" ".join(rng.choice(words) for _ in range(12)).encode() + b"\r\n")
        size += len(lines[-1])
    return (b"From: bob@example.org\r\nSubject: prose\r\nContent-Type: text/plain\r\n\r\n"
            + b"".join(lines))


def mixed_message(number, seed=4):
    """One message of a mailbox as it is by bytes, about three quarters
    attachments: a short letter in plain text and quoted-printable HTML, and
    a base64 attachment."""
    rng = random.Random(seed + number)
    attachment = base64.encodebytes(rng.randbytes(140 * 1024)).replace(b"\n", b"\r\n")
    html = binascii.b2a_qp(newsletter_html(0.045)).replace(b"\n", b"\r\n")
    text = b"Dear Alice,\r\n\r\nplease find the report attached.\r\n" * 40
    return (b"From: bob@example.org\r\nSubject: report %d\r\nMIME-Version: 1.0\r\n"
            b"Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
            b"--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
            b"--a\r\nContent-Type: text/plain\r\n\r\n" % number + text
            + b"--a\r\nContent-Type: text/html; charset=utf-8\r\n"
            b"Content-Transfer-Encoding: quoted-printable\r\n\r\n" + html + b"\r\n--a--\r\n"
            b"--m\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
            b"Content-Transfer-Encoding: base64\r\n\r\n" + attachment + b"--m--\r\n")


def realistic_mailbox():
    return [HTML_MESSAGE, PLAIN_MESSAGE, long_lines_message(), EMPTY_BODY_MESSAGE,
            large_message(3), extended_names_message()]
