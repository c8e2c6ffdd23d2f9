"""GMime 3 through GObject introspection (Debian's python3-gi)."""
import base64
import json
import sys

import gi

gi.require_version("GMime", "3.0")
from gi.repository import GMime  # noqa: E402

GMime.init()


def decoded_bytes(part):
    """The part's content with its transfer encoding undone, as bytes."""
    out = GMime.StreamMem.new()
    part.get_content().write_to_stream(out)
    return bytes(out.get_byte_array())


def read(raw):
    stream = GMime.StreamMem.new_with_buffer(raw)
    message = GMime.Parser.new_with_stream(stream).construct_message(None)
    names, html = [], []
    if message is None:
        return {"names": names, "html": html}
    iterator = GMime.PartIter.new(message)
    parts = [message.get_mime_part()]
    while iterator.is_valid():
        parts.append(iterator.get_current())
        iterator.next()
    for part in parts:
        if not isinstance(part, GMime.Part):
            continue
        try:
            name = part.get_filename()
        except UnicodeError:
            # A name that is no UTF-8 does not come through introspection.
            name = None
        if name:
            names.append(name)
        kind = part.get_content_type()
        if isinstance(part, GMime.TextPart) and kind.is_type("text", "html"):
            try:
                html.append(part.get_text() or "")
            except UnicodeError:
                html.append(decoded_bytes(part).decode("latin-1"))
    return {"names": names, "html": html}


json.dump([read(base64.b64decode(m)) for m in json.load(sys.stdin)], sys.stdout)
