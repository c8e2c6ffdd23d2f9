"""What a mail client makes of a message, with Python's email package
(policy default) as the client: the names and tags in it that a client would
still act on, and what each part decodes to."""

import email
import email.policy
import re

from mailbox import EXTENSIONS, TAGS

EXTENSION_RE = re.compile("|".join(re.escape(extension) for extension in EXTENSIONS),
                          re.IGNORECASE | re.ASCII)
TAG_RE = re.compile("|".join(re.escape(tag) for tag in TAGS), re.IGNORECASE | re.ASCII)
# A uuencode begin line, which some clients offer as an attachment.
BEGIN_RE = re.compile(r"^begin [0-7]+ (.*)$", re.MULTILINE)


def parse(message):
    return email.message_from_bytes(message, policy=email.policy.default)


def text_of(part):
    """The decoded text of a text part; bytes as Latin-1 where its charset is unknown."""
    try:
        return part.get_content()
    except LookupError:
        return part.get_payload(decode=True).decode("latin-1")


def leaves(message):
    return [part for part in parse(message).walk() if not part.is_multipart()]


def armed(message):
    """Each name and tag a client would still act on, as (part index, what)."""
    found = []
    for index, part in enumerate(leaves(message)):
        name = part.get_filename()
        if name and EXTENSION_RE.search(name):
            found.append((index, "name " + name))
        if part.get_content_maintype() != "text":
            continue
        text = text_of(part)
        if part.get_content_type() == "text/html":
            found.extend((index, "tag " + tag) for tag in TAG_RE.findall(text))
        found.extend((index, "begin " + name) for name in BEGIN_RE.findall(text)
                     if EXTENSION_RE.search(name))
    return found


def decoded_parts(message):
    """Each leaf part as a client reads it: its type, its name and its
    decoded content (text, or bytes)."""
    parts = []
    for part in leaves(message):
        content = (text_of(part) if part.get_content_maintype() == "text"
                   else part.get_payload(decode=True))
        parts.append((part.get_content_type(), part.get_filename(), content))
    return parts
