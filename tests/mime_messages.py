"""Messages that hide active HTML and executable names behind MIME as real
mail software writes them, and as a stranger could write them on purpose; each
decodes, for a mail client, to something the line filter alone cannot see."""

import base64
import email.policy
import urllib.parse
from email.message import EmailMessage

from mailbox import composed


def written(text):
    """A message written by hand: lines joined with CR LF."""
    return text.replace("\n", "\r\n").encode("latin-1")


def mixed(*parts, boundary="b1", header=""):
    """A multipart/mixed message around parts written by hand."""
    return written("From: x@example.net\nSubject: parts\nMIME-Version: 1.0\n%s"
                   "Content-Type: multipart/mixed; boundary=\"%s\"\n\npreamble\n"
                   % (header, boundary)
                   + "".join("--%s\n%s\n" % (boundary, part) for part in parts)
                   + "--%s--\nepilogue\n" % boundary)


def b64(data, width=76):
    encoded = base64.b64encode(data).decode()
    return "\n".join(encoded[i:i + width] for i in range(0, len(encoded), width))


HTML_QP = "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
HTML_B64 = "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
ATTACHMENT = "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
PAYLOAD = "TVqQAAMAAAAEAAAA//8AALgAAAAAAAAAQA==\n"
PLAIN = "Content-Type: text/plain; charset=utf-8\n\nSee setup.exe and <img src=x> as text.\n"

RUSSIAN = "Здравствуйте! Счёт во вложении, откройте его сегодня. " * 3


JAPANESE = "ご注文ありがとうございます。請求書を添付しました。" * 4


def composed_mailbox():
    """Messages as Python's email package writes them for senders of many
    languages: it picks base64 for mostly non-Latin HTML, quoted-printable
    otherwise, and RFC 2231 for non-ASCII and long names."""
    tags = "<img src=\"http://t.example/p.gif\"><script src=x.js></script><iframe src=y></iframe>"
    return [
        composed("Счёт", "<p>%s</p>%s" % (RUSSIAN, tags), [("Счёт.exe", b"MZ\x90")]),
        composed("請求書", "<p>%s</p>%s" % (JAPANESE, tags),
                 [("請求書_2026年3月.pdf.scr", b"MZ\x91"), ("update.js", b"x()")]),
        composed("Invoice", "<p>Dear customer, " + "please pay. " * 20 + "</p>" + tags,
                 [("Rechnung März 2026.pdf.exe", b"MZ\x92"),
                  ("Quarterly_report_for_the_board_of_directors_2026_final.pdf.bat", b"@echo")]),
    ]


def nested_message():
    inner = mixed(HTML_QP + "<p>=3Cscript>alert(1)</script>\n",
                  ATTACHMENT + "Content-Disposition: attachment; filename*=''inner%2Eexe\n\n"
                  + PAYLOAD, boundary="inner").decode("latin-1").replace("\r\n", "\n")
    return mixed(PLAIN, "Content-Type: message/rfc822\n\n" + inner)


