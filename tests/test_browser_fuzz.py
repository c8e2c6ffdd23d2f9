"""The browser fuzzer's fixed-seed run: constructs of the browser tables,
changed at random in ways an engine still reads as markup and written in
random charsets and transfer encodings, make Chromium or Firefox fetch or
run something as sent, and neither once relayed with --mime."""

import unittest

import browser_fuzz
from harness import RelayTestCase

# Constructs in the fixed run: one round of both engines (browser_fuzz.BATCH)
# keeps it within a minute on a loaded machine.
FUZZED_CONSTRUCTS = 400


class BrowserFuzzTest(RelayTestCase):
    OPTIONS = ("--mime",)

    def test_fuzzed_constructs_load_nothing_once_relayed(self):
        numbers = list(range(FUZZED_CONSTRUCTS))
        kept, findings = browser_fuzz.run(self, numbers)
        # Many changes leave the construct one that an engine acts on.
        self.assertGreater(kept["any"], len(numbers) // 3)
        self.assertEqual([finding[:5] for finding in findings], [])


if __name__ == "__main__":
    unittest.main()
