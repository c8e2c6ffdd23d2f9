"""The relay's command line, exit statuses and listener, as a process."""

import os
import re
import socket
import subprocess
import tempfile
import unittest

import harness
from certificates import Authority
from harness import BANNER, EXIT_NO_LISTENER, USAGE, HeldPort, Relay, bind_in_use, run_to_exit

MESSAGES = {
    1: b"Error: Incorrect number of parameters.\n\n",
    2: b"Error: Could not resolve remote hostname.\n\n",
    3: b"Error: Invalid remote port (NaN).\n\n",
    4: b"Error: Could not resolve local hostname.\n\n",
    5: b"Error: Invalid local port (NaN).\n\n",
}

# A name that is looked up and never found.
MISSING_HOST = "no-such-host.invalid"


def refusal(arguments, status):
    """A pattern of what the relay prints for arguments refused with status:
    for a name not found, the lookup's reason in brackets after the
    message's text, in the resolver's own words."""
    message = re.escape(MESSAGES[status])
    if MISSING_HOST in arguments:
        message = re.escape(MESSAGES[status][:-2]) + rb" \([^\n]+\)\n\n"
    return re.escape(BANNER) + message + re.escape(USAGE) + rb"\Z"


# Arguments after the program name, and the exit status they must end with.
REFUSED = [
    ([], 1),
    (["192.0.2.7"], 1),
    (["192.0.2.7", "110", "127.0.0.1"], 1),
    (["192.0.2.7", "110", "127.0.0.1", "120", "x"], 1),
    ([MISSING_HOST, "110"], 2),
    (["1.2.3.x", "110"], 2),
    (["192.0.2.7", "pop3"], 3),
    (["192.0.2.7", "pop3", "127.0.0.1", "x"], 3),
    (["192.0.2.7", "110", MISSING_HOST, "120"], 4),
    (["192.0.2.7", "110", "999.0.0.1", "120"], 4),
    (["192.0.2.7", "110", "127.0.0.1", "x"], 5),
]


# Ports that are numbers but no TCP port, and the exit status of that port's own error.
OUT_OF_RANGE_PORTS = [
    (["192.0.2.7", "0"], 3, b"remote", b"0"),
    (["192.0.2.7", "65536"], 3, b"remote", b"65536"),
    (["192.0.2.7", "87646"], 3, b"remote", b"87646"),
    (["192.0.2.7", "99999999999999999999"], 3, b"remote", b"99999999999999999999"),
    (["192.0.2.7", "110", "127.0.0.1", "99999"], 5, b"local", b"99999"),
    (["192.0.2.7", "110", "127.0.0.1", "0"], 5, b"local", b"0"),
    (["192.0.2.7", "110", "127.0.0.1", "000"], 5, b"local", b"000"),
]


# Options before the arguments; an unknown one is named, then the usage text.
UNKNOWN_OPTIONS = [
    (["--filter", "192.0.2.7", "110"], b"--filter"),
    (["--mime", "--", "192.0.2.7", "110"], b"--"),
    (["--Mime", "192.0.2.7", "110", "127.0.0.1", "120"], b"--Mime"),
]


# Options that change how the relay runs, alone and together, before the arguments.
RUNNING_OPTIONS = [["--mime"], ["--quiet"], ["--quiet", "--mime"], ["--mime", "--quiet"],
                   ["--clients", "3"], ["--clients", "64", "--mime"]]

# Every option the help lists, each on a line of its own.
OPTIONS = [b"--mime", b"--quiet", b"--tls", b"--starttls", b"--ca-file", b"--clients", b"--help",
           b"--version"]
HELP_HEADING = b"\nOptions, before <Remote-IP>:\n"

# Command lines that ask for help: the usage text, then the options.
HELP_REQUESTS = [["--help"], ["-h"], ["/?"], ["--mime", "--help", "192.0.2.7", "110"]]

