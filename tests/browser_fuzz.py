"""The browser fuzzer behind --mime in HTML parts: constructs of the browser
tables changed at random (html_mutations), each a text/html part of one
message, rendered as sent in Chromium and Firefox and kept where some
engine fetches or runs something, relayed with --mime, and rendered again.
A finding is a construct that some engine still acts on once relayed."""

import html_mutations
from mime_messages import mixed
from test_browsers import html_payloads, render_all
from test_mime import fetch

# Constructs relayed in one message and rendered in one round of both
# engines (each part a frame): a round stays well within the engines'
# timeout, and a run of thousands takes minutes.
BATCH = 400


# A part whose charset label the relay broke reads as MIME's default, as a mail client reads it.
DEFAULT_CHARSET = "us-ascii"


def payloads(message):
    """Each text/html part's decoded bytes and charset, in order."""
    return [(data, charset or DEFAULT_CHARSET) for data, charset in html_payloads(message)]


def relayed(case, message):
    """The message as a client receives it through the case's relay."""
    got = b"".join(line + b"\r\n" for line in fetch(case, message))
    case.assertEqual(len(got), len(message), "the relay changed the message's size")
    return got


def loaded(results, name):
    """What each engine asked for in the frame name: engine -> paths, where any."""
    return {engine: fetched[name] for engine, (fetched, _, _) in results.items()
            if fetched.get(name)}


def run(case, numbers):
    """Fuzzes the constructs numbered numbers: how many some engine acted on
    as sent, per engine, and the findings, each (number, seed, changes
    made, what it was written as, what each engine still asked for, the
    construct's HTML)."""
    seeds = html_mutations.seeds()
    kept = {engine: 0 for engine in ("any", "chromium", "firefox")}
    findings = []
    for start in range(0, len(numbers), BATCH):
        batch = [(n,) + html_mutations.fuzzed(n, seeds) for n in numbers[start:start + BATCH]]
        sent = mixed(*[text for _, _, _, _, text, _ in batch])
        before = payloads(sent)
        after = payloads(relayed(case, sent))
        case.assertEqual(len(before), len(batch))
        case.assertEqual(len(after), len(batch))
        results = render_all({"b%d" % i: before[i] for i in range(len(batch))})
        acting = []
        for i in range(len(batch)):
            engines = loaded(results, "b%d" % i)
            for engine in engines:
                kept[engine] += 1
            if engines:
                kept["any"] += 1
                acting.append(i)
        if not acting:
            continue
        results = render_all({"a%d" % i: after[i] for i in acting})
        for i in acting:
            still = loaded(results, "a%d" % i)
            if still:
                number, seed, made, html, _, written = batch[i]
                findings.append((number, seed, made, written, still, html))
    return kept, findings
