"""The eleven real mail parsers that judge --mime (adapters in
tests/parsers): what each finds armed in a message, every parser at once."""

import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

from harness import RelayTestCase
from mailbox import EXTENSIONS, TAGS

HERE = os.path.dirname(os.path.abspath(__file__))
PARSERS_DIR = os.path.join(HERE, "parsers")
# A table of a few hundred messages through one parser takes seconds; a stuck
# parser must not hang the test.
ADAPTER_TIMEOUT_SECONDS = 120
EXTENSION_RE = re.compile("|".join(re.escape(e) for e in EXTENSIONS), re.IGNORECASE | re.ASCII)
TAG_RE = re.compile("|".join(re.escape(t) for t in TAGS), re.IGNORECASE | re.ASCII)


def adapters(go_program):
    """Each parser's name and the command that runs its adapter."""
    def script(name):
        return os.path.join(PARSERS_DIR, name)
    return {
        "python-email": [sys.executable, script("python_email.py")],
        # GObject introspection is Debian's, for Debian's own Python.
        "gmime": ["/usr/bin/python3", script("gmime.py")],
        "mime-tools": ["perl", script("mime_tools.pl")],
        "email-mime": ["perl", script("email_mime.pl")],
        "mailparser": ["node", script("node_parsers.mjs"), "mailparser"],
        "postal-mime": ["node", script("node_parsers.mjs"), "postal-mime"],
        "mailparse": ["php", script("mailparse.php")],
        "ruby-mail": ["ruby", script("ruby_mail.rb")],
        "go": [go_program],
        "ripmime": [sys.executable, script("unpackers.py"), "ripmime"],
        "munpack": [sys.executable, script("unpackers.py"), "munpack"],
    }


def armed(result):
    """What a parser would still act on: names with an executable extension, tags in HTML."""
    found = ["name " + name for name in result["names"] if EXTENSION_RE.search(name)]
    for html in result["html"]:
        found.extend("tag " + tag for tag in TAG_RE.findall(html))
    return found


def read_all(command, messages):
    """One adapter's reading of every message: names and HTML found in each."""
    encoded = json.dumps([base64.b64encode(m).decode() for m in messages])
    # Perl's hash order is random in each run, and some of its parsers' readings with it.
    environment = dict(os.environ, PERL_HASH_SEED="0")
    done = subprocess.run(command, input=encoded.encode(), capture_output=True,
                          timeout=ADAPTER_TIMEOUT_SECONDS, cwd=PARSERS_DIR, check=False,
                          env=environment)
    if done.returncode < 0 and len(messages) > 1:
        # A message that crashes a parser loses it the whole run: the others are read alone.
        return [result for message in messages for result in read_all(command, [message])]
    if done.returncode < 0:
        # A program whose parser crashes shows and unpacks nothing of the message.
        sys.stderr.write("%s crashed with signal %d on a message: it reads nothing of it\n"
                         % (command, -done.returncode))
        return [{"names": [], "html": []}]
    if done.returncode != 0:
        raise AssertionError("%s failed with status %d: %s"
                             % (command, done.returncode, done.stderr.decode(errors="replace")))
    results = json.loads(done.stdout)
    assert len(results) == len(messages)
    return results


class Judges:
    """The adapters, with Go's built into a scratch folder until close()."""

    def __init__(self):
        self.scratch = tempfile.mkdtemp()
        go_program = os.path.join(self.scratch, "go_mail")
        subprocess.run(["go", "build", "-o", go_program, "main.go"], check=True,
                       cwd=os.path.join(PARSERS_DIR, "go_mail"), timeout=ADAPTER_TIMEOUT_SECONDS)
        self.commands = adapters(go_program)

    def close(self):
        shutil.rmtree(self.scratch)

    def read_everywhere(self, messages):
        """Each parser's findings (names and HTML), per message, every parser at once."""
        with ThreadPoolExecutor(len(self.commands)) as pool:
            futures = {name: pool.submit(read_all, command, messages)
                       for name, command in self.commands.items()}
            return {name: future.result() for name, future in futures.items()}

    def armed_everywhere(self, messages):
        """What each parser finds armed, per message."""
        return {name: [armed(result) for result in results]
                for name, results in self.read_everywhere(messages).items()}


class JudgedTestCase(RelayTestCase):
    """A relay with --mime, and the parsers to judge what it delivers."""

    OPTIONS = ("--mime",)

    @classmethod
    def setUpClass(cls):
        cls.judges = Judges()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.judges.close()
