"""The label designer page: a template uploaded or picked from the server's
folder, its placeholders as form fields, a preview rendered by the
composition engine, errors naming the element, and a print whose barcodes
scan from the simulator's label, {uid} being the tag's own UID."""

import base64
import html
import http.cookiejar
import json
import os
import re
import subprocess
import unittest
import urllib.error
import urllib.request
import uuid

from app_support import AppServer, manifest, sim_uri, tag_text

TEMPLATE = {
    "zizire_template": 1, "name": "shelf label", "unit": "mm", "length": 60,
    "counters": {"serial": {"start": 41, "width": 4}},
    "elements": [
        {"type": "text", "name": "title", "x": 2, "y": 1, "width": 36, "height": 5, "text": "{name} #{serial}",
         "size": 10, "shrink": True},
        {"type": "barcode", "name": "sku-code", "symbology": "code128", "value": "{sku}",
         "x": 1, "y": 8, "width": 38, "height": 10, "module": 2},
        {"type": "barcode", "name": "uid-qr", "symbology": "qr", "value": "{uid}",
         "x": 40, "y": 1, "width": 19, "height": 21, "align": "center", "valign": "middle"},
    ],
}


def decode(path):
    result = subprocess.run(["zbarimg", "--quiet", "--raw", path], capture_output=True, text=True, timeout=30)
    return sorted(result.stdout.split())


