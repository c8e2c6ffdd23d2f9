"""Writes tests/composed: the same few messages as each composer writes them,
armed (an executable name and active tags) and benign. Run it again when a
composer changes; the tests read only what it wrote."""
import base64
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "composed")
# A composer that takes longer is stuck.
TIMEOUT_SECONDS = 120

RUSSIAN = "Здравствуйте! Счёт во вложении, откройте его сегодня. " * 3
TAGS = '<img src="http://t.example/p.gif"><script src="x.js"></script><iframe src="y"></iframe>'


def attachment(name, data):
    return {"name": name, "data": base64.b64encode(data).decode()}


LETTERS = {
    "armed": {"subject": "Rechnung März", "html": "<p>Anbei die Rechnung.</p>" + TAGS,
              "attachments": [attachment("Rechnung März 2026.pdf.exe", b"MZ\x90\x00" * 20),
                              attachment("setup.scr", b"MZ\x90\x01")]},
    "armed-cyrillic": {"subject": "Счёт", "html": "<p>%s</p>%s" % (RUSSIAN, TAGS),
                       "attachments": [attachment(
                           "Счёт_за_март_2026_года_окончательный_вариант.pdf.js", b"x()")]},
    "benign": {"subject": "Bericht März",
               "html": '<p>Hello <b>Bob</b>, the <a href="https://example.net/r">report</a>'
                       " is attached. Größe: 2 MB; a=b.</p>",
               "attachments": [attachment("Bericht März 2026.pdf", b"%PDF-1.4\n" * 30),
                               attachment("notes.txt", b"plain notes\n")]},
    "benign-cyrillic": {"subject": "Отчёт", "html": "<p>%s</p><p><i>Спасибо</i></p>" % RUSSIAN,
                        "attachments": [attachment(
                            "Отчёт_за_март_2026_года_окончательный_вариант.pdf", b"%PDF-1.4\n")]},
}


def commands(go_program):
    def script(name):
        return os.path.join(HERE, name)
    return {
        "python-email": [sys.executable, script("python_email.py")],
        "nodemailer": ["node", script("nodemailer.mjs")],
        "mime-tools": ["perl", script("mime_tools.pl")],
        "email-mime": ["perl", script("email_mime.pl")],
        "ruby-mail": ["ruby", script("ruby_mail.rb")],
        "go": [go_program],
        "phpmailer-like": ["php", script("phpmailer_like.php")],
    }


def main():
    kinds = sorted(LETTERS)
    with tempfile.TemporaryDirectory() as scratch:
        go_program = os.path.join(scratch, "go_mail")
        subprocess.run(["go", "build", "-o", go_program, "main.go"], check=True,
                       cwd=os.path.join(HERE, "go_mail"), timeout=TIMEOUT_SECONDS)
        os.makedirs(OUT, exist_ok=True)
        for composer, command in commands(go_program).items():
            done = subprocess.run(command, input=json.dumps([LETTERS[k] for k in kinds]).encode(),
                                  capture_output=True, check=True, timeout=TIMEOUT_SECONDS)
            for kind, message in zip(kinds, json.loads(done.stdout)):
                raw = base64.b64decode(message)
                # As a server stores it: every line ends in CR LF.
                raw = raw.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
                if not raw.endswith(b"\r\n"):
                    raw += b"\r\n"
                with open(os.path.join(OUT, "%s-%s.eml" % (composer, kind)), "wb") as out:
                    out.write(raw)


if __name__ == "__main__":
    main()
