"""Several clients at once (--clients) between a real Dovecot server and
Python's poplib: one that idles after its login holds no other, and every
console line names its session, whole and on its own."""

import re
import threading
import unittest

import mailbox
from clients import login
from harness import BANNER
from test_end_to_end import DovecotRelayTestCase

# A console line of a numbered session: its number, then one of the lines a
# session prints.
NUMBERED_LINE = re.compile(rb"\[(\d+)\] (New Connection|Tx: [^\r\n]*\r|Rx [^\r\n]*\r|Bye bye)")

# Clients fetching the whole mailbox at the same time.
FETCHING_CLIENTS = 4


def numbered_sessions(output):
    """The console after the banner as each session's lines, by its number;
    fails on a line that is not one whole numbered line."""
    sessions = {}
    for line in output[len(BANNER):].split(b"\n")[:-1]:
        whole = NUMBERED_LINE.fullmatch(line)
        if whole is None:
            raise AssertionError("not one whole numbered line: %r" % line)
        sessions.setdefault(int(whole.group(1)), []).append(whole.group(2).rstrip(b"\r"))
    return sessions


class ClientsAtOnceTest(DovecotRelayTestCase):
    OPTIONS = ("--clients", str(FETCHING_CLIENTS))

    def test_a_second_client_is_served_while_the_first_idles_after_its_login(self):
        idle = login(self.relay.port)
        second = login(self.relay.port)
        direct = login(self.server.port)
        self.assertEqual(second.stat(), direct.stat())
        status, lines, _ = direct.retr(1)
        self.assertEqual(second.retr(1)[:2], (status, mailbox.through_relay(lines)))
        for client in (second, idle, direct):
            self.assertTrue(client.quit().startswith(b"+OK"))

    def test_clients_fetching_at_once_get_their_own_dialogue_and_lines(self):
        direct = login(self.server.port)
        count = direct.stat()[0]
        expected = [mailbox.through_relay(direct.retr(number)[1]) for number in range(1, count + 1)]
        direct.quit()
        start = len(self.relay.output)
        earlier = len(numbered_sessions(bytes(self.relay.output)))
        fetched = [None] * FETCHING_CLIENTS

        def fetch(index):
            client = login(self.relay.port)
            fetched[index] = [client.retr(number)[1] for number in range(1, count + 1)]
            client.quit()

        threads = [threading.Thread(target=fetch, args=(index,)) for index in range(len(fetched))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(fetched, [expected] * FETCHING_CLIENTS)
        for _ in range(FETCHING_CLIENTS):
            start = self.relay.wait_for_output(b"] Bye bye\n", start)
        sessions = numbered_sessions(bytes(self.relay.output))
        commands = [b"Tx: USER alice", b"Tx: PASS secret"] + [
            b"Tx: RETR %d" % number for number in range(1, count + 1)] + [b"Tx: QUIT"]
        self.assertEqual(sorted(sessions), list(range(1, earlier + FETCHING_CLIENTS + 1)))
        for number in range(earlier + 1, earlier + FETCHING_CLIENTS + 1):
            with self.subTest(session=number):
                lines = sessions[number]
                self.assertEqual(lines[0], b"New Connection")
                self.assertEqual(lines[-1], b"Bye bye")
                self.assertEqual([line for line in lines if line.startswith(b"Tx: ")], commands)


if __name__ == "__main__":
    unittest.main()
