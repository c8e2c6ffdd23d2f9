"""Real mail parsers as the judges of --mime: a table of crafted messages,
each hiding an executable name or an active tag behind one place where
parsers read MIME differently. Each is armed for at least one parser as
sent, and for none once relayed with --mime. Each parser reads the whole
table in one run of its adapter (tests/parsers)."""

import unittest

from mime_messages import b64, mixed, written
from parser_judges import JudgedTestCase
from test_mime import fetch


HTML_B64 = "Content-Type: text/html\nContent-Transfer-Encoding: base64\n\n"
HTML_QP_HEADER = "Content-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n"
PAYLOAD = "Content-Transfer-Encoding: base64\n\nTVqQAAMAAAAEAAAA//8AALgAAAAAAAAAQA==\n"


HTML = b"<p>hi</p><img src=x><script>a()</script>"
# The bytes the relay holds while a later line may still change them, and
# lines of 76 characters that fill them: a long line comes in pieces of half
# as many, so a line's byte HOLD_SIZE - 1 ends the second piece.
HOLD_SIZE = 64 * 1024
HOLD_LINES = HOLD_SIZE // 76 + 1
# The longest header field the relay reads, and the name pieces it reads in one.
FIELD_SIZE = 32 * 1024
NAME_PIECES = 256
ALPHABET = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")


def html_b64(header, html=HTML):
    """A part whose header is header and whose body is html in base64."""
    return header + "\n" + b64(html) + "\n"


def utf16_html(charset):
    return html_b64("Content-Type: text/html; charset=%s\nContent-Transfer-Encoding: base64\n"
                    % charset, "<p>hi</p><img src=x>".encode("utf-16-le"))


def read_on(delimiter, boundaries):
    """A multipart whose HTML part, in base64, is followed by a delimiter line
    that some parsers do not take: for them its base64 reads on through the
    next part's header (padded to whole groups) into tags."""
    first = b64(b"<p>hello</p>")
    between = [delimiter, "Content-Type: text/plain"]
    count = sum(c in ALPHABET for c in first + "".join(between) + "X-Pad: ")
    between.append("X-Pad: " + "A" * (-count % 4))
    return written("Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; %s\n\n--j\n"
                   % boundaries + HTML_B64 + first + "\n" + "\n".join(between) + "\n\n"
                   + b64(HTML) + "\n--j--\n")


def header_with(line):
    """A message whose header has line before the fields that make it HTML."""
    return written("Subject: x\nMIME-Version: 1.0\n%s\n" % line + HTML_B64 + b64(HTML) + "\n")


