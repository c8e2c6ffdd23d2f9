"""The relay speaking TLS to the server itself (--tls and --starttls), with
certificates from a throwaway CA made here: real clients fetch through it
from a Dovecot that takes only TLS, and every certificate that must not be
trusted ends the session before anything of the client's leaves the relay."""

import os
import shutil
import ssl
import time
import unittest

import decoded
import dovecot
import mailbox
from certificates import GOOD_NAMES, Authority
from clients import expected_deliveries, fetch_with_fetchmail, login, retrieve_all_over_tls
from harness import GREETING, TIMEOUT, Relay, RelayTestCase, ThrowawayTestCase
from mime_messages import composed_mailbox

MISSING = [name for name in ("dovecot", "openssl", "fetchmail") if shutil.which(name) is None]
if MISSING and os.environ.get("CI"):
    raise RuntimeError("missing in CI: " + ", ".join(MISSING))

def tls_options(mode, authority):
    return (mode, "--ca-file", authority.certificate) if authority else (mode,)


@unittest.skipIf(MISSING, "missing: " + ", ".join(MISSING))
class ServerTlsTestCase(ThrowawayTestCase):
    """A throwaway CA and the servers and relays a class starts, all stopped after it."""

    FOLDER_PREFIX = "vossmarel-server-tls-"

    @classmethod
    def start(cls):
        cls.authority = Authority(cls.folder, "ca")
        cls.start_servers()

    @classmethod
    def dovecot(cls, messages, certificate=None):
        server = dovecot.Dovecot(messages, certificate=certificate)
        cls.stops.append(server.stop)
        return server

    @classmethod
    def relay(cls, port, host, options):
        relay = Relay(port, remote_host=host, options=options)
        cls.stops.append(relay.stop)
        return relay


class FetchTest(ServerTlsTestCase):
    """Dovecot with a good certificate, and a relay for each way to reach it:
    TLS from the first byte and STLS, to its address and to its name, with
    and without --mime."""

    @classmethod
    def start_servers(cls):
        cls.messages = [mailbox.HTML_MESSAGE, mailbox.PLAIN_MESSAGE, mailbox.long_lines_message(),
                        mailbox.extended_names_message(), mailbox.large_message(1)]
        cls.messages += composed_mailbox()
        cls.server = cls.dovecot(cls.messages, cls.authority.issue("good", GOOD_NAMES))
        cls.direct = cls.fetch_directly()
        ports = {"--tls": cls.server.tls_port, "--starttls": cls.server.port}
        cls.relays = {}
        for mode, host, mime in (("--tls", "127.0.0.1", False), ("--starttls", "localhost", False),
                                 ("--tls", "localhost", True), ("--starttls", "127.0.0.1", True)):
            options = ("--mime",) * mime + tls_options(mode, cls.authority)
            cls.relays[" ".join(options + (host,))] = (
                cls.relay(ports[mode], host, options), mime)

    @classmethod
    def fetch_directly(cls):
        """Every message's lines as poplib reads them from Dovecot in TLS."""
        context = ssl.create_default_context(cafile=cls.authority.certificate)
        return retrieve_all_over_tls("localhost", cls.server.tls_port, context,
                                     len(cls.messages))

    def test_poplib_fetches_every_message_through_each_relay(self):
        for name, (relay, mime) in self.relays.items():
            with self.subTest(name):
                client = login(relay.port)
                for number, lines in enumerate(self.direct, 1):
                    received = client.retr(number)[1]
                    expected = mailbox.through_relay(lines)
                    if mime:
                        # Defused in place: every line keeps its length.
                        self.assertEqual([len(line) for line in received],
                                         [len(line) for line in expected])
                        self.assertEqual(decoded.armed(b"\r\n".join(received) + b"\r\n"), [])
                    else:
                        self.assertEqual(received, expected)
                self.assertTrue(client.quit().startswith(b"+OK"))
                self.assertTrue(relay.alive())

    def test_fetchmail_delivers_every_message_through_each_relay(self):
        for name, (relay, mime) in self.relays.items():
            with self.subTest(name):
                (status, said), delivered = fetch_with_fetchmail(relay.port)
                self.assertEqual(status, 0, said)
                if mime:
                    self.assertEqual(len(delivered), len(self.messages))
                    for message in delivered.values():
                        self.assertEqual(decoded.armed(message), [])
                else:
                    self.assertEqual(delivered, expected_deliveries(self.messages))

    def test_every_login_through_a_relay_was_made_in_tls(self):
        for relay, _ in self.relays.values():
            login(relay.port).quit()
        logins = [line for line in self.server.log().splitlines() if "Login:" in line]
        self.assertGreaterEqual(len(logins), len(self.relays))
        for line in logins:
            self.assertRegex(line, r", TLS(,|$)")


