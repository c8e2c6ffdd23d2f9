"""Python's email package, policy SMTP: its own choice of transfer encodings."""
import base64
import email.policy
import json
import sys
from email.message import EmailMessage


def compose(letter):
    message = EmailMessage(policy=email.policy.SMTP)
    message["From"] = "Alice <alice@example.org>"
    message["To"] = "Bob <bob@example.net>"
    message["Subject"] = letter["subject"]
    message.set_content(letter["html"], subtype="html")
    for attachment in letter["attachments"]:
        message.add_attachment(base64.b64decode(attachment["data"]), maintype="application",
                               subtype="octet-stream", filename=attachment["name"])
    return message.as_bytes()


json.dump([base64.b64encode(compose(s)).decode() for s in json.load(sys.stdin)], sys.stdout)
