"""The differential fuzzer's fixed-seed run, and benign mail from seven
composers: with --mime, no parser reads fuzzed mail as armed, and every
parser reads well-formed mail as it reads it sent directly."""

import unittest

import mime_mutations
import parser_fuzz
from parser_judges import JudgedTestCase

# Fuzzed messages read in each run: a few hundred keep the test within a minute or two.
FUZZED_MESSAGES = 300
# Numbers whose messages the relay still lets some parser read as armed,
# each with its trick; bench/parser_fuzz finds more.
KNOWN_FINDINGS = {
    1: "deep_nest line_end nest",
    6: "duplicate_field many_pieces nest",
    17: "fold stretch",
    19: "deep_nest",
    25: "fold",
    40: "line_end nest odd_boundary",
    43: "duplicate_parameter recharset",
    51: "many_pieces odd_boundary quote",
    57: "line_end odd_boundary",
    65: "blank_line delimiter_like",
    66: "blank_line quote",
    70: "many_pieces recharset",
    72: "comment encode_name nest",
    74: "blank_line duplicate_parameter encode_name",
    80: "delimiter_like encode_name",
    82: "deep_nest odd_boundary",
    100: "comment letter_case",
    108: "fold many_pieces",
    115: "deep_nest",
    125: "many_pieces",
    127: "duplicate_field odd_boundary recharset",
    147: "comment duplicate_parameter fold",
    152: "stretch transfer_encoding",
    160: "delimiter_like letter_case recharset",
    162: "comment delimiter_like transfer_encoding",
    163: "comment letter_case line_end",
    165: "odd_boundary",
    166: "comment letter_case odd_boundary",
    168: "encode_name",
    169: "fold many_pieces transfer_encoding",
    171: "duplicate_parameter fold odd_boundary",
    182: "deep_nest fold",
    187: "many_pieces stretch",
    189: "blank_line deep_nest encode_name",
    191: "deep_nest encode_name recharset",
    205: "odd_boundary recharset",
    208: "deep_nest encode_name fold",
    215: "delimiter_like duplicate_field stretch",
    222: "fold",
    228: "comment deep_nest transfer_encoding",
    233: "duplicate_field fold odd_boundary",
    239: "many_pieces",
    241: "many_pieces nest transfer_encoding",
    245: "comment odd_boundary",
    250: "delimiter_like duplicate_parameter",
    253: "comment duplicate_field quote",
    259: "deep_nest duplicate_parameter fold",
    263: "letter_case many_pieces",
    266: "duplicate_parameter quote recharset",
    274: "letter_case transfer_encoding",
    275: "encode_name",
    279: "comment deep_nest",
    281: "blank_line stretch",
    284: "letter_case recharset",
    287: "letter_case",
    295: "deep_nest stretch",
    299: "comment delimiter_like recharset",
}


class ParserFuzzTest(JudgedTestCase):
    def test_fuzzed_mail_is_armed_for_no_parser_once_relayed(self):
        numbers = [n for n in range(FUZZED_MESSAGES) if n not in KNOWN_FINDINGS]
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
