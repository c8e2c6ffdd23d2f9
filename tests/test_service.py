"""The systemd service as far as a machine without systemd as its first
process can run it: the command line that vossmarel@.service builds from the
example instance configuration, with only the server's address and port and
the local port pointed at a throwaway Dovecot on loopback (in TLS, with a
throwaway CA standing in for the system's trust anchors), relays a poplib
session; standard output goes nowhere, as in the unit, and standard error,
which the unit sends to the journal, stays free of the dialogue."""

import os
import poplib
import shlex
import shutil
import ssl
import subprocess
import tempfile
import unittest

import dovecot
import mailbox
from certificates import GOOD_NAMES, Authority
from clients import login
from harness import TIMEOUT, start_listening

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UNIT = os.path.join(ROOT, "packaging", "vossmarel@.service")
EXAMPLE = os.path.join(ROOT, "packaging", "example.conf")
# Where an instance's configuration lives: the example is copied there.
INSTANCE_CONFIG = "/etc/vossmarel/%i.conf"
PROGRAM = "/usr/bin/vossmarel"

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


class ServiceCommandLineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service, cls.command = unit_command_line(UNIT, environment_file(EXAMPLE))

    def test_the_unit_reads_the_instance_configuration_and_runs_the_installed_program(self):
        self.assertEqual(self.service["EnvironmentFile"], INSTANCE_CONFIG)
        self.assertEqual(self.service["StandardOutput"], "null")
        self.assertEqual(self.command[0], PROGRAM)
        self.assertEqual(self.command[1:-4], ["--tls"])

    @unittest.skipIf(MISSING, "missing: " + ", ".join(MISSING))
    def test_the_command_line_of_the_example_instance_relays_a_poplib_session(self):
        folder = tempfile.mkdtemp(prefix="vossmarel-service-")
        self.addCleanup(shutil.rmtree, folder, True)
        authority = Authority(folder, "ca")
        messages = mailbox.realistic_mailbox()
        server = dovecot.Dovecot(messages, authority.issue("server", GOOD_NAMES))
        self.addCleanup(server.stop)
        options, local_address = self.command[1:-4], self.command[-2]
        errors = tempfile.TemporaryFile()
        self.addCleanup(errors.close)
        # The system's trust anchors, as OpenSSL finds them, are the test CA's.
        environment = dict(os.environ, SSL_CERT_FILE=authority.certificate, SSL_CERT_DIR=folder)

        def launch(port):
            # Only where it points changes: server address and port, local port.
            arguments = ["127.0.0.1", str(server.tls_port), local_address, str(port)]
            return subprocess.Popen([os.environ["VOSSMAREL"]] + options + arguments,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=errors, env=environment)

        process, port = start_listening(launch)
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
        errors.seek(0)
        self.assertEqual(errors.read(), b"")


if __name__ == "__main__":
    unittest.main()
