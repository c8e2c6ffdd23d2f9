"""Python's email package, policy default."""
import base64
import email
import email.policy
import json
import sys


def read(raw):
    try:
        return read_message(raw)
    except (LookupError, UnicodeError, ValueError):
        # A message the parser fails on shows its reader nothing.
        return {"names": [], "html": []}


def read_message(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    names, html = [], []
    for part in message.walk():
        if part.is_multipart():
            continue
        try:
            name = part.get_filename()
        except (LookupError, UnicodeError, ValueError):
            # A field the parser fails on hides its name from the client too.
            name = None
        if name:
            names.append(str(name))
        if part.get_content_type() == "text/html":
            try:
                html.append(part.get_content())
            except (LookupError, UnicodeError, ValueError):
                html.append((part.get_payload(decode=True) or b"").decode("latin-1"))
    return {"names": names, "html": html}


json.dump([read(base64.b64decode(m)) for m in json.load(sys.stdin)], sys.stdout)
