"""The differential fuzzer's fixed-seed run, and benign mail from seven
composers: with --mime, no parser reads fuzzed mail as armed, and every
parser reads well-formed mail as it reads it sent directly."""

import unittest

import mime_mutations
import parser_fuzz
from parser_judges import JudgedTestCase

# Fuzzed messages read in each run: a few hundred keep the test within a minute or two.
FUZZED_MESSAGES = 300


class ParserFuzzTest(JudgedTestCase):
    def test_fuzzed_mail_is_armed_for_no_parser_once_relayed(self):
        numbers = list(range(FUZZED_MESSAGES))
        kept, findings = parser_fuzz.run(self, self.judges, numbers)
        # Most changes leave the composed mail armed for some parser.
        self.assertGreater(kept, len(numbers) // 2)
        self.assertEqual([(number, made, still) for number, made, still, _ in findings], [])

    def test_benign_mail_reads_the_same_for_every_parser(self):
        benign = mime_mutations.composed("benign")
        sent = list(benign.values())
        received = [parser_fuzz.relayed(self, message) for message in sent]
        direct = self.judges.read_everywhere(sent)
        through = self.judges.read_everywhere(received)
        self.assertEqual(received, sent)
        for parser in direct:
            for index, name in enumerate(benign):
                with self.subTest(parser=parser, message=name):
                    self.assertEqual(through[parser][index], direct[parser][index])


if __name__ == "__main__":
    unittest.main()
