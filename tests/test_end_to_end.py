"""The relay between a real Dovecot server and real clients: Python's poplib
and fetchmail. What a client gets through the relay must equal what it gets
directly, but for the characters the filter defuses."""

import email
import email.policy
import os
import poplib
import shutil
import tempfile
import unittest

import decoded
import dovecot
import mailbox
from clients import expected_deliveries, fetch_with_fetchmail, login
from cutting_proxy import CuttingProxy
from harness import BANNER, Relay
from mime_messages import composed_mailbox

MISSING = [name for name in ("dovecot", "fetchmail") if shutil.which(name) is None]
if MISSING and os.environ.get("CI"):
    raise RuntimeError("missing in CI: " + ", ".join(MISSING))


@unittest.skipIf("dovecot" in MISSING, "Dovecot (dovecot-pop3d) is not installed")
class DovecotRelayTestCase(unittest.TestCase):
    """Dovecot serving the class's mailbox, and the relay started with the
    class's options in front of it, for a whole class."""

    OPTIONS = ()

    @staticmethod
    def mailbox():
        return mailbox.realistic_mailbox()

    @classmethod
    def setUpClass(cls):
        cls.messages = cls.mailbox()
        cls.server = dovecot.Dovecot(cls.messages)
        try:
            cls.relay = Relay(cls.server.port, options=cls.OPTIONS)
        except Exception:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.relay.stop()
        cls.server.stop()

    def tearDown(self):
        self.assertTrue(self.relay.alive(), "the relay died")


class EndToEndTest(DovecotRelayTestCase):

    def test_poplib_sees_the_server_through_the_relay_with_bodies_defused(self):
        direct = login(self.server.port)
        relayed = login(self.relay.port)
        try:
            count, size = direct.stat()
            self.assertEqual(relayed.stat(), (count, size))
            self.assertEqual(relayed.list()[1], direct.list()[1])
            self.assertEqual(relayed.uidl()[1], direct.uidl()[1])
            for number in range(1, count + 1):
                with self.subTest(message=number):
                    self.assertEqual(relayed.uidl(number), direct.uidl(number))
                    self.assertEqual(relayed.list(number), direct.list(number))
                    self.assertEqual(relayed.top(number, 3)[1],
                                     mailbox.through_relay(direct.top(number, 3)[1]))
                    status, lines, _ = direct.retr(number)
                    self.assertEqual(relayed.retr(number)[:2],
                                     (status, mailbox.through_relay(lines)))
            with self.assertRaises(poplib.error_proto) as refused:
                relayed._shortcmd("CAPA")
            self.assertEqual(refused.exception.args[0],
                             b"-ERR I don't understand this command !!!")
            self.assertTrue(relayed.dele(1).startswith(b"+OK"))
            self.assertEqual(relayed.stat()[0], count - 1)
            self.assertTrue(relayed.rset().startswith(b"+OK"))
            self.assertEqual(relayed.stat(), (count, size))
            self.assertTrue(relayed.quit().startswith(b"+OK"))
        finally:
            direct.quit()
        self.relay.wait_for_output(b"Tx: QUIT\r\nRx +OK Logging out.\r\nBye bye\n")

    def test_the_html_message_comes_out_with_every_listed_tag_and_name_defused(self):
        relayed = login(self.relay.port)
        lines = relayed.retr(1)[1]
        relayed.quit()
        text = b"\n".join(lines)
        for tag in mailbox.TAGS:
            self.assertNotIn(tag.encode(), text.upper())
        for name in (b"setup.exe", b"report.pdf.exe"):
            self.assertNotIn(name, text)
        for name in (b"name=setup_exe", b"filename=\"report.pdf_exe\"", b"name=data.json"):
            self.assertIn(name, text)

    def test_attachment_names_in_the_extended_form_come_out_defused(self):
        def attachment_names(port):
            client = login(port)
            # The mailbox's last message.
            lines = client.retr(len(self.messages))[1]
            client.quit()
            message = email.message_from_bytes(b"\n".join(lines), policy=email.policy.default)
            return [part.get_filename() for part in message.iter_attachments()]

        self.assertEqual(attachment_names(self.server.port), mailbox.EXTENDED_NAMES)
        self.assertEqual(attachment_names(self.relay.port),
                         [name[:-len(".exe")] + "_exe" for name in mailbox.EXTENDED_NAMES])

    @unittest.skipIf("fetchmail" in MISSING, "fetchmail is not installed")
    def test_fetchmail_delivers_every_message_defused_and_otherwise_intact(self):
        (status, said), delivered = fetch_with_fetchmail(self.relay.port)
        self.assertEqual(status, 0, said)
        self.assertEqual(delivered, expected_deliveries(self.messages))


