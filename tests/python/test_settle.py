"""A failed print_labels and what it left on the tag at the print position:
the rule against the table of cases that the labels library's tests run, and
print_labels against the simulated printer."""

import json
import tempfile
import unittest
from pathlib import Path

import zizire
from zizire import Error
from zizire.settle import settle_failed_print
from test_zizire import bitmap, sim_name

_CASES = Path(__file__).resolve().parents[1] / "labels" / "print_settle_cases.txt"
_UIDS = {"A": "E0040150AAAA0001", "B": "E0040150BBBB0002", "-": None}


def _memory(word):
    if word == "-":
        return None
    memory = bytearray(112)
    if word in ("data", "other+data"):
        memory[8:12] = b"DROP"
    if word in ("other", "other+data"):
        memory[0:4] = b"KEEP"
    return bytes(memory)


class RuleTest(unittest.TestCase):
    def test_table_of_cases(self):
        cases = [line.split() for line in _CASES.read_text().splitlines() if line.strip() and line[0] != "#"]
        self.assertTrue(cases)
        outcomes = {"true": True, "false": False, "null": None}
        for staged, before, after, memory_before, memory_after, expected in cases:
            with self.subTest(case=" ".join([staged, before, after, memory_before, memory_after])):
                written = settle_failed_print(staged in ("data", "both"), staged in ("locks", "both"), _UIDS[before],
                                              _UIDS[after], _memory(memory_before), _memory(memory_after),
                                              block=2, data=b"DROP")
                self.assertIs(written, outcomes[expected])


class FailedPrintTest(unittest.TestCase):
    def print_failing(self, options, stage=True):
        with zizire.Device(sim_name(**options)) as printer:
            if stage:
                printer.write_text(0, "DROP")
                printer.lock_blocks(0, 1)
            with self.assertRaises(zizire.ZizireError) as raised:
                printer.print_labels(bitmap(400, 340), 680)
            return raised.exception

    def test_each_outcome(self):
        # The module's replies: the UID and memory read before the print,
        # then its tag write (3) and its lock (4).
        cases = [
            ({"fault": "drop"}, None, Error.USB_TIMEOUT, "may have printed"),
            ({"job_condition": "cutter_jam"}, None, Error.CUTTER_JAM, "may have printed"),
            ({"module_status": "no_response", "module_status_at": 3}, False, Error.NO_MODULE_RESPONSE,
             "printing again is safe"),
            ({"module_status": "no_response", "module_status_at": 4}, True, Error.NO_MODULE_RESPONSE,
             "feed it out"),
        ]
        for options, written, code, words in cases:
            with self.subTest(options=options):
                error = self.print_failing(options)
                self.assertIsInstance(error, zizire.PrintFailed)
                self.assertIs(error.tag_written, written)
                self.assertEqual(error.code, code)
                self.assertIn(words, error.message)

    def test_locks_of_blocks_no_data_fills_need_lock_blank(self):
        cases = [((), (0, 3)), ((0, "DROP"), (0, 2)), ((2, "ITEM-0042"), (1, 2))]
        for text, lock in cases:
            with self.subTest(text=text, lock=lock):
                with tempfile.TemporaryDirectory() as out, zizire.Device(sim_name(out=out)) as printer:
                    if text:
                        printer.write_text(*text)
                    printer.lock_blocks(*lock)
                    with self.assertRaisesRegex(ValueError, "lock_blank=True"):
                        printer.print_labels(bitmap(400, 340), 680)
                    self.assertFalse((Path(out) / "manifest.json").exists())
                    printer.print_labels(bitmap(400, 340), 680, lock_blank=True)
                    tag = json.loads((Path(out) / "manifest.json").read_text())["labels"][0]["tag"]
                    self.assertEqual(tag["locked_blocks"], list(range(lock[0], lock[0] + lock[1])))

    def test_nothing_staged_raises_the_plain_error(self):
        error = self.print_failing({"job_condition": "cutter_jam"}, stage=False)
        self.assertNotIsInstance(error, zizire.PrintFailed)
        self.assertEqual(error.code, Error.CUTTER_JAM)


if __name__ == "__main__":
    unittest.main()
