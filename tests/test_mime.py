"""RETR bodies relayed with --mime, judged as a mail client decodes them:
every name and tag a client would act on in the original is defused in what
the client receives, and nothing else decodes differently from what the line
filter alone makes of it. Without the option the same messages get the line
filter alone, byte for byte."""

import random
import unittest

import decoded
import mailbox
from harness import GREETING, RelayTestCase
from mime_messages import CASES, HTML_QP, PLAIN, mixed, random_hidden_message, random_message

RANDOM_MESSAGES = 150


def serve_retr(message):
    """A server script that answers one RETR with message, dot-stuffed."""
    lines = message.split(b"\r\n")[:-1]
    body = b"".join((b"." + line if line.startswith(b".") else line) + b"\r\n" for line in lines)

    def script(peer):
        peer.send_line(GREETING)
        peer.read_line()
        peer.send(b"+OK\r\n" + body + b".\r\n")
        peer.read_to_close()

    return script


def line_filtered(message):
    """The message as the line filter alone delivers it."""
    return mailbox.through_relay(message.split(b"\r\n")[:-1])


def fetch(test, message):
    """The message as the client receives it through the relay."""
    test.server.serve(serve_retr(message))
    client = test.relay.connect()
    test.assertEqual(client.read_line(), GREETING)
    client.send_line(b"RETR 1")
    test.assertEqual(client.read_line(), b"+OK")
    lines = []
    while True:
        line = client.read_line()
        if line == b".":
            break
        lines.append(line[1:] if line.startswith(b".") else line)
    client.close()
    test.server.finish()
    return lines


class MimeTest(RelayTestCase):
    OPTIONS = ("--mime",)

    def test_every_armed_name_and_tag_is_defused_and_nothing_else_changes(self):
        for name, message in CASES:
            with self.subTest(name):
                before = decoded.armed(message)
                self.assertTrue(before, "the case hides nothing")
                lines = fetch(self, message)
                received = b"".join(line + b"\r\n" for line in lines)
                self.assertEqual(len(received), len(message))
                self.assertEqual(len(lines), message.count(b"\r\n"))
                self.assertEqual(decoded.armed(received), [])
                armed_parts = {index for index, _ in before}
                filtered = b"".join(line + b"\r\n" for line in line_filtered(message))
                self.assertTrue(decoded.armed(filtered), "the line filter alone defuses it")
                for index, (kept, got) in enumerate(zip(decoded.decoded_parts(filtered),
                                                        decoded.decoded_parts(received))):
                    self.assertEqual(got[0], kept[0])
                    if index not in armed_parts:
                        self.assertEqual(got, kept, "part %d changed" % index)

    def test_html_keeps_its_tags_as_tags_and_text_keeps_the_line_rule(self):
        message = mixed("Content-Type: text/html\n\n<p>a</p><img src=x><IFRAME src=y></iframe>\n",
                        HTML_QP + "<img src=3Dx> =3Cscript>a()</script>\n", PLAIN)
        received = b"".join(line + b"\r\n" for line in fetch(self, message))
        self.assertEqual([content for _, _, content in decoded.decoded_parts(received)],
                         ["<p>a</p><i_g s_c=x><style  s_c=y></style >\r\n",
                          "<i_g s_c=x> <style >_()</style >\r\n",
                          "See setup.exe and <_mg src=x> as text.\r\n"])

    def test_random_messages_keep_nothing_armed(self):
        rng = random.Random(20261212)
        for make in (random_message, random_hidden_message):
            for number in range(RANDOM_MESSAGES):
                message = make(rng)
                with self.subTest(make=make.__name__, number=number):
                    received = b"".join(line + b"\r\n" for line in fetch(self, message))
                    self.assertEqual(len(received), len(message))
                    self.assertEqual(decoded.armed(received), [])


class DefaultModeTest(RelayTestCase):
    def test_the_same_messages_get_the_line_filter_alone(self):
        for name, message in CASES:
            with self.subTest(name):
                self.assertEqual(fetch(self, message), line_filtered(message))


if __name__ == "__main__":
    unittest.main()