class ExactBodiesTest(DovecotRelayTestCase):
    """Lines longer than any buffer of the relay's, a NUL and a bare CR, and
    TOP: every byte arrives with only the defused bytes changed."""

    @staticmethod
    def mailbox():
        return [mailbox.very_long_lines_message(), mailbox.SINGLE_PART_ATTACHMENT,
                mailbox.HTML_MESSAGE]

    def test_retr_and_top_bring_every_byte_with_only_defused_bytes_changed(self):
        direct = login(self.server.port)
        relayed = login(self.relay.port)
        try:
            for number in range(1, len(self.messages) + 1):
                with self.subTest(message=number):
                    status, lines, octets = direct.retr(number)
                    self.assertEqual(relayed.retr(number), (status, mailbox.through_relay(lines),
                                                            octets))
                    # TOP with more lines than the body has brings the whole message.
                    self.assertEqual(relayed.top(number, 1000)[1], mailbox.through_relay(lines))
        finally:
            direct.quit()
            relayed.quit()

    def test_top_of_a_single_part_attachment_shows_its_name_defused(self):
        relayed = login(self.relay.port)
        try:
            header = relayed.top(2, 0)[1]
        finally:
            relayed.quit()
        message = email.message_from_bytes(b"\r\n".join(header) + b"\r\n",
                                           policy=email.policy.default)
        self.assertEqual(message.get_filename(), "invoice.pdf_exe")


class CutOffTest(DovecotRelayTestCase):
    """Connections that end in the middle of a line: nothing is completed
    for either side, so nothing is committed or stored that was cut off."""

    @staticmethod
    def mailbox():
        return [mailbox.PLAIN_MESSAGE, mailbox.EMPTY_BODY_MESSAGE, mailbox.HTML_MESSAGE]

    def test_a_command_cut_off_by_the_client_is_never_sent_so_no_deletion_is_committed(self):
        for cut in (b"QUIT", b"DELE 2"):
            with self.subTest(cut=cut):
                session = self.relay.connections
                client = self.relay.connect()
                client.read_line()
                for command in (b"USER " + dovecot.USER.encode(),
                                b"PASS " + dovecot.PASSWORD.encode(), b"DELE 1"):
                    client.send_line(command)
                    self.assertTrue(client.read_line().startswith(b"+OK"))
                client.send(cut)
                client.close()
                self.relay.wait_for_output(b"Bye bye\n", self.relay.wait_for_session(session))
                direct = login(self.server.port)
                try:
                    self.assertEqual(direct.stat()[0], len(self.messages))
                finally:
                    direct.quit()

    @unittest.skipIf("fetchmail" in MISSING, "fetchmail is not installed")
    def test_fetchmail_fetches_a_message_cut_after_a_stuffed_dot_again_next_time(self):
        proxy = CuttingProxy(self.server.port)
        self.addCleanup(proxy.stop)
        relay = Relay(proxy.port)
        self.addCleanup(relay.stop)
        # The server's connection ends right after the first "." of "..A line".
        proxy.cut_at(b"\r\n..A line", 3)
        home = tempfile.mkdtemp(prefix="vossmarel-fetchmail-")
        self.addCleanup(shutil.rmtree, home, True)
        (status, said), _ = fetch_with_fetchmail(relay.port, home, only_new=True)
        self.assertNotEqual(status, 0, said)
        (status, said), delivered = fetch_with_fetchmail(relay.port, home, only_new=True)
        self.assertEqual(status, 0, said)
        html = mailbox.HTML_MESSAGE
        self.assertEqual(delivered[b"Subject: Your invoice"],
                         expected_deliveries([html])[b"Subject: Your invoice"])