# Options that cannot stand together or lack what they need, and the message
# each is refused with before the usage text.
REFUSED_OPTIONS = [
    (["--tls", "--starttls", "192.0.2.7", "995"],
     b"Error: --starttls: --tls and --starttls exclude each other.\n\n"),
    (["--ca-file", "ca.pem", "192.0.2.7", "110"],
     b"Error: --ca-file needs --tls or --starttls.\n\n"),
    (["--tls", "--ca-file"], b"Error: --ca-file needs a file.\n\n"),
    (["--tls", "--ca-file", "no-such-ca.pem", "192.0.2.7", "995"],
     b"Error: Cannot read the CA file no-such-ca.pem.\n\n"),
    (["--clients"], b"Error: --clients needs a number.\n\n"),
] + [(["--clients", count, "192.0.2.7", "110"],
      b"Error: --clients needs a number from 1 to 64.\n\n")
     for count in ["0", "65", "-1", "2x", "", "99999999999999999999", "+3"]]


class CommandLineTest(unittest.TestCase):
    def test_a_bad_command_line_prints_banner_message_and_usage(self):
        for arguments, status in REFUSED:
            with self.subTest(arguments=arguments):
                code, out, err = run_to_exit(*arguments)
                self.assertEqual(code, status)
                self.assertRegex(out, refusal(arguments, status))
                self.assertEqual(err, b"")

    def test_an_option_before_the_arguments_is_taken_and_an_unknown_one_is_refused(self):
        for arguments, status in [(options + arguments, status) for arguments, status in REFUSED
                                  for options in RUNNING_OPTIONS if arguments]:
            with self.subTest(arguments=arguments):
                code, out, err = run_to_exit(*arguments)
                self.assertEqual(code, status)
                self.assertRegex(out, refusal(arguments, status))
        for arguments, option in UNKNOWN_OPTIONS:
            with self.subTest(arguments=arguments):
                code, out, err = run_to_exit(*arguments)
                self.assertEqual(code, 1)
                self.assertEqual(out, BANNER + b"Error: Unknown option " + option + b".\n\n" + USAGE)
                self.assertEqual(err, b"")

    def test_help_prints_the_usage_text_and_a_line_for_every_option_and_starts_nothing(self):
        for arguments in HELP_REQUESTS:
            with self.subTest(arguments=arguments):
                code, out, err = run_to_exit(*arguments)
                self.assertEqual(code, 0)
                self.assertEqual(err, b"")
                self.assertTrue(out.startswith(BANNER + USAGE + HELP_HEADING), out)
                lines = out[len(BANNER + USAGE + HELP_HEADING):].split(b"\n")
                self.assertEqual(lines.pop(), b"")
                self.assertEqual([line.split()[0] for line in lines], OPTIONS)
                for line in lines:
                    name, description = line.split(b":", 1)
                    self.assertEqual(len(name), len(b"  <Remote-IP>   "), line)
                    self.assertTrue(name.startswith(b"  --"), line)
                    self.assertGreater(len(description.strip()), 10, line)

    def test_version_prints_the_version_and_the_licence(self):
        code, out, err = run_to_exit("--version")
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out, BANNER + b"vossmarel 1.00\n"
                         b"Licence: MIT, Copyright (c) 2026 the Vossmarel authors\n")

    def test_a_help_request_among_arguments_is_a_bad_command_line(self):
        for arguments, status in [(["-h", "192.0.2.7", "110"], 1), (["/?", "192.0.2.7"], 2),
                                  (["192.0.2.7", "110", "--help"], 1), (["-help"], 1),
                                  (["--Help"], 1)]:
            with self.subTest(arguments=arguments):
                code, out, err = run_to_exit(*arguments)
                self.assertEqual(code, status)
                self.assertTrue(out.endswith(USAGE), out)
                self.assertNotIn(HELP_HEADING, out)

    def test_options_that_cannot_stand_together_or_lack_a_fit_value_are_refused(self):
        for arguments, message in REFUSED_OPTIONS:
            with self.subTest(arguments=arguments):
                code, out, err = run_to_exit(*arguments)
                self.assertEqual(code, 1)
                self.assertEqual(out, BANNER + message + USAGE)
                self.assertEqual(err, b"")

    def test_a_port_outside_1_to_65535_is_refused_as_that_port_s_error(self):
        for arguments, status, which, port in OUT_OF_RANGE_PORTS:
            with self.subTest(arguments=arguments):
                code, out, err = run_to_exit(*arguments)
                self.assertEqual(code, status)
                self.assertEqual(out, BANNER + b"Error: Invalid " + which + b" port (" + port +
                                 b" is not 1 to 65535).\n\n" + USAGE)
                self.assertEqual(err, b"")

    def test_a_ca_file_that_holds_no_certificate_is_refused_at_start(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        authority = Authority(folder.name, "ca")
        with open(authority.certificate, "rb") as pem:
            certificate = pem.read()
        files = {"empty.pem": b"", "garbage.pem": os.urandom(4096),
                 "key.pem": open(authority.key, "rb").read(),
                 "cut.pem": certificate[:len(certificate) // 2],
                 "broken.pem": certificate.replace(certificate[100:110], b"!!!!!!!!!!")}
        for name, content in files.items():
            with open(os.path.join(folder.name, name), "wb") as written:
                written.write(content)
        for path in [folder.name] + [os.path.join(folder.name, name) for name in files]:
            with self.subTest(path=path):
                code, out, err = run_to_exit("--tls", "--ca-file", path, "192.0.2.7", "995")
                self.assertEqual((code, err), (1, b""))
                messages = [b"Error: The CA file %s holds no certificate.\n\n" % path.encode()]
                if path == folder.name:
                    # Windows cannot open a folder as a file at all.
                    messages.append(b"Error: Cannot read the CA file %s.\n\n" % path.encode())
                self.assertIn(out, [BANNER + message + USAGE for message in messages])

    @unittest.skipUnless(os.environ.get("VOSSMAREL_NO_NETWORK"), "no build without network")
    def test_a_sockets_layer_that_does_not_start_fails_before_the_command_line(self):
        for arguments in ([], ["192.0.2.7", "110"], ["x", "y", "z"]):
            with self.subTest(arguments=arguments):
                done = subprocess.run([os.environ["VOSSMAREL_NO_NETWORK"]] + arguments,
                                      capture_output=True, timeout=30)
                self.assertEqual(done.returncode, 6)
                self.assertEqual(done.stdout, BANNER)
                self.assertEqual(done.stderr, b"WSAStartup() failed\n")

    def test_a_port_in_use_ends_with_the_listener_messages(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen(1)
            port = holder.getsockname()[1]
            for options in [[]] + RUNNING_OPTIONS:
                with self.subTest(options=options):
                    code, out, _ = run_to_exit(*options, "192.0.2.7", "110", "127.0.0.1",
                                               str(port))
                    self.assertEqual(code, EXIT_NO_LISTENER)
                    self.assertEqual(out, BANNER + bind_in_use(port) + b"serverSocket() err\n")

    def test_a_restart_binds_again_right_after_a_session(self):
        # With the server down the relay closes the client first, which
        # leaves the relay's own port waiting in TIME_WAIT; that also keeps
        # any other program from taking it before the restart.
        down = HeldPort()
        self.addCleanup(down.close)
        port = None
        for attempt in range(2):
            relay = Relay(down.port, port=port)
            try:
                client = relay.connect()
                self.assertEqual(client.read_to_close(),
                                 b"-ERR Cannot connect to the server: " + harness.REFUSED +
                                 b"\r\n")
                client.close()
                relay.wait_for_output(b"New Connection\nconnect() err: " + harness.REFUSED)
                port = relay.port
            finally:
                relay.stop()


if __name__ == "__main__":
    unittest.main()