# Name, and the message: one trick each.
CASES = [
    ("Content-Type given twice, HTML last",
     mixed(html_b64("Content-Type: text/plain\nContent-Type: text/html\n"
                    "Content-Transfer-Encoding: base64\n"))),
    ("Content-Transfer-Encoding given twice, base64 last",
     mixed(html_b64("Content-Type: text/html\nContent-Transfer-Encoding: 7bit\n"
                    "Content-Transfer-Encoding: base64\n"))),
    ("Content-Transfer-Encoding given twice, quoted-printable last",
     mixed("Content-Type: text/html\nContent-Transfer-Encoding: base64\n"
           "Content-Transfer-Encoding: quoted-printable\n\n=3Cscript>a()=3C/script>\n")),
    ("Content-Transfer-Encoding given twice, quoted-printable first",
     mixed(html_b64("Content-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n"
                    "Content-Transfer-Encoding: base64\n"))),
    ("a line without a colon in a part's header",
     mixed(html_b64("Content-Type: text/plain\nno colon\nContent-Type: text/html\n"
                    "Content-Transfer-Encoding: base64\n"))),
    ("a line without a colon in the message's header", header_with("no colon")),
    ("a line without a colon after a multipart's type",
     header_with("Content-Type: multipart/mixed; boundary=j\nno colon")),
    ("a line without a colon before a multipart's type",
     written("Subject: x\nMIME-Version: 1.0\n" + HTML_B64[:-1] + "no colon\n"
             "Content-Type: multipart/mixed; boundary=j\n\n--j\nContent-Type: text/plain\n\n"
             + b64(HTML) + "\n--j--\n")),
    ("a line without a colon in a message part's header",
     mixed(html_b64("Content-Type: message/rfc822\nno colon\nContent-Type: text/html\n"
                    "Content-Transfer-Encoding: base64\n"))),
    ("a line of one byte in the message's header", header_with("x")),
    ("a line of blanks in the message's header", header_with(" \t ")),
    ("a line of blanks in a part's header",
     mixed(html_b64("Content-Type: text/html\n \nContent-Transfer-Encoding: base64\n"))),
    ("a line of blanks first in a part's header", mixed(" \n" + html_b64(HTML_B64[:-1]))),
    ("a line of one byte first in the message's header",
     written("x\nSubject: x\nMIME-Version: 1.0\n" + HTML_B64 + b64(HTML) + "\n")),
    ("a line of one byte in a message part's header",
     mixed(html_b64("Content-Type: message/rfc822\nx\nContent-Type: text/html\n"
                    "Content-Transfer-Encoding: base64\n"))),
    ("a line of blanks in a multipart's type, before its boundary",
     written("Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed;\n  \n boundary=j\n\n"
             "--j\n" + html_b64(HTML_B64[:-1]) + "--j--\n")),
    ("a field name with bytes outside ASCII in a part's header",
     mixed(html_b64("Content-Type: text/plain\nX-\xe9t\xe9: 1\nContent-Type: text/html\n"
                    "Content-Transfer-Encoding: base64\n"))),
    ("a field name in UTF-8 in the message's header", header_with("X-\xc3\xa9t\xc3\xa9: 1")),
    ("boundary given twice",
     written("Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"a\"; "
             "boundary=\"b\"\n\n--b\n" + html_b64(HTML_B64[:-1]) + "--b--\n")),
    ("charset given twice",
     mixed("Content-Type: text/html; charset=utf-8; charset=utf-7\n\n+ADw-script+AD4-a()\n")),
    ("a blank before the colon",
     mixed(html_b64("Content-Type : text/html\nContent-Transfer-Encoding : base64\n"))),
    ("a comment before the type",
     mixed(html_b64("Content-Type: (c)text/html\nContent-Transfer-Encoding: (c)base64\n"))),
    ("quoted type and encoding",
     mixed(html_b64("Content-Type: \"text/html\"\nContent-Transfer-Encoding: \"base64\"\n"))),
    ("blanks around the slash",
     mixed(html_b64("Content-Type: text / html\nContent-Transfer-Encoding: base64\n"))),
    ("a type folded inside a word",
     mixed(html_b64("Content-Type: text/ht\n ml\nContent-Transfer-Encoding: base\n 64\n"))),
    ("an RFC 2047 word as the whole type",
     mixed(html_b64("Content-Type: =?us-ascii?Q?text/html?=\nContent-Transfer-Encoding: base64\n"))),
    ("the qprint encoding",
     mixed("Content-Type: text/html\nContent-Transfer-Encoding: qprint\n\n=3Cscript>a()\n")),
    ("a type with two slashes",
     mixed(html_b64("Content-Type: text/html/x\nContent-Transfer-Encoding: base64\n"))),
    ("multipart with no subtype",
     written("Subject: x\nMIME-Version: 1.0\nContent-Type: multipart; boundary=m\n\n--m\n"
             + html_b64(HTML_B64[:-1]) + "--m--\n")),
    ("a comment after an unquoted boundary",
     written("Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=c (x)\n\n"
             "--c\n" + html_b64(HTML_B64[:-1]) + "--c--\n")),
    ("a plain and an RFC 2231 boundary",
     written("Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=p; "
             "boundary*=''q\n\n--q\n" + html_b64(HTML_B64[:-1]) + "--q--\n")),
    ("charset label unicode", mixed(utf16_html("unicode"))),
    ("charset label utf_16", mixed(utf16_html("utf_16le"))),
    ("charset label with a blank", mixed(utf16_html("\" utf-16le\""))),
    ("charset label utf_7",
     mixed("Content-Type: text/html; charset=utf_7\n\n+ADw-script+AD4-a()\n")),
    ("ISO-2022-JP escape inside a tag",
     mixed("Content-Type: text/html; charset=iso-2022-jp\n\n<scr\x1b(Bipt>a()</script>\n")),
    ("HZ escapes inside a tag",
     mixed("Content-Type: text/html; charset=hz-gb-2312\n\n<scr~{~}ipt>a()</script>\n")),
    ("a lone = inside a base64 group",
     mixed(HTML_B64 + "PHNj=cmlwdD4=\n")),
    ("a begin line in the preamble",
     written("Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=u\n\n"
             "begin 644 setup.exe\nM\nend\n--u\nContent-Type: text/plain\n\nhi\n--u--\n")),
    ("a begin line in a non-text part",
     mixed("Content-Type: application/octet-stream\n\nbegin 644 setup.exe\nM\nend\n")),
    ("a begin line with a tab",
     mixed("Content-Type: text/plain\n\nbegin\t644 setup.exe\nM\nend\n")),
    ("RFC 2231 name pieces in a part's header inside a base64 text part",
     mixed("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
           + b64(b"Content-Type: application/octet-stream\nContent-Disposition: attachment; "
                 b"filename*0=\"setup.e\"; filename*1=\"xe\"\n"
                 b"Content-Transfer-Encoding: base64\n\nTVqQAAMAAAAEAAAA\n") + "\n")),
    ("a percent-encoded name in a part's header inside a base64 text part",
     mixed("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
           + b64(b"Content-Type: application/octet-stream\nContent-Disposition: attachment; "
                 b"filename*=utf-8''setup%2Eexe\n"
                 b"Content-Transfer-Encoding: base64\n\nTVqQAAMAAAAEAAAA\n") + "\n")),
    ("an encoded word name in a part's header inside a base64 text part",
     mixed("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
           + b64(b"Content-Type: application/octet-stream; name=\"=?utf-8?Q?setup=2Eexe?=\"\n"
                 b"Content-Transfer-Encoding: base64\n\nTVqQAAMAAAAEAAAA\n") + "\n")),
    ("a begin line in capitals",
     mixed("Content-Type: text/plain\n\nBEGIN 644 setup.exe\nM\nend\n")),
    ("a begin line whose mode is no octal number",
     mixed("Content-Type: text/plain\n\nbegin 6a4 setup.exe\nM\nend\n")),
    ("a begin line whose mode runs into its name",
     mixed("Content-Type: text/plain\n\nbegin 7setup.exe\nM\nend\n")),
    ("a begin line with a CR inside its name",
     mixed("Content-Type: text/plain\n\nbegin 644 setup.\rexe\nM\nend\n")),
    ("a begin line with a vertical tab after its mode",
     mixed("Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
           "begin 7\x0bsetup.exe\nM\nend\n")),
    ("a delimiter line with trailing junk",
     written("Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=j\n\n"
             "--j junk\n" + html_b64(HTML_B64[:-1]) + "--j--\n")),
    ("a delimiter line with junk after a blank", read_on("--j x", "boundary=j")),
    ("a delimiter line that only begins with the boundary",
     written("Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=j\n\n"
             "--jjunk\n" + html_b64(HTML_B64[:-1]) + "--j--\n")),
    ("the first of two boundaries", read_on("--k", "boundary=j; boundary=k")),
    ("the RFC 2231 boundary beside a plain one", read_on("--k", "boundary=j; boundary*=''k")),
    ("an RFC 2047 word inside an RFC 2231 value",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename*=utf-8''%3D%3Futf-8%3FQ%3Fsetup%3D2Eexe%3F%3D\n" + PAYLOAD)),
    ("a plain RFC 2047 word in an RFC 2231 value",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename*=''=?utf-8?Q?setup=2Eexe?=\n" + PAYLOAD)),
    # Found by the differential fuzzer (bench/parser_fuzz), each cut down to its trick.
    ("a field name folded before its colon",
     mixed(html_b64("Content-Type: text/html\nContent-Transfer-Encoding\n : base64\n"))),
    ("an encoded word with a blank in its charset label",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename=\"=?utf 8?b?c2V0dXAuZXhl?=\"\n" + PAYLOAD)),
    ("an encoded word folded inside its base64 text",
     mixed("Content-Type: application/octet-stream; name=\"=?utf-8?B?c2V0\n dXAuZXhl?=\"\n"
           + PAYLOAD)),
    ("a charset label the relay does not decode: EBCDIC",
     mixed(html_b64("Content-Type: text/html; charset=cp037\nContent-Transfer-Encoding: base64\n",
                    HTML.decode().encode("cp037")))),
    ("a charset label in RFC 2231 pieces",
     mixed(html_b64("Content-Type: text/html; charset*0=\"utf-1\"; charset*1=\"6le\"\n"
                    "Content-Transfer-Encoding: base64\n", HTML.decode().encode("utf-16-le")))),
    ("a charset label spelled as glibc spells it",
     mixed(html_b64("Content-Type: text/html; charset=UNICODELITTLE\n"
                    "Content-Transfer-Encoding: base64\n", HTML.decode().encode("utf-16-le")))),
    ("a delimiter in other letter case after a preamble that holds a header",
     written("Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=jj\n\n"
             "--JJ\n" + HTML_QP_HEADER + "=3Cscript>a()=3C/script>\n--jj\n"
             "Content-Type: text/plain\n\nhi\n--jj--\n")),
    ("a quoted-printable \"=\" before an \"=0D\" at the line end",
     mixed(HTML_QP_HEADER + "<p>x</p></s==0D\ncript><s==0D\ncript>a()</script>\n")),
    ("a quote inside a comment before a name",
     mixed("Content-Type: application/octet-stream;(\"q) name==?utf-8?Q?setup=2Eexe?=\n"
           + PAYLOAD)),
    ("a comment between the \"=\" and \"?\" that begin an encoded word",
     written("\nContent-Transfer-Encoding: quoted-printable\n\nContent-Disposition: attachment; "
             "filename==(x)?utf-8?Q?setup=2Eexe?=\nContent-Type: application/octet-stream; "
             "name=\"a.txt\"\nContent-Transfer-Encoding: base64\n"
             "Content-Disposition: attachment; filename=\"a.txt\"\n\n")),
    ("a comment inside a token name",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename=setup.(x)exe\n" + PAYLOAD)),
    ("a comment before an RFC 2231 piece",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename*0=setup.; filename*1=(x)exe\n" + PAYLOAD)),
    ("a comment inside a percent-encoded name",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename*=utf-8''setup%2E(x)exe\n" + PAYLOAD)),
    ("a Content-* field that ends in \";\", before a field whose name holds a comment",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment;\n"
           "X-A: filename=setup.(x)exe\n" + PAYLOAD)),
    ("a backslash in a token name", mixed("Content-Type: application/octet-stream\n"
                                          "Content-Disposition: attachment; filename=setup.\\exe\n"
                                          + PAYLOAD)),
    ("a quote never closed in an RFC 2231 piece, before the piece with the extension",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename*0=setup; filename*1=\"q; filename*2*=''%2Eexe\n" + PAYLOAD)),
    ("quotes inside a token name", mixed("Content-Type: application/octet-stream\n"
                                         "Content-Disposition: attachment; filename=set\"up.e\"xe\n"
                                         + PAYLOAD)),
    ("a quoted string after a token name", mixed("Content-Type: application/octet-stream\n"
                                                 "Content-Disposition: attachment; "
                                                 "filename=setup.\"exe\"\n" + PAYLOAD)),
    ("an encoded word too long to decode that a quoted pair hides",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename=\"=\\?utf-8?B?%s?=\"\n" % b64(b"a_very_long_name_of_the_invoice_for_march.pdf.exe")
           + PAYLOAD)),
    ("a line of one byte inside a part header found in plain text",
     written("\nContent-Type: application/octet-stream;\n\0\n"
             " name=\"=?utf-8?Q?setup=2Eexe?=\"\n\n")),
    ("a field after a part header's first, found in plain text",
     written("\nContent-Type: application/octet-stream;\nX-A: 1\n"
             " name=\"=?utf-8?Q?setup=2Eexe?=\"\n\n")),
    ("an RFC 2231 name first in an unknown field",
     mixed("Content-Type: application/octet-stream;\nX-A: name*=''setup%2Eexe\n" + PAYLOAD)),
    ("a part header inside plain text",
     written("Subject: x\nMIME-Version: 1.0\nContent-Type: text/plain\n\n"
             "Content-Type: multipart/mixed; boundary=k\n\n--k\n"
             "Content-Type: application/octet-stream; name=\"setup\n .exe\"\n" + PAYLOAD
             + "--k--\n")),
    ("a line of one blank inside a folded name",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename=\"setup\n \n .exe\"\n" + PAYLOAD)),
    ("an encoded word with a blank inside, spelled by RFC 2231 pieces",
     mixed("Content-Type: application/octet-stream; name*0*=''%3D%3FUTF-8%3FQ%3Fset; "
           "name*1=\"up =2Eexe?=\"\n" + PAYLOAD)),
    ("a Content-Type longer than the relay reads",
     mixed(html_b64("Content-Type: text/html" + "".join(";\n x%d=\"%s\"" % (k, "a" * 70)
                                                      for k in range(FIELD_SIZE // 70))
                    + "\nContent-Transfer-Encoding: base64\n"))),
    ("more name pieces than the relay reads",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment"
           + "".join(";\n filename*%d=\"a\"" % k for k in range(NAME_PIECES))
           + ";\n filename*%d*=%%2Eexe\n" % NAME_PIECES + PAYLOAD)),
    ("a base64 group spread over more lines than the relay holds",
     mixed(HTML_B64 + b64(HTML)[:14] + "\n" + "\n".join(["!" * 76] * HOLD_LINES) + "\n"
           + b64(HTML)[14:] + "\n")),
    ("a base64 group spread over more lines than the relay holds, after a line of one blank",
     mixed("X-A: 1\n\t\n" + HTML_B64 + b64(HTML)[:14] + "\n"
           + "\n".join(["!" * 76] * HOLD_LINES) + "\n" + b64(HTML)[14:] + "\n")),
    ("a quoted-printable escape cut where the relay can hold the line no longer",
     mixed("Content-Type: text/html; charset=utf-7\nContent-Transfer-Encoding: quoted-printable"
           "\n\n+" + "A" * (HOLD_SIZE - 3) + "=3Cscript>a()=3C/script>\n")),
    ("more multiparts nested than the relay follows",
     written("Subject: x\nMIME-Version: 1.0\n" + "".join(
         "Content-Type: multipart/mixed; boundary=n%d\n\n--n%d\n" % (k, k) for k in range(34))
         + "Content-Type: application/octet-stream; name=\"setup\n .exe\"\n" + PAYLOAD
         + "".join("--n%d--\n" % k for k in reversed(range(34))))),
    ("a part header inside quoted-printable text once decoded",
     mixed("Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
           "hi=0D=0AContent-Type: application/octet-stream;=0D=0A name=3D\"setup=2Eexe\"=0D=0A"
           "=0D=0AQUJD\n")),
    ("a part header inside base64 text once decoded",
     mixed("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
           + b64(b"hi\r\nContent-Disposition: attachment;\r\n filename=setup.exe\r\n\r\nQUJD\r\n")
           + "\n")),
    ("a line of one byte inside a part header in base64 text once decoded",
     mixed("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
           + b64(b"hi\r\nContent-Type: application/octet-stream;\r\nx\r\n name=\"setup.exe\"\r\n"
                 b"\r\nQUJD\r\n") + "\n")),
    ("a base64 word whose left-over bits are not zero, in a value that is no token",
     mixed("Content-Type: application/octet-stream; name==?utf-8?B?Zi5qcW==?=\n" + PAYLOAD)),
    ("a base64 word that decodes to a name once its letters are folded to lower case",
     mixed("Content-Type: application/octet-stream; name==?utf-8?B?ZI5qcw==?=\n" + PAYLOAD)),
    ("a part whose header is empty, before lines that one parser reads as its header",
     mixed(html_b64("\nX-Note: 1\nContent-Type: text/html\nContent-Transfer-Encoding: base64\n"))),
    ("an RFC 2231 value folded inside its extension",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment;\n"
           " filename*=utf-8''setup%20M%C3%A4rz.ex\n\te; filename=\"setup.pdf\"\n" + PAYLOAD)),
    ("an encoded word that decodes to an encoded word",
     mixed("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename=\"=?utf-8?Q?=3D=3Futf-8=3FQ=3Fsetup=3D2Eexe=3F=3D?=\"\n" + PAYLOAD)),
]


class ParsersTest(JudgedTestCase):
    def test_every_reading_is_defused(self):
        sent = [message for _, message in CASES]
        received = []
        for message in sent:
            got = b"".join(line + b"\r\n" for line in fetch(self, message))
            self.assertEqual(len(got), len(message))
            received.append(got)
        before = self.judges.armed_everywhere(sent)
        after = self.judges.armed_everywhere(received)
        for index, (name, _) in enumerate(CASES):
            with self.subTest(name):
                self.assertTrue(any(found[index] for found in before.values()),
                                "no parser finds anything armed")
                self.assertEqual({parser: found[index] for parser, found in after.items()
                                  if found[index]}, {})


if __name__ == "__main__":
    unittest.main()