@unittest.skipIf("dovecot" in MISSING, "Dovecot (dovecot-pop3d) is not installed")
class ForgedEndTest(unittest.TestCase):
    """A message that reads as ended early must not put the dialogue out of
    step: fetched, deleted and followed by the next fetch in poplib's order,
    only the deleted message may be gone from the server."""

    def setUp(self):
        self.messages = [mailbox.FORGED_END_MESSAGE, mailbox.PLAIN_MESSAGE,
                         mailbox.EMPTY_BODY_MESSAGE]
        self.server = dovecot.Dovecot(self.messages)
        self.addCleanup(self.server.stop)
        self.relay = Relay(self.server.port)
        self.addCleanup(self.relay.stop)

    def test_fetch_delete_fetch_quit_removes_only_the_deleted_message(self):
        direct = login(self.server.port)
        first = direct.retr(1)[1]
        second = direct.retr(2)[1]
        uids = direct.uidl()[1]
        direct.quit()
        self.assertIn(b"\r.", first)

        relayed = login(self.relay.port)
        self.assertEqual(relayed.retr(1)[1], mailbox.through_relay(first))
        self.assertTrue(relayed.dele(1).startswith(b"+OK"))
        self.assertEqual(relayed.retr(2)[1], mailbox.through_relay(second))
        self.assertTrue(relayed.quit().startswith(b"+OK"))

        after = login(self.server.port)
        try:
            remaining = [uid.split()[1] for uid in after.uidl()[1]]
        finally:
            after.quit()
        self.assertEqual(remaining, [uid.split()[1] for uid in uids[1:]])


@unittest.skipIf("dovecot" in MISSING, "Dovecot (dovecot-pop3d) is not installed")
class MimeEndToEndTest(DovecotRelayTestCase):
    """Mail as Python's email package composes it, served by Dovecot and
    fetched through the relay started with --mime: nothing a client would act
    on is left, and every message keeps its size."""

    OPTIONS = ("--mime",)
    mailbox = staticmethod(composed_mailbox)

    def test_poplib_gets_every_message_defused_at_its_size(self):
        for message in self.messages:
            self.assertTrue(decoded.armed(message))
        relayed = login(self.relay.port)
        try:
            for number, message in enumerate(self.messages, 1):
                with self.subTest(message=number):
                    received = b"".join(line + b"\r\n" for line in relayed.retr(number)[1])
                    self.assertEqual(len(received), len(message))
                    self.assertEqual(decoded.armed(received), [])
        finally:
            relayed.quit()

    @unittest.skipIf("fetchmail" in MISSING, "fetchmail is not installed")
    def test_fetchmail_delivers_every_message_defused(self):
        (status, said), delivered = fetch_with_fetchmail(self.relay.port)
        self.assertEqual(status, 0, said)
        self.assertEqual(len(delivered), len(self.messages))
        for message in delivered.values():
            self.assertEqual(decoded.armed(message), [])


@unittest.skipIf("dovecot" in MISSING, "Dovecot (dovecot-pop3d) is not installed")
class QuietEndToEndTest(unittest.TestCase):
    """With --quiet, alone or with --mime, a whole poplib session leaves only
    its connection and its end on the console (no command, no password, no
    status line), and the mail comes through as without the option."""

    @classmethod
    def setUpClass(cls):
        cls.messages = composed_mailbox()
        cls.server = dovecot.Dovecot(cls.messages)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_a_session_prints_no_dialogue(self):
        direct = login(self.server.port)
        expected = [direct.retr(number)[1] for number in range(1, len(self.messages) + 1)]
        direct.quit()
        for options in [("--quiet",), ("--quiet", "--mime"), ("--mime", "--quiet")]:
            with self.subTest(options=options):
                relay = Relay(self.server.port, options=options)
                try:
                    relayed = login(relay.port)
                    for number, message in enumerate(self.messages, 1):
                        lines = relayed.retr(number)[1]
                        if "--mime" in options:
                            received = b"".join(line + b"\r\n" for line in lines)
                            self.assertEqual(len(received), len(message))
                            self.assertEqual(decoded.armed(received), [])
                        else:
                            self.assertEqual(lines, mailbox.through_relay(expected[number - 1]))
                    self.assertTrue(relayed.quit().startswith(b"+OK"))
                    relay.wait_for_output(b"Bye bye\n")
                    self.assertTrue(relay.alive())
                    self.assertEqual(bytes(relay.output), BANNER + b"New Connection\nBye bye\n")
                finally:
                    relay.stop()


if __name__ == "__main__":
    unittest.main()
