"""zizire.compose over the engine's C interface: a label from the example
template printed on the simulated printer and read back, counters taken from
a file, and the engine's refusals as ComposeError with its message."""

import json
import os
import subprocess
import tempfile
import unittest

import zizire

EXAMPLE = os.path.join(os.environ.get("ZIZIRE_EXAMPLES", "examples"), "asset-label.json")
VALUES = {"name": "Cordless drill", "sku": "DR-18V-0042"}


class ComposeTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="zizire-compose-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def test_label_of_the_loaded_tag_prints_and_its_barcodes_read_back(self):
        out = os.path.join(self.dir, "labels")
        counters = os.path.join(self.dir, "counters.json")
        with zizire.Device(f"sim:tape=24,uids=E00401AB000000C7,out={out}") as printer:
            uid = printer.read_uid_list()[0]
            label = zizire.compose(EXAMPLE, dict(VALUES, uid=uid), counters=counters)
            self.assertEqual((label.width, label.height, label.tape, label.sheet_width), (850, 340, 24, 680))
            self.assertEqual(label.values["serial"], "000001")
            printer.print_labels(label.bmp, sheet_width=label.sheet_width)
        with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
            printed = json.load(f)["labels"]
        self.assertEqual(len(printed), 1)
        self.assertEqual(printed[0]["tag"]["uid"], "E00401AB000000C7")
        png = os.path.join(out, printed[0]["png"])
        for symbology, expected in (("code128", VALUES["sku"]), ("qrcode", "E00401AB000000C7")):
            decoded = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sdisable", f"-S{symbology}.enable", png],
                                     capture_output=True, text=True, check=True).stdout.strip()
            self.assertEqual(decoded, expected)

    def test_counters_count_on_across_labels_and_templates(self):
        counters = os.path.join(self.dir, "counters.json")
        template = zizire.ComposeTemplate(EXAMPLE)
        self.assertEqual(template.placeholders,
                         [("name", "column"), ("sku", "column"), ("serial", "counter"), ("date", "date"),
                          ("uid", "uid")])
        serials = [template.render(dict(VALUES, uid="E004010000000001"), counters=counters).values["serial"]
                   for _ in range(3)]
        serials.append(zizire.compose(EXAMPLE, dict(VALUES, uid="E004010000000001"),
                                      counters=counters).values["serial"])
        self.assertEqual(serials, ["000001", "000002", "000003", "000004"])

    def test_refusals_carry_the_engines_message(self):
        cases = [
            (EXAMPLE, {"name": "x", "sku": "y"}, 0, 'element "sku": no value for {serial}'),
            ({"zizire_template": 1, "length": 30, "elements": [{"type": "text", "text": "A", "size": "big"}]},
             {}, 24, 'element 1: "size" must be a number'),
            ({"zizire_template": 1, "length": 30, "elements": []}, {}, 0,
             "the template names no tape: give the tape's width"),
            ({"zizire_template": 1, "length": 30, "elements": [
                {"type": "barcode", "name": "b", "symbology": "ean13", "value": "{v}"}]}, {"v": "12"}, 24,
             'element "b": the ean13 value "12" is not 12 digits (or 13 with the check digit), '
             "with an add-on of 2 or 5 digits after a '+' if any"),
            (os.path.join(self.dir, "missing.json"), {}, 0,
             "cannot read the template " + os.path.join(self.dir, "missing.json")),
        ]
        for template, values, tape, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(zizire.ComposeError) as caught:
                    zizire.compose(template, values, tape=tape)
                self.assertEqual(str(caught.exception), message)
        with self.assertRaises(TypeError):
            zizire.compose(EXAMPLE, {"sku": 42})

    def test_a_refused_label_takes_no_counter_number(self):
        counters = os.path.join(self.dir, "counters.json")
        with self.assertRaises(zizire.ComposeError):
            zizire.compose(EXAMPLE, {"name": "x", "sku": "y"}, counters=counters)  # no {uid}
        label = zizire.compose(EXAMPLE, dict(VALUES, uid="E004010000000001"), counters=counters)
        self.assertEqual(label.values["serial"], "000001")


if __name__ == "__main__":
    unittest.main()
