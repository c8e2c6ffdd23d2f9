"""The cross-built Windows programs as files: console programs for their
machine that need no DLL beyond those every Windows has; and the zip made
for Windows, when VOSSMAREL_WINDOWS_ZIP names it: the program, a README
written for Windows, the licence and the stunnel configurations."""

import os
import re
import subprocess
import tempfile
import unittest
import zipfile

# What file(1) says of each machine's build, and the objdump that reads it.
MACHINES = {
    "i686": ("PE32 executable (console) Intel 80386", "i686-w64-mingw32-objdump"),
    "x86_64": ("PE32+ executable (console) x86-64", "x86_64-w64-mingw32-objdump"),
}
# Windows' own: the C runtime, sockets, and SChannel's SSPI and certificates for TLS.
WINDOWS_DLLS = {"KERNEL32.dll", "msvcrt.dll", "WS2_32.dll", "Secur32.dll", "CRYPT32.dll"}


def builds():
    """(machine, path) of each build named in VOSSMAREL_WINDOWS_FILES."""
    return [entry.split("=", 1) for entry in os.environ["VOSSMAREL_WINDOWS_FILES"].split()]


def imported_dlls(objdump, path):
    headers = subprocess.run([objdump, "-p", path], capture_output=True, text=True,
                             check=True).stdout
    return {line.split(":", 1)[1].strip() for line in headers.splitlines()
            if line.strip().startswith("DLL Name:")}


def assert_windows_program(test, machine, path):
    kind, objdump = MACHINES[machine]
    described = subprocess.run(["file", "-b", path], capture_output=True, text=True,
                               check=True).stdout
    test.assertTrue(described.startswith(kind), described)
    test.assertEqual(imported_dlls(objdump, path), WINDOWS_DLLS)


class WindowsFilesTest(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("VOSSMAREL_WINDOWS_FILES"), "no Windows build named")
    def test_each_build_is_a_console_program_that_needs_only_windows_dlls(self):
        self.assertIn("i686", [machine for machine, _ in builds()])
        for machine, path in builds():
            with self.subTest(machine=machine):
                assert_windows_program(self, machine, path)


# The zip's files, each at the top of its folder.
ZIP_FILES = ["LICENSE.txt", "README.txt", "implicit-tls.conf", "starttls.conf", "vossmarel.exe"]
# Names of files that the README may give beside the zip's: an example of a
# defused attachment name, the command file it has the user make, and
# stunnel's own configuration and CA file.
NAMED_ELSEWHERE = {b"setup.exe", b"vossmarel.cmd", b"stunnel.conf", b"ca-certs.pem"}
FILE_NAME = re.compile(rb"[\w.-]+\.(?:exe|txt|conf|cmd|bat|pem|crt|dll|lnk|ps1)\b")
# Commands, paths and words that mean nothing on Windows.
LINUX_ONLY = re.compile(rb"\b(?:apt-get|apt|dpkg|systemctl|journalctl|systemd|sudo|su|bash|chmod|"
                        rb"man|root|cmake|ninja|Debian|Linux|stunnel4)\b|/etc/|/usr/|/dev/|~/")


@unittest.skipUnless(os.environ.get("VOSSMAREL_WINDOWS_ZIP"), "no zip named")
class WindowsZipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(os.environ["VOSSMAREL_WINDOWS_ZIP"]) as archive:
            cls.names = {os.path.basename(name): name for name in archive.namelist()}
            cls.files = {name: archive.read(path) for name, path in cls.names.items()}
        cls.texts = {name: data for name, data in cls.files.items() if not name.endswith(".exe")}

    def test_the_zip_holds_the_32_bit_program_and_its_texts_as_windows_text(self):
        self.assertEqual(sorted(self.names), ZIP_FILES)
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "vossmarel.exe")
            with open(program, "wb") as written:
                written.write(self.files["vossmarel.exe"])
            assert_windows_program(self, "i686", program)
        for name, text in self.texts.items():
            with self.subTest(text=name):
                self.assertIn(b"\r\n", text)
                self.assertNotIn(b"\n", text.replace(b"\r\n", b""))
        self.assertTrue(self.texts["README.txt"].startswith(b"Vossmarel 1.00 for Windows\r\n"))
        self.assertTrue(self.texts["LICENSE.txt"].startswith(
            b"MIT License\r\n\r\nCopyright (c) 2026 the Vossmarel authors\r\n"))

    def test_the_readme_names_every_file_of_the_zip_and_no_other_and_nothing_of_linux(self):
        readme = self.texts["README.txt"]
        named = set(FILE_NAME.findall(readme)) - NAMED_ELSEWHERE
        self.assertEqual(sorted(named), [name.encode() for name in ZIP_FILES])
        self.assertEqual(LINUX_ONLY.findall(readme), [])

    def test_the_stunnel_configurations_name_the_ca_file_of_stunnel_for_windows(self):
        for name in ("implicit-tls.conf", "starttls.conf"):
            with self.subTest(configuration=name):
                text = self.texts[name]
                self.assertIn(b"\r\nCAfile = ca-certs.pem\r\n", text)
                self.assertIn(b"\r\nverifyChain = yes\r\n", text)
                self.assertEqual(LINUX_ONLY.findall(text), [])


if __name__ == "__main__":
    unittest.main()
