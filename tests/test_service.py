"""The systemd service as far as a machine without systemd as its first
process can run it: the command line that vossmarel@.service builds from the
example instance configuration, with only the server's address and port and
the local port pointed at a throwaway Dovecot on loopback (in TLS, with a
throwaway CA standing in for the system's trust anchors), relays a poplib
session. Standard output and standard error, which the unit sends to the
journal, go to one file here: it holds the connection and the start-up
errors, and never the dialogue or the password."""

import os
import poplib
import shlex
import shutil
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

import dovecot
import mailbox
from certificates import GOOD_NAMES, Authority
from clients import login
from harness import BANNER, EXIT_NO_LISTENER, TIMEOUT, bind_in_use, start_listening

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UNIT = os.path.join(ROOT, "packaging", "vossmarel@.service")
EXAMPLE = os.path.join(ROOT, "packaging", "example.conf")
# Where an instance's configuration lives: the example is copied there.
INSTANCE_CONFIG = "/etc/vossmarel/%i.conf"
PROGRAM = "/usr/bin/vossmarel"
# What the unit puts before the instance's arguments.
UNIT_OPTIONS = ["--quiet", "--clients", "8"]
# What the example instance puts before its arguments.
EXAMPLE_OPTIONS = ["--tls"]

MISSING = [name for name in ("dovecot", "openssl") if shutil.which(name) is None]
if MISSING and os.environ.get("CI"):
    raise RuntimeError("missing in CI: " + ", ".join(MISSING))


def settings(path, comments):
    """(section, key, value) of each setting in a systemd-style file, in order."""
    found, section = [], None
    with open(path) as text:
        for line in text:
            line = line.strip()
            if not line or line[0] in comments:
                continue
            assert not line.endswith("\\"), "continued lines are not read here: %r" % line
            if line.startswith("["):
                section = line.strip("[]")
                continue
            key, value = line.split("=", 1)
            found.append((section, key.strip(), value.strip()))
    return found


def environment_file(path):
    """The variables an EnvironmentFile= sets, with quotes around a value removed."""
    return {key: value[1:-1] if len(value) > 1 and value[0] == value[-1] and value[0] in "\"'"
            else value for _, key, value in settings(path, "#;")}


def unit_command_line(unit, variables):
    """ExecStart= of the unit's service with its variables expanded as systemd
    does: $NAME into the value's words, ${NAME} into one word."""
    service = {key: value for section, key, value in settings(unit, "#;")
               if section == "Service"}
    assert service["ExecStart"][0] not in "-@:+!", "prefixed ExecStart= is not read here"
    command = []
    for word in shlex.split(service["ExecStart"]):
        if word.startswith("${") and word.endswith("}"):
            command.append(variables[word[2:-1]])
        elif word.startswith("$"):
            command.extend(variables[word[1:]].split())
        else:
            assert "$" not in word, "a variable inside a word is not read here: %r" % word
            command.append(word)
    return service, command


def read_journal(journal, ending):
    """What the relay has written to journal once it ends with ending."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        journal.seek(0)
        written = journal.read()
        if written.endswith(ending) or time.monotonic() > deadline:
            return written
        time.sleep(0.02)


class ServiceCommandLineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service, cls.command = unit_command_line(UNIT, environment_file(EXAMPLE))

    def setUp(self):
        self.journal = tempfile.TemporaryFile()
        self.addCleanup(self.journal.close)

    def run_command_line(self, server_port, local_port, environment=None):
        """The unit's command line with only where it points changed: server
        address and port, local port. Its output goes where the journal's would."""
        options = self.command[1:-4]
        local_address = self.command[-2]
        arguments = ["127.0.0.1", str(server_port), local_address, str(local_port)]
        return subprocess.Popen([os.environ["VOSSMAREL"]] + options + arguments,
                                stdin=subprocess.DEVNULL, stdout=self.journal,
                                stderr=self.journal, env=environment)

    def test_the_unit_reads_the_instance_configuration_and_runs_the_installed_program_quiet(self):
        self.assertEqual(self.service["EnvironmentFile"], INSTANCE_CONFIG)
        self.assertEqual(self.service["StandardOutput"], "journal")
        self.assertEqual(self.service["StandardError"], "journal")
        self.assertEqual(self.command[0], PROGRAM)
        self.assertEqual(self.command[1:-4], UNIT_OPTIONS + EXAMPLE_OPTIONS)
        self.assertEqual(len(self.command), 9, self.command)

    @unittest.skipIf(MISSING, "missing: " + ", ".join(MISSING))
    def test_the_command_line_of_the_example_instance_relays_a_poplib_session(self):
        folder = tempfile.mkdtemp(prefix="vossmarel-service-")
        self.addCleanup(shutil.rmtree, folder, True)
        authority = Authority(folder, "ca")
        messages = mailbox.realistic_mailbox()
        server = dovecot.Dovecot(messages, authority.issue("server", GOOD_NAMES))
        self.addCleanup(server.stop)
        # The system's trust anchors, as OpenSSL finds them, are the test CA's.
        environment = dict(os.environ, SSL_CERT_FILE=authority.certificate, SSL_CERT_DIR=folder)
        process, port = start_listening(
            lambda port: self.run_command_line(server.tls_port, port, environment))
        self.addCleanup(process.wait, TIMEOUT)
        self.addCleanup(process.kill)
        direct = poplib.POP3_SSL("localhost", server.tls_port, timeout=TIMEOUT,
                                 context=ssl.create_default_context(cafile=authority.certificate))
        direct.user(dovecot.USER)
        direct.pass_(dovecot.PASSWORD)
        relayed = login(port)
        self.assertEqual(relayed.stat(), direct.stat())
        for number in range(1, len(messages) + 1):
            with self.subTest(message=number):
                status, lines, _ = direct.retr(number)
                self.assertEqual(relayed.retr(number)[:2], (status, mailbox.through_relay(lines)))
        self.assertTrue(relayed.quit().startswith(b"+OK"))
        direct.quit()
        self.assertIsNone(process.poll())
        journal = read_journal(self.journal, b"Bye bye\n")
        self.assertEqual(journal, BANNER + b"[1] New Connection\n[1] Bye bye\n")
        self.assertNotIn(dovecot.PASSWORD.encode(), journal)

    def test_a_port_already_taken_is_told_to_the_journal(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen(1)
            port = holder.getsockname()[1]
            process = self.run_command_line(110, port)
            self.assertEqual(process.wait(TIMEOUT), EXIT_NO_LISTENER)
        self.assertEqual(read_journal(self.journal, b""),
                         BANNER + bind_in_use(port) + b"serverSocket() err\n")


if __name__ == "__main__":
    unittest.main()
