"""The differential fuzzer behind --mime: composed mail changed at random in
its MIME grammar (mime_mutations), kept where some real parser reads it as
armed, relayed with --mime, and read again by every parser. A finding is a
message that some parser still reads as armed once relayed."""

import mime_mutations
from test_mime import fetch

# Messages read by the parsers in one run of each adapter: a run stays well
# within the adapters' timeout.
BATCH = 250


def relayed(case, message):
    """The message as a client receives it through the case's relay."""
    got = b"".join(line + b"\r\n" for line in fetch(case, message))
    case.assertEqual(len(got), len(message), "the relay changed the message's size")
    return got


def run(case, judges, numbers):
    """Fuzzes the messages numbered numbers: how many some parser read as
    armed as sent, and the findings, each (number, changes made, what each
    parser still finds armed, the message as sent)."""
    seeds = list(mime_mutations.composed("armed").values())
    kept = 0
    findings = []
    for start in range(0, len(numbers), BATCH):
        batch = [(n,) + mime_mutations.fuzzed(n, seeds) for n in numbers[start:start + BATCH]]
        before = judges.armed_everywhere([message for _, message, _ in batch])
        armed = [i for i in range(len(batch)) if any(found[i] for found in before.values())]
        kept += len(armed)
        after = judges.armed_everywhere([relayed(case, batch[i][1]) for i in armed])
        for k, i in enumerate(armed):
            still = {parser: found[k] for parser, found in after.items() if found[k]}
            if still:
                findings.append((batch[i][0], batch[i][2], still, batch[i][1]))
    return kept, findings