# Name, and the message. Each hides at least one armed name or tag.
CASES = [
    ("composed: base64 HTML in Russian, RFC 2231 names",
     composed("Счёт", "<p>%s</p><img src=\"http://t.example/p.gif\"><script>x()</script>" % RUSSIAN,
              [("Счёт март 2026.pdf.exe", b"MZ\x90\x00"),
               ("Quarterly_report_for_the_board_of_directors_2026_final_version.pdf.scr",
                b"MZ\x90\x01")])),
    ("composed: quoted-printable HTML with a tag across a soft line break",
     composed("Offer", "<p>" + "x" * 70 + "<iframe src=\"http://e.example/\"></iframe>"
              + "é" * 30 + "<img src=a><object data=b></object></p>")),
    ("quoted-printable: letters written as =XX",
     mixed(HTML_QP + "=3Cscript>a()=3C/script>\n<=69mg src=3Dx><=49FRAME src=3Dy>\n"
           + "<i=\nm=\ng src=3Dz> <=\n=\n=\nscript>\n")),
    ("base64 HTML: tags across lines and groups, and characters a client skips",
     mixed(HTML_B64 + b64(b"<p>hi</p><img src=x>" * 5 + b"<" + b"script>", 6) + "\n",
           HTML_B64 + "PG!ltZy.BzcmM9eD4=\n",
           HTML_B64 + base64.b64encode(b"ab<iframe>").decode()[:-2] + "\n")),
    ("RFC 2047 names: B and Q, with the full stop encoded and in a second word",
     mixed(ATTACHMENT + "Content-Disposition: attachment; filename=\"=?utf-8?B?0KHRh9GR0YIuZXhl?=\"\n\n"
           + PAYLOAD,
           "Content-Type: application/octet-stream; name=\"=?utf-8?Q?setup=2Eexe?=\"\n\n" + PAYLOAD,
           "Content-Type: application/octet-stream; name=\"=?utf-8?Q?setup?= =?utf-8?Q?=2Ecmd?=\"\n\n"
           + PAYLOAD,
           "Content-Type: application/octet-stream; name=\"=?iso-8859-1?q?run.bat?=\"\n\n" + PAYLOAD,
           "Content-Type: application/octet-stream; name=\"=?utf-8?B?c2V0dXAu?= =?utf-8?B?ZXhl?=\"\n\n"
           + PAYLOAD)),
    ("RFC 2231 names: %2E, pieces split at the extension, out of order",
     mixed(ATTACHMENT + "Content-Disposition: attachment; filename*=utf-8''setup%2Eexe\n\n" + PAYLOAD,
           ATTACHMENT + "Content-Disposition: attachment; filename*0*=''setup.e;\n filename*1*=xe\n\n"
           + PAYLOAD,
           ATTACHMENT + "Content-Disposition: attachment; filename*1*=ipt.vbs;\n filename*0*=''scr\n\n"
           + PAYLOAD,
           ATTACHMENT + "Content-Disposition: attachment; filename*0=\"run\"; filename*1=\".pif\"\n\n"
           + PAYLOAD)),
    ("names in charsets that write the full stop as no ASCII byte does",
     mixed(ATTACHMENT + "Content-Disposition: attachment; filename=\"=?utf-16?B?%s?=\"\n\n"
           % base64.b64encode("Счёт.exe".encode("utf-16")).decode() + PAYLOAD,
           ATTACHMENT + "Content-Disposition: attachment; filename*=utf-16le''%s\n\n"
           % "".join("%%%02X" % b for b in "run.bat".encode("utf-16-le")) + PAYLOAD,
           "Content-Type: application/octet-stream; name=\"=?utf-7?Q?setup+AC4-exe?=\"\n\n"
           + PAYLOAD,
           ATTACHMENT + "Content-Disposition: attachment; filename*=utf-7''a+AC4AcwBj-r\n\n"
           + PAYLOAD)),
    ("text in UTF-7 and UTF-16: tags, and a begin line after the byte order mark",
     mixed("Content-Type: text/html; charset=utf-7\n\n+ADw-script+AD4-x()+ADw-/script+AD4-\n"
           "+ADwAaQBtAGc- src=x> <+AGk-frame>\n",
           "Content-Type: text/html; charset=\"UTF-16\"\nContent-Transfer-Encoding: base64\n\n"
           + b64("<p>Счёт</p><img src=x><object data=y>".encode("utf-16")) + "\n",
           "Content-Type: text/html; charset=utf-7\nContent-Transfer-Encoding: quoted-printable\n\n"
           "+ADw=\n-embed src=3Dx>\n",
           "Content-Type: text/plain; charset=utf-16\nContent-Transfer-Encoding: base64\n\n"
           + b64("begin 644 run.exe\nM\nend\n".encode("utf-16")) + "\n")),
    ("a parameter folded onto the next line, and quoted pairs",
     mixed(ATTACHMENT + "Content-Disposition: attachment; filename=\n\t\"setup.exe\"\n\n" + PAYLOAD,
           ATTACHMENT + "Content-Disposition: attachment;\n filename\n =\n \"a\\.lnk\"\n\n" + PAYLOAD)),
    ("upper-case header names and values",
     mixed("CONTENT-TYPE: TEXT/HTML\nCONTENT-TRANSFER-ENCODING: BASE64\n\n"
           + b64(b"<IMG SRC=x>") + "\n",
           "CONTENT-TYPE: APPLICATION/OCTET-STREAM; NAME*=''X%2ECOM\n\n" + PAYLOAD)),
    ("a uuencoded file inside a text body",
     mixed("Content-Type: text/plain\n\nHere it is:\nbegin 644 setup.exe\nM\nend\n",
           "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
           "begin 644 setup=2Eexe\n")),
    ("an encapsulated message", nested_message()),
    ("multipart/alternative inside multipart/mixed",
     mixed("Content-Type: multipart/alternative; boundary=alt\n\n--alt\n" + PLAIN + "--alt\n"
           + HTML_QP + "<=\nimg src=3Dx>\n--alt--\n",
           ATTACHMENT + "Content-Disposition: attachment; filename*=''a%2Ejs\n\n" + PAYLOAD)),
    ("a digest whose parts are messages by default",
     written("Subject: digest\nMIME-Version: 1.0\nContent-Type: multipart/digest; boundary=d\n\n"
             "--d\n\nSubject: inner\n" + HTML_QP + "=3Cembed src=3Dx>\n--d--\n")),
    ("a boundary that never comes",
     written("Subject: open\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=never\n\n"
             "--never\n" + HTML_QP + "=3Cimg src=3Dx>\n")),
    ("stray = and an unknown charset",
     mixed("Content-Type: text/html; charset=x-unknown\nContent-Transfer-Encoding: quoted-printable\n\n"
           "a = b =ZZ =3Capplet code=3Dx>\n")),
    ("a truncated message",
     written("Subject: cut\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=c\n\n--c\n"
             + HTML_B64 + b64(b"<html><frame src=x>")[:20] + "\n")),
]