class DesignerTest(unittest.TestCase):
    def setUp(self):
        self.server = AppServer().start()
        self.addCleanup(self.server.cleanup)
        self.out = os.path.join(self.server.state, "lab")
        self.server.add_printer("lab", sim_uri(self.out))
        self.page = "http://127.0.0.1:%d/lab/designer" % self.server.port
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))

    def post(self, fields, upload=None, token=None):
        if token is None:
            with self.opener.open(self.page, timeout=10) as reply:
                token = re.search(r'name="session" value="([^"]+)"', reply.read().decode()).group(1)
        boundary = uuid.uuid4().hex
        body = b""
        for name, value in [("session", token)] + list(fields.items()):
            body += ('--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n' % (boundary, name, value)).encode()
        if upload is not None:
            body += ('--%s\r\nContent-Disposition: form-data; name="template"; filename="t.json"\r\n'
                     'Content-Type: application/json\r\n\r\n' % boundary).encode() + upload.encode() + b"\r\n"
        body += ("--%s--\r\n" % boundary).encode()
        request = urllib.request.Request(self.page, data=body, method="POST",
                                         headers={"Content-Type": "multipart/form-data; boundary=" + boundary})
        with self.opener.open(request, timeout=30) as reply:
            return reply.read().decode()

    @staticmethod
    def result(page):
        kind, message = re.search(r'id="result" class="(\w+)">([^<]*)', page).groups()
        return kind, html.unescape(message)

    def carried(self, page):
        """The fields that the page carries to the next step."""
        json_text = re.search(r'<textarea name="template-json" hidden>([^<]*)</textarea>', page).group(1)
        return {"template-json": html.unescape(json_text),
                "template-from": re.search(r'name="template-from" value="(\w+)"', page).group(1)}

    def test_an_uploaded_template_is_previewed_and_printed_with_the_tags_uid(self):
        page = self.post({"action": "load"}, upload=json.dumps(TEMPLATE))
        self.assertEqual(self.result(page)[0], "ok", page)
        # A field for each value the template needs; counters and {uid} are filled by the server.
        self.assertEqual(re.findall(r'name="value-([\w.-]+)"', page), ["name", "sku"])
        fields = dict(self.carried(page), **{"value-name": "Drill", "value-sku": "DR-0042", "rfid-tag-text": "{sku}/{serial}",
                                             "rfid-tag-lock": "written"})
        page = self.post(dict(fields, action="preview"))
        kind, message = self.result(page)
        self.assertEqual(kind, "ok", message)
        self.assertIn("stand-in", message)
        png = base64.b64decode(re.search(r'src="data:image/png;base64,([^"]+)"', page).group(1))
        preview = os.path.join(self.server.state, "preview.png")
        with open(preview, "wb") as f:
            f.write(png)
        self.assertEqual(decode(preview), ["DR-0042", "E000000000000000"])
        self.assertFalse(os.path.exists(os.path.join(self.out, "manifest.json")), "a preview prints nothing")

        page = self.post(dict(fields, action="print"))
        kind, message = self.result(page)
        self.assertEqual(kind, "ok", message)
        job_id = int(re.search(r"Job (\d+)", message).group(1))
        job = self.server.wait_job("lab", job_id)
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        labels = manifest(self.out)
        self.assertEqual(len(labels), 1)
        uid = labels[0]["tag"]["uid"]
        self.assertIn(uid, message)
        # The preview's counter number was only shown: the print took 0041.
        self.assertEqual(tag_text(labels[0]), "DR-0042/0041")
        self.assertEqual(labels[0]["tag"]["locked_blocks"], [0, 1, 2])
        self.assertEqual(decode(os.path.join(self.out, labels[0]["png"])), sorted(["DR-0042", uid]))

    def test_the_tag_gets_an_ndef_uri_with_the_templates_placeholders_and_uid(self):
        page = self.post({"action": "load"}, upload=json.dumps(TEMPLATE))
        fields = dict(self.carried(page), **{"value-name": "Drill", "value-sku": "DR-0042",
                                             "rfid-tag-ndef-uri": "https://assets.example/{sku}?t={uid}"})
        page = self.post(dict(fields, action="print"))
        kind, message = self.result(page)
        self.assertEqual(kind, "ok", message)
        job = self.server.wait_job("lab", int(re.search(r"Job (\d+)", message).group(1)))
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        tag = manifest(self.out)[0]["tag"]
        memory = bytes.fromhex(tag["memory"])
        uri = f"assets.example/DR-0042?t={tag['uid']}".encode()
        # Container E1 40 0D 00, the NDEF TLV, one URI record (code 04: https://), the terminator.
        self.assertEqual(memory[:len(uri) + 12], bytes.fromhex("E1400D0003") + bytes([len(uri) + 5]) +
                         bytes([0xD1, 1, len(uri) + 1]) + b"U\x04" + uri + b"\xfe")

    def test_mistakes_are_shown_with_the_element_and_nothing_prints(self):
        cases = [
            # (the template, its values, what the message says)
            (json.dumps(TEMPLATE), {"value-name": "x", "value-sku": "S" * 60}, "sku-code"),
            (json.dumps(dict(TEMPLATE, tape=36)), {}, "for 36 mm tape"),
            (json.dumps(dict(TEMPLATE, elements=TEMPLATE["elements"] + [
                {"type": "picture", "name": "logo", "x": 0, "y": 0, "width": 5, "height": 5, "file": "/etc/x.png"}])),
             {}, "may name no file"),
            ("{not json", {}, "template is refused"),
            # A NUL would end the tag's text there: refused, shown as \0.
            (json.dumps(TEMPLATE), {"value-name": "x", "value-sku": "1", "rfid-tag-text": "AB\0CD"},
             '"AB\\0CD" holds a NUL character'),
        ]
        for template, values, says in cases:
            with self.subTest(says=says):
                page = self.post({"action": "load"}, upload=template)
                if self.result(page)[0] == "ok":
                    page = self.post(dict(self.carried(page), action="print", **values))
                kind, message = self.result(page)
                self.assertEqual(kind, "error", message)
                self.assertIn(says, message)
        # A form without this session's token is refused before anything is read into a label.
        with self.assertRaises(urllib.error.HTTPError) as refused:
            self.post({"action": "print", "template-json": json.dumps(TEMPLATE), "value-name": "x", "value-sku": "1"},
                      token="forged")
        self.assertEqual(refused.exception.code, 400)
        self.assertFalse(os.path.exists(os.path.join(self.out, "manifest.json")))

    def test_a_template_of_the_servers_folder_is_picked_by_name_only(self):
        folder = os.path.join(self.server.state, "templates")
        os.makedirs(folder)
        with open(os.path.join(folder, "shelf.json"), "w") as f:
            json.dump(TEMPLATE, f)
        page = self.post({"action": "load", "picked": "shelf.json"})
        self.assertEqual(self.result(page)[0], "ok", page)
        self.assertIn('<option value="shelf.json" selected>', page)
        # Carried from one step to the next, a template of the folder is read
        # again by its name: the page's copy of it counts for nothing.
        forged = dict(TEMPLATE, elements=[{"type": "picture", "name": "p", "x": 0, "y": 0, "width": 5, "height": 5,
                                           "file": "/etc/x.png"}])
        kind, message = self.result(self.post({"action": "preview", "template-from": "server",
                                               "template-from-name": "shelf.json", "template-json": json.dumps(forged),
                                               "value-name": "n", "value-sku": "1"}))
        self.assertEqual(kind, "ok", message)
        kind, message = self.result(self.post({"action": "preview", "template-from": "server",
                                               "template-json": json.dumps(forged)}))
        self.assertEqual(kind, "error")
        self.assertIn("may name no file", message)
        for name in ("../templates/shelf.json", "/etc/passwd", "missing.json"):
            with self.subTest(name=name):
                kind, message = self.result(self.post({"action": "load", "picked": name}))
                self.assertEqual(kind, "error")
                self.assertIn("no template", message)


if __name__ == "__main__":
    unittest.main()