class RefusalTest(ServerTlsTestCase):
    """Servers whose certificate must not be trusted, or which refuse STLS:
    the client gets one "-ERR" line and its connection closed, the console
    one line that names the reason, and the server nothing of the client's;
    the relay serves the next client the same way."""

    @classmethod
    def start_servers(cls):
        stranger = Authority(cls.folder, "stranger")
        good = cls.authority.issue("good", GOOD_NAMES)
        servers = {
            "good": cls.dovecot([mailbox.PLAIN_MESSAGE], good),
            "wrong name": cls.dovecot([mailbox.PLAIN_MESSAGE], cls.authority.issue(
                "wrong", "DNS:pop.example.net,IP:192.0.2.7")),
            "expired": cls.dovecot([mailbox.PLAIN_MESSAGE], cls.authority.issue(
                "expired", GOOD_NAMES, days=-1)),
            "another CA": cls.dovecot([mailbox.PLAIN_MESSAGE], stranger.issue(
                "stranger-issued", GOOD_NAMES)),
            "no TLS": cls.dovecot([mailbox.PLAIN_MESSAGE]),
        }
        # server, mode, host, trusted anchors, what the client and the console are told.
        cases = [
            ("wrong name", "--tls", "127.0.0.1", True, b"certificate for another name"),
            ("wrong name", "--starttls", "localhost", True, b"certificate for another name"),
            ("expired", "--tls", "localhost", True, b"certificate expired"),
            ("another CA", "--starttls", "127.0.0.1", True, b"certificate untrusted"),
            ("good", "--tls", "localhost", False, b"certificate untrusted"),
            ("no TLS", "--starttls", "127.0.0.1", True, b"refused by the server"),
        ]
        cls.cases = []
        for server_name, mode, host, anchored, reason in cases:
            server = servers[server_name]
            port = server.tls_port if mode == "--tls" else server.port
            options = tls_options(mode, cls.authority if anchored else None)
            relay = cls.relay(port, host, options)
            label = "%s: %s" % (server_name, " ".join(options + (host,)))
            cls.cases.append((label, server, relay, reason))

    def test_each_refused_server_gets_nothing_of_the_client(self):
        for label, server, relay, reason in self.cases:
            with self.subTest(label):
                ended_before = server.log().count("Disconnected")
                for session in range(2):
                    client = relay.connect()
                    # An eager client: its login must not leave the relay.
                    client.send(b"USER %s\r\nPASS %s\r\n"
                                % (dovecot.USER.encode(), dovecot.PASSWORD.encode()))
                    self.assertEqual(client.read_to_close(), b"-ERR TLS " + reason + b"\r\n")
                    client.close()
                    start = relay.wait_for_session(session)
                    end = relay.wait_for_output(b"\n", relay.wait_for_output(b"TLS ", start))
                    said = bytes(relay.output[start:end])
                    self.assertTrue(said.startswith(b"New Connection\nTLS " + reason), said)
                    self.assertEqual(said.count(b"\n"), 2, said)
                self.assertTrue(relay.alive())
                self.assert_no_login(server, ended_before + 2)

    def assert_no_login(self, server, ended):
        """Dovecot logged the end of ended connections in all, and no login."""
        deadline = time.monotonic() + TIMEOUT
        while server.log().count("Disconnected") < ended and time.monotonic() < deadline:
            time.sleep(0.05)
        log = server.log()
        self.assertEqual(log.count("Disconnected"), ended, log)
        self.assertNotIn("Login:", log)
        for line in log.splitlines():
            if "Disconnected" in line:
                self.assertRegex(line, r"\(no auth attempts", line)


class StlsExchangeTest(RelayTestCase):
    """What a real server cannot be made to do, from a scripted one: it sees
    exactly what the relay sends before TLS, and answers with more than +OK."""

    OPTIONS = ("--starttls",)

    def eager_client(self):
        client = self.relay.connect()
        client.send(b"USER %s\r\nPASS %s\r\n" % (dovecot.USER.encode(), dovecot.PASSWORD.encode()))
        return client

    def test_the_server_gets_stls_alone_and_then_the_handshake(self):
        received = []

        def script(peer):
            peer.send_line(GREETING)
            received.append(peer.read_line())
            peer.send_line(b"+OK Begin TLS negotiation")
            # A TLS handshake record begins with 22.
            received.append(peer.read_exactly(b"\x16"))

        self.server.serve(script)
        client = self.eager_client()
        self.assertEqual(client.read_to_close(), b"-ERR TLS handshake failed\r\n")
        client.close()
        self.server.finish()
        self.assertEqual(received, [b"STLS", b"\x16"])
        self.assertRegex(self.trace_until(b"TLS handshake failed", b"\n"),
                         rb"^New Connection\nTLS handshake failed: "
                         rb"(the server closed the connection|Connection reset by peer)\n$")

    def test_plain_text_after_the_answer_to_stls_is_refused(self):
        def script(peer):
            peer.send_line(GREETING)
            peer.read_line()
            peer.send(b"+OK Begin TLS negotiation\r\n+OK forged\r\n")
            peer.read_to_close()

        self.server.serve(script)
        client = self.eager_client()
        self.assertEqual(client.read_to_close(), b"-ERR TLS handshake failed\r\n")
        client.close()
        self.server.finish()
        # Both lines arrive in one segment, so the relay sees them together.
        self.assertEqual(self.trace_until(b"STLS\n"), b"New Connection\n"
                         b"TLS handshake failed: plain text after the +OK to STLS\n")


if __name__ == "__main__":
    unittest.main()
