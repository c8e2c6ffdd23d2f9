"""Sessions whose server stays silent or answers with something other than
POP3: the relay watches the client meanwhile, gives up on a server that
never greets, and says on the console what it saw."""

import threading
import unittest

from harness import GREETING, TIMEOUT, RelayTestCase

# The longest wait for a server's greeting, as the relay is built.
GREETING_SECONDS = 30

# Where the server falls silent: whether it greets, and the commands the
# client sends with what the server answers before its silence.
SILENCES = [
    ("before its greeting", False, []),
    ("before a status line", True, [(b"STAT", b"")]),
    ("in the middle of a body", True, [(b"RETR 1", b"+OK\r\nfirst\r\n")]),
]

# How the session ends when the server closes after a greeting: one cut off
# ends it at once, a whole line is relayed and the session goes on.
CUT_OFF = b"outsock rx error: the server closed the connection\n"
WHOLE = b"Session ended: the server left\n"

# Greetings that are not POP3, each followed by the server's close, how the
# console names them, and how the session ends.
FOREIGN_GREETINGS = [
    (b"HTTP/1.1 400 Bad Request\r\n", b"an HTTP answer (is the port a web server's?)", WHOLE),
    # A TLS alert, as a TLS server that expected a handshake may send.
    (b"\x15\x03\x03\x00\x02\x02\x32", b"TLS bytes (a TLS port needs --tls)", CUT_OFF),
    (b"\x16\x03\x01\x00\x04\x0e\x00\x00\x00", b"TLS bytes (a TLS port needs --tls)", CUT_OFF),
    (b"SSH-2.0-OpenSSH_9.2\r\n", b"neither +OK nor -ERR", WHOLE),
]


class SilentServerTest(RelayTestCase):
    def test_a_client_that_leaves_while_the_server_is_silent_frees_the_relay(self):
        for where, greets, dialogue in SILENCES:
            with self.subTest(where=where):
                received = []

                def script(peer):
                    if greets:
                        peer.send_line(GREETING)
                    for _, answer in dialogue:
                        received.append(peer.read_line())
                        peer.send(answer)
                    received.append(peer.read_to_close())

                self.server.serve(script)
                first_session = self.relay.connections
                client = self.relay.connect()
                if greets:
                    self.assertEqual(client.read_line(), GREETING)
                for command, answer in dialogue:
                    client.send_line(command)
                    self.assertEqual(client.read_exactly(answer), answer)
                client.close()
                # The server's connection is closed, without a QUIT.
                self.server.finish()
                self.assertEqual(received, [command for command, _ in dialogue] + [b""])
                start = self.relay.wait_for_session(first_session)
                end = self.relay.wait_for_output(b"Session ended: the client left\n", start)
                self.assertNotIn(b"Bye bye", self.relay.output[start:end])
        self.server.serve_greeting()
        next_client = self.relay.connect()
        self.assertEqual(next_client.read_line(), GREETING)
        next_client.close()
        self.server.finish()

    def test_commands_a_client_sends_while_the_server_is_answering_wait_their_turn(self):
        # The second command arrives while the relay waits for the first one's
        # answer: more bytes from the client are not its leaving.
        second_sent = threading.Event()
        received = []

        def script(peer):
            peer.send_line(GREETING)
            received.append(peer.read_line())
            second_sent.wait(TIMEOUT)
            peer.send(b"+OK 2 320\r\n")
            received.append(peer.read_line())
            peer.send(b"+OK\r\n")
            received.append(peer.read_to_close())

        self.server.serve(script)
        client = self.relay.connect()
        self.assertEqual(client.read_line(), GREETING)
        client.send_line(b"STAT")
        self.relay.wait_for_output(b"Tx: STAT\r\n", self.relay.wait_for_session(self.first_session))
        client.send_line(b"NOOP")
        second_sent.set()
        self.assertEqual(client.read_exactly(b"+OK 2 320\r\n+OK\r\n"), b"+OK 2 320\r\n+OK\r\n")
        client.close()
        self.server.finish()
        self.assertEqual(received, [b"STAT", b"NOOP", b""])
        self.assertEqual(self.trace_until(b"Bye bye\n"),
                         b"New Connection\nTx: STAT\r\nRx +OK 2 320\r\nTx: NOOP\r\nRx +OK\r\n"
                         b"Bye bye\n")

    def test_a_server_that_sends_no_greeting_is_given_up_and_both_are_told_why(self):
        def silent(peer):
            peer.sock.settimeout(GREETING_SECONDS + TIMEOUT)
            peer.read_to_close()

        self.server.serve(silent)
        client = self.relay.connect()
        client.sock.settimeout(GREETING_SECONDS + TIMEOUT)
        self.assertEqual(client.read_to_close(),
                         b"-ERR The server sent no greeting in 30 seconds\r\n")
        client.close()
        self.server.finish()
        said = (b"outsock rx error: the server sent no greeting in 30 seconds (a TLS port, such as "
                b"995, needs --tls)\n")
        self.assertEqual(self.trace_until(said), b"New Connection\n" + said)

    def test_a_greeting_that_is_not_pop3_is_named_on_the_console(self):
        for greeting, name, ending in FOREIGN_GREETINGS:
            with self.subTest(greeting=greeting):
                self.server.serve(lambda peer: peer.send(greeting))
                first_session = self.relay.connections
                client = self.relay.connect()
                # What arrived goes on to the client as it came.
                self.assertEqual(client.read_to_close(), greeting)
                client.close()
                self.server.finish()
                start = self.relay.wait_for_session(first_session)
                end = self.relay.wait_for_output(ending, start)
                self.assertEqual(self.relay.output[start:end], b"New Connection\n"
                                 b"The server's greeting is not POP3: " + name + b"\n" + ending)


class SilentTlsServerTest(RelayTestCase):
    OPTIONS = ("--tls",)

    def test_a_client_that_leaves_during_the_handshake_frees_the_relay(self):
        received = []
        self.server.serve(lambda peer: received.append(peer.read_to_close()))
        client = self.relay.connect()
        client.close()
        # The server's connection is closed once the client has gone.
        self.server.finish()
        # A TLS handshake record, and nothing else.
        self.assertEqual(received[0][:1], b"\x16")
        self.assertEqual(self.trace_until(b"Session ended: the client left\n"),
                         b"New Connection\nSession ended: the client left\n")


if __name__ == "__main__":
    unittest.main()