# What random messages are made of: text and tags, and names with an
# executable extension somewhere.
RANDOM_TEXT = ["hello", "Привет", "日本語", "é", "<p>", "</p>", "<td>", "a=b", "x+y", "...",
               "\t", "<", "=", "%", ".", "name=", "\nbegin 644 a.exe\n", "begin 644 b.js "]
RANDOM_TAGS = ["<img src=x>", "<script>a()</script>", "<iframe src=y>", "<object data=z>",
               "<EMBED src=q>", "<link rel=x>", "<applet code=c>", "<bgsound src=s>", "<frameset>"]
RANDOM_NAME_PIECES = ["a", "B", "ü", "日", " ", "-", "_", ".", "x" * 30]
RANDOM_EXTENSIONS = [".exe", ".scr", ".js", ".bat", ".cmd", ".pif", ".com", ".vbs", ".lnk",
                     ".dll", ".cpl", ".EXE", ".Js"]


def random_message(rng):
    """A message as Python's email package composes it from random text,
    tags, charsets and names, with its own choice of encodings; sometimes
    forwarded inside another. CR LF line ends."""
    message = EmailMessage(policy=email.policy.SMTP)
    message["Subject"] = "random"
    html = " ".join(rng.choice(RANDOM_TAGS) if rng.random() < 0.3
                    else rng.choice(RANDOM_TEXT) * rng.randint(1, 8)
                    for _ in range(rng.randint(1, 30)))
    charset = rng.choice(["utf-8", "iso-8859-1", "utf-16", "utf-7"])
    try:
        html.encode(charset)
    except UnicodeEncodeError:
        charset = "utf-8"
    message.set_content(html, subtype="html", charset=charset,
                        cte=rng.choice(["base64", "quoted-printable"]))
    for _ in range(rng.randint(0, 3)):
        name = "".join(rng.choice(RANDOM_NAME_PIECES) for _ in range(rng.randint(1, 8)))
        message.add_attachment(bytes(rng.randrange(256) for _ in range(rng.randint(0, 50))),
                               maintype="application", subtype="octet-stream",
                               filename=name + rng.choice(RANDOM_EXTENSIONS))
    if rng.random() < 0.3:
        outer = EmailMessage(policy=email.policy.SMTP)
        outer["Subject"] = "forwarded"
        outer.set_content("see attached")
        outer.add_attachment(message)
        message = outer
    return message.as_bytes()


def random_quoted_printable(rng, text, breaks=("=", "=", "=  ")):
    """text in quoted-printable as a stranger could write it: any byte as
    =XX of either case, soft line breaks anywhere, each one of breaks (some
    with blanks after, which not every decoder takes)."""
    out = ""
    column = 0
    width = rng.randint(2, 76)
    for byte in text.encode("utf-8"):
        if byte == ord("\n"):
            out += "\n"
            column = 0
            continue
        escaped = byte == ord("=") or byte > 126 or rng.random() < 0.2
        piece = rng.choice(["=%02X", "=%02x"]) % byte if escaped else chr(byte)
        if column + len(piece) > width:
            out += rng.choice(breaks) + "\n"
            column = 0
        out += piece
        column += len(piece)
    return out + "\n"


def random_base64(rng, text):
    """text in base64 with lines of any width, characters outside the
    alphabet strewn in, and sometimes no padding."""
    encoded = base64.b64encode(text.encode("utf-8")).decode()
    if rng.random() < 0.3:
        encoded = encoded.rstrip("=")
    out = ""
    width = rng.randint(1, 80)
    for index, char in enumerate(encoded):
        out += char
        if rng.random() < 0.05:
            out += rng.choice("!*.~ ")
        if (index + 1) % width == 0:
            out += "\n"
    return out + "\n"


