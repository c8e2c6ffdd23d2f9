"""Starting the relay at logon as the Windows README says, as far as wine
shows it: each command line of its "Starting it at logon" runs in cmd as
typed, with only the server and the local port changed. The first writes
the command file into the Startup folder; that file starts the relay,
which then listens and serves a client; the last deletes the file. Wine
logs no one on, so that Windows runs the Startup folder at logon is not
shown here."""

import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (PORT_ATTEMPTS, REFUSED, RUNNER, TIMEOUT, HeldPort, client_connection,
                     free_port, listening_sockets, relay_environment)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(ROOT, "packaging", "windows", "README.txt")
COMMAND_FILE = r"%APPDATA%\Microsoft\Windows\Start Menu\Programs\Startup\vossmarel.cmd"
# Where the README points the relay, and the local port it listens on.
README_SERVER = "pop.example.net 110"
README_LOCAL = "127.0.0.1 1110"


def logon_commands():
    """The command lines of the README's "Starting it at logon", in order."""
    with open(README) as text:
        readme = text.read()
    section = readme.split("\nStarting it at logon\n", 1)[1].split("\n\n\n", 1)[0]
    return [line.strip() for line in section.splitlines() if line.startswith("    ")]


def windows_path(path):
    """path as wine's programs see it: its drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


def run_in_cmd(folder, line):
    """Runs line as cmd runs a line typed at its prompt, in folder: the exit status."""
    with tempfile.TemporaryDirectory() as scratch:
        batch = os.path.join(scratch, "typed.cmd")
        with open(batch, "w", newline="\r\n") as written:
            written.write(line + "\n")
        # A program it starts keeps cmd's output open: never a pipe waited on.
        return subprocess.run(RUNNER + ["cmd", "/c", windows_path(batch)], cwd=folder,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, env=relay_environment(),
                              timeout=TIMEOUT * 2).returncode


def relay_processes(port):
    """The ids of the processes whose command line runs vossmarel.exe listening on port."""
    wanted = re.compile(rb"vossmarel\.exe .*127\.0\.0\.1 %d\b" % port)
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                if wanted.search(cmdline.read().replace(b"\0", b" ")):
                    found.append(int(entry))
        except (OSError, ValueError):
            continue
    return found


def stop(pid):
    """Ends the relay that process pid runs, if it still does."""
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


@unittest.skipUnless(RUNNER, "runs Windows' cmd: under wine only")
class LogonTest(unittest.TestCase):
    def setUp(self):
        self.started = set()
        self.folder = os.path.dirname(os.path.abspath(os.environ["VOSSMAREL"]))
        self.server = HeldPort()
        self.addCleanup(self.server.close)
        self.addCleanup(run_in_cmd, self.folder, 'del "%s"' % COMMAND_FILE)

    def file_exists(self):
        return run_in_cmd(self.folder, 'if exist "%s" exit 1' % COMMAND_FILE) == 1

    def start_at_port(self, make, start, port):
        """Runs the README's two lines for port; True once the relay listens."""
        local = "127.0.0.1 %d" % port
        self.assertEqual(run_in_cmd(self.folder, make.replace(README_LOCAL, local)), 0)
        self.assertTrue(self.file_exists())
        self.assertEqual(run_in_cmd(self.folder, start), 0)
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            relays = relay_processes(port)
            for pid in set(relays) - self.started:
                self.started.add(pid)
                self.addCleanup(stop, pid)
            if listening_sockets(port):
                return True
            if not relays and time.monotonic() > deadline - TIMEOUT / 2:
                return False
            time.sleep(0.05)
        return False

    def test_the_readme_lines_make_the_startup_file_which_starts_the_relay_and_remove_it(self):
        make, start, delete = logon_commands()
        self.assertIn("/min", make)
        self.assertIn(" --quiet ", make)
        self.assertIn(README_SERVER + " " + README_LOCAL, make)
        make = make.replace(README_SERVER, "127.0.0.1 %d" % self.server.port)
        for _ in range(PORT_ATTEMPTS):
            port = free_port()
            if self.start_at_port(make, start, port):
                break
        else:
            self.fail("the relay started from the Startup file never listened")
        client = client_connection(port)
        self.assertEqual(client.read_to_close(),
                         b"-ERR Cannot connect to the server: " + REFUSED + b"\r\n")
        client.close()
        self.assertEqual(run_in_cmd(self.folder, delete), 0)
        self.assertFalse(self.file_exists())


if __name__ == "__main__":
    unittest.main()
