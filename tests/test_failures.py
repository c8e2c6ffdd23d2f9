"""Sessions that end in a failure, and the relay serving on after each."""

import threading
import unittest

from harness import GREETING, REFUSAL, REFUSED, RUNNER, TIMEOUT, HeldPort, Relay, RelayTestCase

RESET = b"Error in recvLine(): Connection reset by peer"


class ServerFailureTest(RelayTestCase):
    def fetch_while_server(self, ends_body, cut=b"<img src="):
        """Starts a RETR whose server sends whole lines and cut, the start of
        a line, and once the client has the whole lines, ends_body(peer).
        Waiting matters for a reset: on Windows it discards what the relay
        has not yet read."""
        whole_lines = b"+OK\r\nfirst\r\n"
        lines_seen = threading.Event()

        def then(peer):
            peer.send(whole_lines + cut)
            lines_seen.wait(TIMEOUT)
            ends_body(peer)

        self.server.serve_one_command(then)
        client = self.relay.client_sending(b"RETR 1")
        received = client.read_exactly(whole_lines)
        lines_seen.set()
        received += client.read_to_close()
        client.close()
        self.server.finish()
        return received

    def test_no_greeting(self):
        self.server.serve(lambda peer: peer.close())
        client = self.relay.connect()
        self.assertEqual(client.read_to_close(), b"")
        client.close()
        self.server.finish()
        self.assertEqual(self.trace_until(b"outsock rx error: the server closed the connection\n"),
                         b"New Connection\noutsock rx error: the server closed the connection\n")

    def test_a_body_cut_off_reaches_the_client_exactly_as_it_arrived(self):
        # Cut mid-line, after a lone ".", after the first "." of a stuffed
        # line, and before a line's LF: nothing may make it look complete.
        cuts = [(b"<img src=", b"<_mg src="), (b".", b"."), (b"..", b".."), (b".\r", b".\r"),
                (b"\r.", b"\r."), (b"name=a.exe", b"name=a_exe")]
        for cut, got in cuts:
            with self.subTest(cut=cut):
                received = self.fetch_while_server(lambda peer: peer.close(), cut)
                self.assertEqual(received, b"+OK\r\nfirst\r\n" + got)
            with self.subTest(cut=cut, reset=True):
                received = self.fetch_while_server(lambda peer: peer.reset(), cut)
                self.assertIn(received, (b"+OK\r\nfirst\r\n", b"+OK\r\nfirst\r\n" + got))

    def test_server_closing_mid_body_delivers_what_arrived_and_closes_the_client(self):
        received = self.fetch_while_server(lambda peer: peer.close())
        self.assertEqual(received, b"+OK\r\nfirst\r\n<_mg src=")
        self.server.serve(lambda peer: peer.send_line(GREETING))
        next_client = self.relay.connect()
        self.assertEqual(next_client.read_line(), GREETING)
        next_client.close()
        self.server.finish()
        self.assertEqual(self.trace_until(b"New Connection\nBye bye\n"),
                         b"New Connection\nTx: RETR 1\r\nRx +OK\r\n"
                         b"Session ended: the server closed the connection in the middle of a "
                         b"message\nNew Connection\nBye bye\n")

    def test_server_reset_mid_body_reports_the_receive_error(self):
        received = self.fetch_while_server(lambda peer: peer.reset())
        self.assertTrue(received.startswith(b"+OK\r\nfirst\r\n"), received)
        if RUNNER:
            self.skipTest("wine reports a reset connection as closed")
        self.assertEqual(self.trace_until(RESET + b"\n"),
                         b"New Connection\nTx: RETR 1\r\nRx +OK\r\n" + RESET + b"\n")

    def test_client_reset_mid_body_closes_the_server_connection(self):
        body = b"".join(b"line %d of a long body\r\n" % i for i in range(200000))

        def then(peer):
            try:
                peer.send(b"+OK\r\n" + body + b".\r\n")
            except OSError:
                pass
            peer.read_to_close()

        self.server.serve_one_command(then)
        client = self.relay.client_sending(b"RETR 1")
        self.assertEqual(client.read_line(), b"+OK")
        client.reset()
        self.server.finish()
        self.server.serve_greeting()
        again = self.relay.connect()
        self.assertEqual(again.read_line(), GREETING)
        again.close()
        self.server.finish()

    def test_client_that_says_nothing(self):
        self.server.serve_greeting()
        client = self.relay.connect()
        self.assertEqual(client.read_line(), GREETING)
        client.close()
        self.server.finish()
        self.assertEqual(self.trace_until(b"Bye bye\n"), b"New Connection\nBye bye\n")


class QuietFailureTest(RelayTestCase):
    """With --quiet a session's failure is still printed, without the dialogue."""

    OPTIONS = ("--quiet",)

    @unittest.skipIf(RUNNER, "wine reports a reset connection as closed")
    def test_a_reset_mid_body_prints_the_receive_error(self):
        def then(peer):
            peer.send(b"+OK\r\nfirst\r\n")
            peer.reset()

        self.server.serve_one_command(then)
        client = self.relay.client_sending(b"RETR 1")
        self.assertTrue(client.read_to_close().startswith(b"+OK\r\n"))
        client.close()
        self.server.finish()
        self.assertEqual(self.trace_until(RESET + b"\n"), b"New Connection\n" + RESET + b"\n")

    def test_a_refused_command_and_a_vanished_server_print_only_the_connections_and_the_end(self):
        def then(peer):
            peer.send_line(b"+OK")
            peer.read_line()
            peer.close()

        self.server.serve_one_command(then)
        client = self.relay.connect()
        self.assertEqual(client.read_line(), GREETING)
        for command, answer in [(b"CAPA", REFUSAL), (b"USER alice", b"+OK\r\n")]:
            client.send_line(command)
            self.assertEqual(client.read_exactly(answer), answer)
        client.send_line(b"PASS secret")
        self.assertEqual(client.read_to_close(), b"")
        client.close()
        self.server.finish()
        self.server.serve_greeting()
        next_client = self.relay.connect()
        self.assertEqual(next_client.read_line(), GREETING)
        next_client.close()
        self.server.finish()
        self.assertEqual(self.trace_until(b"New Connection\nBye bye\n"),
                         b"New Connection\nSession ended: the server closed the connection\n"
                         b"New Connection\nBye bye\n")


class NoServerConnectionTest(unittest.TestCase):
    """Without a server connection each client is told why, and the relay serves on."""

    def assert_each_client_told(self, relay, reason, console_message):
        try:
            for _ in range(2):
                client = relay.connect()
                self.assertEqual(client.read_to_close(),
                                 b"-ERR Cannot connect to the server: " + reason + b"\r\n")
                client.close()
            expected = (b"New Connection\n" + console_message) * 2
            end = relay.wait_for_output(expected)
            self.assertEqual(relay.output[:end].split(b"\r\n\r\n", 1)[1], expected)
        finally:
            relay.stop()

    def setUp(self):
        self.down = HeldPort()
        self.addCleanup(self.down.close)

    def test_a_server_that_is_down(self):
        self.assert_each_client_told(
            Relay(self.down.port), REFUSED,
            b"connect() err: " + REFUSED + b" (is the server's port right?)\n")

    @unittest.skipIf(RUNNER, "descriptor limits are a POSIX matter")
    def test_a_server_socket_that_cannot_be_created(self):
        # Standard streams, the listener and the client's socket use them all.
        self.assert_each_client_told(Relay(self.down.port, descriptors=5), b"Too many open files",
                                     b"socket() err: Too many open files\n")


if __name__ == "__main__":
    unittest.main()