def random_name_parameter(rng):
    """An executable name in one of the forms clients decode."""
    name = rng.choice(["setup", "Счёт", "a b", "x" * 60, "report.pdf"]) + rng.choice(
        RANDOM_EXTENSIONS)
    form = rng.randrange(6)
    if form == 0:
        # Raw in the header, so in ASCII.
        return "filename=\n\t\"setup%s\"" % name[name.rindex("."):]
    if form == 1:
        words = []
        rest = name
        while rest:
            cut = rng.randint(1, 6)
            piece, rest = rest[:cut], rest[cut:]
            words.append(rng.choice([
                "=?utf-8?B?%s?=" % base64.b64encode(piece.encode()).decode(),
                "=?utf-8?Q?%s?=" % "".join("=%02X" % b for b in piece.encode())]))
        return "filename=\"%s\"" % rng.choice([" ", "\n "]).join(words)
    encoded = urllib.parse.quote(name.encode(), safe=rng.choice(["", "."]))
    if form == 2:
        return "name*=utf-8''" + encoded
    # RFC 2231 pieces, cut anywhere but inside a %XX.
    pieces = []
    while encoded:
        cut = min(rng.randint(1, 12), len(encoded))
        while cut < len(encoded) and "%" in encoded[max(0, cut - 2):cut]:
            cut += 1
        pieces.append(encoded[:cut])
        encoded = encoded[cut:]
    return ";\n ".join("filename*%d*=%s%s" % (i, "utf-8''" if i == 0 else "", piece)
                       for i, piece in enumerate(pieces))


def random_hidden_message(rng):
    """A message written by hand at random: HTML parts whose tags hide in
    quoted-printable or base64, and attachments whose names hide in RFC 2047
    words, RFC 2231 pieces or folding."""
    parts = []
    for _ in range(rng.randint(1, 4)):
        if rng.random() < 0.4:
            parts.append("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
                         + random_name_parameter(rng) + "\nContent-Transfer-Encoding: base64\n\n"
                         + PAYLOAD)
            continue
        html = "".join(rng.choice(RANDOM_TAGS) if rng.random() < 0.3
                       else rng.choice(["a", "é", " ", "<", "=", "\n", "<p>", "</p>"])
                       for _ in range(rng.randint(5, 60)))
        charset, switch = rng.choice(STATEFUL_CHARSETS)
        html = "".join(char + switch if rng.random() < 0.2 else char for char in html)
        header = rng.choice(HEADER_TRICKS) % charset
        if rng.random() < 0.5:
            parts.append(header + "Content-Transfer-Encoding: quoted-printable\n\n"
                         + random_quoted_printable(rng, html))
        else:
            parts.append(header + rng.choice(BASE64_FIELDS) + "\n" + random_base64(rng, html))
    message = mixed(*parts)
    # A delimiter line that some parsers take and others read past.
    delimiter = b"\r\n--b1\r\n"
    if message.count(delimiter) > 1 and rng.random() < 0.3:
        last = message.rindex(delimiter)
        message = message[:last] + b"\r\n--b1 " + rng.choice([b"x", b"--"]) + message[last + 6:]
    return message


# HTML part headers (for a charset) as parsers read them differently: a
# field given twice, comments, quotes, blanks.
HEADER_TRICKS = [
    "Content-Type: text/html; charset=%s\n",
    "Content-Type: text/plain\nContent-Type: text/html; charset=%s\n",
    "Content-Type: text/html (c); charset=%s\n",
    "Content-Type: \"text/html\"; charset=%s\n",
    "Content-Type: text/html; charset=us-ascii; charset=\" %s\"\n",
    "Content-Transfer-Encoding: 7bit\nContent-Type: text/html; charset=%s\n",
    "Content-Type: text/plain\nno colon\nContent-Type: text/html; charset=%s\n",
    "Content-Type: text/plain\nX-\xe9t\xe9: 1\nContent-Type: text/html; charset=%s\n",
]
# Base64 named, alone or before quoted-printable (Python's email takes the first).
BASE64_FIELDS = [
    "Content-Transfer-Encoding: base64\n",
    "Content-Transfer-Encoding: base64\nContent-Transfer-Encoding: quoted-printable\n",
]
# Charsets, with a switch that changes nothing in text of that charset.
STATEFUL_CHARSETS = [("utf-8", ""), ("iso-2022-jp", "\x1b(B"), ("hz", "~{~}")]
