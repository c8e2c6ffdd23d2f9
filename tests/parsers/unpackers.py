"""ripmime and munpack, which write the files they find into a folder: the
names are those of the files written (their text, not HTML, is not read)."""
import base64
import json
import os
import subprocess
import sys
import tempfile

COMMANDS = {
    "ripmime": lambda message, folder: ["ripmime", "-i", message, "-d", folder],
    "munpack": lambda message, folder: ["munpack", "-q", "-C", folder, message],
}
# A message that takes longer is no message these tests send.
TIMEOUT_SECONDS = 20


def read(command, raw):
    with tempfile.TemporaryDirectory() as scratch:
        message = os.path.join(scratch, "message")
        folder = os.path.join(scratch, "out")
        os.mkdir(folder)
        with open(message, "wb") as out:
            out.write(raw)
        subprocess.run(COMMANDS[command](message, folder), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=TIMEOUT_SECONDS, check=False)
        names = [name for _, _, files in os.walk(folder) for name in files]
        return {"names": names, "html": []}


json.dump([read(sys.argv[1], base64.b64decode(m)) for m in json.load(sys.stdin)], sys.stdout)
