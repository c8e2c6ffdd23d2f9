"""Sessions whose peer stops taking part: the relay gives up on them once its
inactivity limit has passed and serves the next client. They run on a build
with a limit of a few seconds, which VOSSMAREL_IDLE_SECONDS gives."""

import os
import re
import socket
import subprocess
import time
import unittest

from harness import GREETING, RUNNER, TIMEOUT, RelayTestCase

IDLE_SECONDS = int(os.environ["VOSSMAREL_IDLE_SECONDS"])

# A body far larger than what loopback sockets buffer on the way from the
# server to a client that reads nothing, sent a megabyte at a time.
FLOOD_LINE = b"x" * 1022 + b"\r\n"
FLOOD_CHUNK = FLOOD_LINE * 1024
FLOOD_CHUNKS = 64

# An ss timer of at most a minute: "1min", "59sec", "59.812ms" or "812ms".
WITHIN_A_MINUTE = re.compile(r"^(1min|\d{1,2}(sec|\.\d+ms)|\d+ms)$")


def assert_nothing_arrives_before(peer, deadline):
    """Fails when peer receives anything before the monotonic deadline."""
    peer.sock.settimeout(max(deadline - time.monotonic(), 0))
    try:
        data = peer.sock.recv(1)
    except socket.timeout:
        return
    finally:
        peer.sock.settimeout(TIMEOUT)
    raise AssertionError("received %r before the limit had passed" % data)


def keepalive_timers():
    """The keepalive timer of each established TCP connection that has one,
    by (local address, peer address)."""
    listing = subprocess.run(["ss", "-tnoH", "state", "established"], capture_output=True,
                             check=True, timeout=TIMEOUT, text=True).stdout
    timers = {}
    for row in listing.splitlines():
        found = re.search(r"(\S+)\s+(\S+)\s+timer:\(keepalive,([^,]+),", row)
        if found:
            timers[found.group(1), found.group(2)] = found.group(3)
    return timers


class IdleTest(RelayTestCase):
    def assert_next_client_served(self, waiting):
        """The client waiting while the session before it held the relay is
        greeted once the relay has given that session up."""
        self.server.finish()
        self.server.serve_greeting()
        self.assertEqual(waiting.read_line(), GREETING)
        waiting.close()
        self.server.finish()

    def test_a_silent_client_is_given_up_once_the_limit_has_passed(self):
        self.server.serve_greeting()
        silent = self.relay.connect()
        self.assertEqual(silent.read_line(), GREETING)
        silent_since = time.monotonic()
        waiting = self.relay.connect()
        assert_nothing_arrives_before(waiting, silent_since + IDLE_SECONDS - 1)
        self.assert_next_client_served(waiting)
        self.assertEqual(silent.read_to_close(), b"")
        silent.close()
        self.assertEqual(self.trace_until(b"Bye bye\nNew Connection\n"),
                         b"New Connection\nError in recvLine(): the client sent nothing for %d "
                         b"seconds\nBye bye\nNew Connection\n" % IDLE_SECONDS)

    def test_a_server_silent_mid_body_is_given_up_after_its_client_left(self):
        def then(peer):
            peer.send(b"+OK\r\nfirst\r\n")
            peer.read_to_close()

        self.server.serve_one_command(then)
        client = self.relay.client_sending(b"RETR 1")
        self.assertEqual(client.read_exactly(b"+OK\r\nfirst\r\n"), b"+OK\r\nfirst\r\n")
        client.close()
        self.assert_next_client_served(self.relay.connect())
        self.assertEqual(self.trace_until(b"Session ended: the client left\nNew Connection\n"),
                         b"New Connection\nTx: RETR 1\r\nRx +OK\r\n"
                         b"Session ended: the client left\nNew Connection\n")

    def test_a_client_that_stops_reading_a_body_is_given_up(self):
        def then(peer):
            try:
                peer.send(b"+OK\r\n")
                for _ in range(FLOOD_CHUNKS):
                    peer.send(FLOOD_CHUNK)
            except (BrokenPipeError, ConnectionResetError):
                return
            peer.read_to_close()

        self.server.serve_one_command(then)
        stalled = self.relay.client_sending(b"RETR 1")
        self.assertEqual(stalled.read_line(), b"+OK")
        self.assert_next_client_served(self.relay.connect())
        stalled.close()
        stalled_line = b"Error in send(): the client took nothing for %d seconds\n" % IDLE_SECONDS
        self.assertEqual(self.trace_until(stalled_line + b"New Connection\n"),
                         b"New Connection\nTx: RETR 1\r\nRx +OK\r\n" + stalled_line +
                         b"New Connection\n")

    def test_a_body_with_pauses_shorter_than_the_limit_arrives_whole(self):
        pieces = [b"+OK\r\nfirst\r\n", b"second\r\n", b"third\r\n.\r\n"]

        def then(peer):
            # Together the pauses outlast the limit; each alone does not.
            for piece in pieces:
                time.sleep(IDLE_SECONDS / 2)
                peer.send(piece)
            peer.read_to_close()

        self.server.serve_one_command(then)
        client = self.relay.client_sending(b"RETR 1")
        whole = b"".join(pieces)
        self.assertEqual(client.read_exactly(whole), whole)
        client.close()
        self.server.finish()
        self.assertEqual(self.trace_until(b"Bye bye\n"),
                         b"New Connection\nTx: RETR 1\r\nRx +OK\r\nBye bye\n")

    def test_both_session_sockets_probe_their_peer_within_a_minute(self):
        self.server.serve_greeting()
        client = self.relay.connect()
        self.assertEqual(client.read_line(), GREETING)
        relay_end = "127.0.0.1:%d" % self.relay.port
        client_end = "127.0.0.1:%d" % client.sock.getsockname()[1]
        server_end = "127.0.0.1:%d" % self.server.port
        timers = keepalive_timers()
        client_timer = timers.get((relay_end, client_end))
        server_timers = [timer for (_, peer), timer in timers.items() if peer == server_end]
        client.close()
        self.server.finish()
        self.assertIsNotNone(client_timer, timers)
        self.assertEqual(len(server_timers), 1, timers)
        for timer in (client_timer, server_timers[0]):
            self.assertRegex(timer, WITHIN_A_MINUTE)


class TlsIdleTest(RelayTestCase):
    OPTIONS = ("--tls",)

    def test_a_server_silent_in_the_handshake_is_given_up_once_the_limit_has_passed(self):
        received = []
        self.server.serve(lambda peer: received.append(peer.read_to_close()))
        client = self.relay.connect()
        since = time.monotonic()
        client.send_line(b"USER alice")
        assert_nothing_arrives_before(client, since + IDLE_SECONDS - 1)
        self.assertEqual(client.read_to_close(), b"-ERR TLS handshake failed\r\n")
        client.close()
        self.server.finish()
        self.assertNotIn(b"USER", received[0])
        self.assertEqual(self.trace_until(b"TLS handshake failed", b"\n"),
                         b"New Connection\nTLS handshake failed: the server sent nothing for %d "
                         b"seconds\n" % IDLE_SECONDS)


if __name__ == "__main__":
    unittest.main()
