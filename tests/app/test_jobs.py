"""Jobs through IPP end to end: the printer application on a simulated
printer, each test with a server of its own."""

import http.client
import os
import re
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from app_support import (HEAD, MARGIN, PRINT_JOB, TAPE_24, AppServer, differing_fraction, expected_label, label_dots,
                         label_page, manifest, save_pdf, save_png, sim_uri, tag_text, write_pwg)


class ServerTest(unittest.TestCase):
    env = None

    def setUp(self):
        self.server = AppServer(env=self.env).start()
        self.addCleanup(self.server.cleanup)
        self.labels = tempfile.mkdtemp(dir=self.server.state, prefix="labels-")

    def add(self, name="lab", **options):
        folder = os.path.join(self.labels, name)
        self.server.add_printer(name, sim_uri(folder, **options))
        return folder

    def print_and_wait(self, filename, fmt, attrs, printer="lab"):
        job_id = self.server.print_job(printer, filename, fmt, attrs)
        self.assertGreater(job_id, 0, "the job was refused")
        return self.server.wait_job(printer, job_id)


class FormatsTest(ServerTest):
    def test_each_format_prints_its_page_as_the_label_with_its_tag(self):
        out = self.add()
        page = label_page()
        expected = expected_label(page)
        folder = self.server.state
        cases = [
            # format, file, writer, largest share of dots that may differ
            ("image/pwg-raster", "page.pwg", lambda p: write_pwg(p, [page]), "", 0.0),
            # Unscaled: a picture of the page's size at the printer's resolution.
            ("image/png", "page.png", lambda p: save_png(page, p), "  ATTR keyword print-scaling none\n", 0.0),
            ("application/pdf", "page.pdf", lambda p: save_pdf([page], p), "", 0.02),
        ]
        for number, (fmt, name, write, extra, tolerance) in enumerate(cases, start=1):
            with self.subTest(fmt=fmt):
                path = os.path.join(folder, name)
                write(path)
                text = "ITEM-%04d" % number
                job = self.print_and_wait(path, fmt, extra + '  ATTR text rfid-tag-text "%s"\n  ATTR text rfid-tag-lock "written"' % text)
                self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
                self.assertEqual(job.get("job-impressions-completed"), 1)
                labels = manifest(out)
                self.assertEqual(len(labels), number)
                label = labels[-1]
                self.assertEqual(tag_text(label), text)
                self.assertEqual(label["tag"]["locked_blocks"], [0, 1, 2])
                self.assertIn(label["tag"]["uid"], job["job-state-message"])
                got = label_dots(os.path.join(out, label["png"]))
                self.assertLessEqual(differing_fraction(got, expected), tolerance)

    def test_pictures_of_the_page_or_of_the_printed_area_print_dot_for_dot(self):
        # One-dot lines one dot apart, across and along, on the whole page:
        # any scaling makes some of them two dots wide or merges them.
        from PIL import Image
        page = label_page()
        w, h = page.size
        px = page.load()
        for x in range(0, w, 2):
            for y in range(0, 120):
                px[x, y] = 0
        for y in range(120, h, 2):
            for x in range(w - 24, w):
                px[x, y] = 0
        expected = expected_label(page)
        # The printed area alone: the tape's printed dots across, the label
        # less its margins along.
        area = page.crop(((w - TAPE_24["print_width"]) // 2, MARGIN,
                          (w - TAPE_24["print_width"]) // 2 + TAPE_24["print_width"], h - MARGIN))
        out = self.add()
        for number, (name, picture, fmt) in enumerate([("page.png", page, "PNG"), ("area.png", area, "PNG"),
                                                       ("page.jpg", page, "JPEG")], start=1):
            with self.subTest(picture=name):
                path = os.path.join(self.server.state, name)
                picture.save(path, fmt, **({"quality": 100, "subsampling": 0} if fmt == "JPEG" else {}))
                job = self.print_and_wait(path, "image/jpeg" if fmt == "JPEG" else "image/png", "")
                self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
                self.assertEqual(job.get("job-impressions-completed"), 1)
                labels = manifest(out)
                self.assertEqual(len(labels), number)
                got = label_dots(os.path.join(out, labels[-1]["png"]))
                self.assertEqual(differing_fraction(got, expected), 0.0)

    def test_a_picture_larger_than_the_printed_area_is_fitted_as_print_scaling_asks(self):
        # 340 x 850 on the default 24 x 50 mm media: longer than the 680 dots
        # the label prints along once turned, wider than its 320 across. A
        # 4-dot frame round it and a 40 x 40 square in its middle.
        from PIL import Image, ImageDraw
        picture = Image.new("L", (340, 850), 255)
        draw = ImageDraw.Draw(picture)
        draw.rectangle([0, 0, 339, 849], outline=0, width=4)
        draw.rectangle([150, 405, 189, 444], fill=0)
        path = os.path.join(self.server.state, "tall.png")
        save_png(picture, path)
        out = self.add()
        cases = [
            # print-scaling, the black dots' extent along and across
            (None, (680, 272)),     # auto: shrunk to fit
            ("fit", (680, 272)),
            ("fill", (680, 320)),   # covers the printed area, the ends cropped
            ("none", (40, 40)),     # dot for dot: only the square is inside the printed area
        ]
        for number, (scaling, extent) in enumerate(cases, start=1):
            with self.subTest(scaling=scaling):
                attrs = "  ATTR keyword print-scaling %s" % scaling if scaling else ""
                job = self.print_and_wait(path, "image/png", attrs)
                self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
                labels = manifest(out)
                self.assertEqual(len(labels), number)
                dots = label_dots(os.path.join(out, labels[-1]["png"]))
                rows = [r for r, row in enumerate(dots) if any(row)]
                columns = [c for c in range(len(dots[0])) if any(row[c] for row in dots)]
                self.assertEqual((columns[-1] - columns[0] + 1, rows[-1] - rows[0] + 1), extent)

    def test_an_aborted_job_gives_its_reason_in_its_message_the_jobs_list_and_the_log(self):
        out = self.add()
        path = os.path.join(self.server.state, "page.pwg")
        write_pwg(path, [label_page()])
        job_id = self.server.print_job("lab", path, "image/pwg-raster", '  ATTR text rfid-tag-hex "12G4"')
        job = self.server.wait_job("lab", job_id)
        self.assertEqual(job["job-state"], "aborted")
        reason = job.get("job-state-message", "")
        self.assertIn('"12G4"', reason)
        self.assertIn("job %d aborted: %s" % (job_id, reason), self.server.command("jobs", "-d", "lab").stdout)
        # At error level, which the default level (warn) logs.
        self.assertRegex(self.server.read_log(), r"(?m)^E \[.*\] \[Job %d\] .*12G4" % job_id)
        self.assertEqual(manifest(out), [])

    def test_a_file_that_is_no_picture_fails_with_nothing_printed(self):
        out = self.add()
        path = os.path.join(self.server.state, "broken.png")
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + bytes(40))
        job = self.print_and_wait(path, "image/png", "")
        self.assertEqual(job["job-state"], "aborted")
        self.assertIn("no picture", job.get("job-state-message", ""))
        self.assertEqual(manifest(out), [])

    def test_hex_data_from_a_first_block_and_a_lock_range(self):
        out = self.add()
        path = os.path.join(self.server.state, "page.pwg")
        write_pwg(path, [label_page()])
        job = self.print_and_wait(path, "image/pwg-raster", "  ATTR text rfid-tag-hex \"01020304 0506\"\n"
                                  "  ATTR text rfid-tag-first-block \"3\"\n  ATTR text rfid-tag-lock \"3-4\"")
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        tag = manifest(out)[0]["tag"]
        memory = bytes.fromhex(tag["memory"])
        self.assertEqual(memory[12:20], bytes([1, 2, 3, 4, 5, 6, 0, 0]))
        self.assertEqual(memory[:12], bytes(12))
        self.assertEqual(tag["locked_blocks"], [3, 4])

    def test_an_ndef_message_from_block_zero_read_only_when_locked(self):
        out = self.add()
        path = os.path.join(self.server.state, "page.pwg")
        write_pwg(path, [label_page()])
        job = self.print_and_wait(path, "image/pwg-raster",
                                  "  ATTR text rfid-tag-ndef-uri \"https://assets.example/A1\"\n"
                                  "  ATTR text rfid-tag-ndef-text \"Regal 4@de\"\n  ATTR text rfid-tag-lock \"written\"")
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        tag = manifest(out)[0]["tag"]
        memory = bytes.fromhex(tag["memory"])
        # The container (E1, version 1.0 with write access never: 43, 13
        # units of 8 bytes), the NDEF TLV (03, 33 bytes): a URI record (MB,
        # short, well-known: 91; "U", code 04 for https://) and a text record
        # (ME: 51; "T", status 02 for UTF-8 and a two-letter language), then
        # the terminator.
        message = (b"\x91\x01\x12U\x04assets.example/A1" + b"\x51\x01\x0aT\x02deRegal 4")
        self.assertEqual(memory[:6 + len(message) + 1],
                         bytes.fromhex("E1430D00") + bytes([3, len(message)]) + message + b"\xfe")
        self.assertEqual(tag["locked_blocks"], list(range((6 + len(message) + 1 + 3) // 4)))


class SubmitAndCheckTest(ServerTest):
    def test_the_apps_submit_carries_the_tag_attributes(self):
        out = self.add()
        path = os.path.join(self.server.state, "page.pwg")
        write_pwg(path, [label_page()])
        self.server.command("submit", "-d", "lab", "-o", "rfid-tag-text='ITEM 0042'", "-o", "rfid-tag-first-block=1",
                            "-o", "rfid-tag-lock=1-3", path)
        job = self.server.wait_job("lab", 1)
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        tag = manifest(out)[0]["tag"]
        self.assertEqual(bytes.fromhex(tag["memory"])[4:13], b"ITEM 0042")
        self.assertEqual(tag["locked_blocks"], [1, 2, 3])

    def test_the_check_refuses_a_label_without_a_tag(self):
        out = self.add(tags=0)
        path = os.path.join(self.server.state, "page.pwg")
        write_pwg(path, [label_page()])
        job = self.print_and_wait(path, "image/pwg-raster", '  ATTR text rfid-tag-text "X"\n  ATTR text rfid-tag-check "true"')
        self.assertEqual(job["job-state"], "aborted")
        self.assertIn("rfid-tag-check", job["job-state-message"])
        self.assertEqual(manifest(out), [])


class PerPageTest(ServerTest):
    def test_one_value_a_page_and_a_count_that_does_not_match(self):
        out = self.add()
        path = os.path.join(self.server.state, "three.pwg")
        write_pwg(path, [label_page(), label_page(), label_page()])
        job = self.print_and_wait(path, "image/pwg-raster",
                                  '  ATTR text rfid-tag-text "FIRST","SECOND","THIRD"\n  ATTR text rfid-tag-lock "0","1","none"')
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        self.assertEqual(job.get("job-impressions-completed"), 3)
        labels = manifest(out)
        self.assertEqual([tag_text(l) for l in labels], ["FIRST", "SECOND", "THIRD"])
        self.assertEqual([l["tag"]["locked_blocks"] for l in labels], [[0], [1], []])

        # One value for every label.
        job = self.print_and_wait(path, "image/pwg-raster", '  ATTR text rfid-tag-text "SAME"')
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        self.assertEqual([tag_text(l) for l in manifest(out)[3:]], ["SAME"] * 3)

        # Two values for three pages: nothing printed.
        job = self.print_and_wait(path, "image/pwg-raster", '  ATTR text rfid-tag-text "A","B"')
        self.assertEqual(job["job-state"], "aborted")
        self.assertIn("2 values", job["job-state-message"])
        self.assertIn("3 pages", job["job-state-message"])
        self.assertEqual(len(manifest(out)), 6)


class BadValuesTest(ServerTest):
    def setUp(self):
        self.trace = tempfile.mktemp(prefix="zizire-app-trace-")
        self.env = {"LXFILO_TRACE": self.trace}
        super().setUp()
        self.addCleanup(lambda: os.path.exists(self.trace) and os.remove(self.trace))

    def test_bad_values_fail_the_job_with_nothing_sent(self):
        out = self.add()
        path = os.path.join(self.server.state, "page.pwg")
        write_pwg(path, [label_page()])
        cases = [
            # attributes, what the message must name
            ('ATTR text rfid-tag-text "Straße 日本"', "日本"),
            ('ATTR text rfid-tag-text "%s"' % ("X" * 113), "too long"),
            ('ATTR text rfid-tag-text "ABCDE"\n  ATTR text rfid-tag-first-block "27"', "too long"),
            ('ATTR text rfid-tag-hex "12G4"', '"12G4"'),
            ('ATTR text rfid-tag-hex "123"', '"123"'),
            ('ATTR text rfid-tag-text "A"\n  ATTR text rfid-tag-hex "00"', "not both"),
            ('ATTR text rfid-tag-lock "5-2"', '"5-2"'),
            ('ATTR text rfid-tag-lock "0-28"', '"0-28"'),
            ('ATTR text rfid-tag-lock "written"', "written"),
            ('ATTR text rfid-tag-first-block "-1"\n  ATTR text rfid-tag-text "A"', '"-1"'),
            ('ATTR text rfid-tag-check "maybe"', '"maybe"'),
        ]
        for attrs, named in cases:
            with self.subTest(attrs=attrs):
                job = self.print_and_wait(path, "image/pwg-raster", "  " + attrs)
                self.assertEqual(job["job-state"], "aborted")
                self.assertIn(named, job["job-state-message"])
        self.assertEqual(manifest(out), [])
        # Nothing reached lxfilo: no open, no byte.
        self.assertFalse(os.path.exists(self.trace) and os.path.getsize(self.trace) > 0,
                         open(self.trace).read() if os.path.exists(self.trace) else "")


    def test_text_that_is_not_utf8_is_refused_without_its_bytes(self):
        # ipptool sends text as UTF-8: the request is made here, byte for byte.
        out = self.add()
        png = os.path.join(self.server.state, "page.png")
        save_png(label_page(), png)
        with open(png, "rb") as f:
            document = f.read()

        def attr(tag, name, value):
            return struct.pack(">BH", tag, len(name)) + name.encode() + struct.pack(">H", len(value)) + value
        body = (struct.pack(">BBHI", 2, 0, 2, 1) + b"\x01" + attr(0x47, "attributes-charset", b"utf-8") +
                attr(0x48, "attributes-natural-language", b"en") +
                attr(0x45, "printer-uri", self.server.uri("lab").encode()) +
                attr(0x42, "requesting-user-name", b"tester") + attr(0x49, "document-format", b"image/png") +
                b"\x02" + attr(0x41, "rfid-tag-text", b"A\xff\xfeB") + b"\x03" + document)
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        connection.request("POST", "/ipp/print/lab", body, {"Content-Type": "application/ipp"})
        self.assertEqual(connection.getresponse().read()[2:4], b"\x00\x00")
        connection.close()
        job = self.server.wait_job("lab", 1)
        self.assertEqual(job["job-state"], "aborted")
        self.assertIn('rfid-tag-text value "A\\xFF\\xFEB" is not UTF-8 text', job["job-state-message"])
        self.assertEqual(manifest(out), [])

    def test_a_simulated_printer_writes_only_inside_the_state_folder(self):
        outside = tempfile.mkdtemp(prefix="zizire-app-outside-")
        self.addCleanup(lambda: os.rmdir(outside))
        for options in ("out=" + outside, "out=../escape", "state=/etc/zizire-state.json", "out=labels/../../x"):
            with self.subTest(options=options):
                result = self.server.command("add", "-d", "bad", "-v", "zizire://sim/" + options, "-m", "zizire_rfid",
                                             check=False)
                self.assertNotEqual(result.returncode, 0)
                self.assertNotIn("bad", self.server.command("printers").stdout.split())
        self.assertEqual(os.listdir(outside), [])
        # A relative folder is taken from the state folder.
        self.server.command("add", "-d", "rel", "-v", "zizire://sim/out=relative-labels", "-m", "zizire_rfid")
        path = os.path.join(self.server.state, "page.pwg")
        write_pwg(path, [label_page()])
        job = self.print_and_wait(path, "image/pwg-raster", '  ATTR text rfid-tag-text "IN"', printer="rel")
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        self.assertEqual(tag_text(manifest(os.path.join(self.server.state, "relative-labels"))[0]), "IN")


class FaultsTest(ServerTest):
    def test_a_printer_fault_shows_in_the_state_reasons_and_fails_the_job(self):
        path = os.path.join(self.server.state, "page.pwg")
        write_pwg(path, [label_page()])
        cases = [
            ("cover", {"condition": "cover_open"}, "cover-open"),
            ("tapeend", {"condition": "end_of_media"}, "media-empty"),
            ("silent", {"fault": "silence"}, "offline"),
        ]
        for name, options, reason in cases:
            with self.subTest(fault=name):
                out = self.add(name, **options)
                job = self.print_and_wait(path, "image/pwg-raster", '  ATTR text rfid-tag-text "X"', printer=name)
                self.assertEqual(job["job-state"], "aborted")
                self.assertNotIn("completed", job["job-state-reasons"])
                attrs = self.server.printer_attributes(name, ["printer-state-reasons"])
                reasons = attrs["printer-state-reasons"]
                self.assertIn(reason, reasons if isinstance(reasons, list) else [reasons])
                self.assertEqual(manifest(out), [])


    def test_a_failed_print_says_what_it_left_on_the_label_tag(self):
        path = os.path.join(self.server.state, "page.pwg")
        write_pwg(path, [label_page()])
        # The module's replies: the UID and the memory read before the
        # print, then its tag write (3).
        cases = [
            ("jam", {"job_condition": "cutter_jam"}, 1,
             "the label may have printed with its tag data; look at the printer before printing again"),
            ("unwritten", {"module_status": "no_response", "module_status_at": 3}, 0,
             "the label did not move and its tag was not written: printing again is safe"),
        ]
        for name, options, printed, words in cases:
            with self.subTest(case=name):
                out = self.add(name, **options)
                job = self.print_and_wait(path, "image/pwg-raster", '  ATTR text rfid-tag-text "X"', printer=name)
                self.assertEqual(job["job-state"], "aborted")
                self.assertIn(words, job["job-state-message"])
                self.assertEqual(len(manifest(out)), printed)

    def test_the_ready_media_follows_the_loaded_tape(self):
        out = self.add(tape=12)
        attrs = self.server.printer_attributes("lab", ["media-ready", "media-col-ready"])
        self.assertEqual(attrs["media-ready"], "om_12mm-label-50_12x50mm")
        self.assertEqual(attrs["media-col-ready"]["media-size"], {"x-dimension": 1200, "y-dimension": 5000})
        # A job for the width that was ready before fails on the tape's
        # width, with nothing printed.
        path = os.path.join(self.server.state, "page.pwg")
        write_pwg(path, [label_page()])
        job = self.print_and_wait(path, "image/pwg-raster", "  ATTR keyword media om_24mm-label-50_24x50mm")
        self.assertEqual(job["job-state"], "aborted")
        self.assertIn("301", job["job-state-message"])
        self.assertEqual(manifest(out), [])


    def test_jobs_canceled_as_they_start_end_without_taking_the_server_down(self):
        # A job canceled as it starts has had its document removed before
        # the filter looks for it: the filter fails it instead of ending the server.
        out = self.add()
        folder = self.server.state
        save_png(label_page(), os.path.join(folder, "page.png"))
        save_pdf([label_page()], os.path.join(folder, "page.pdf"))
        cancel = "{\n  OPERATION Cancel-Job" + HEAD + "  ATTR integer job-id $job-id\n}\n"
        for name, fmt in (("page.png", "image/png"), ("page.pdf", "application/pdf")):
            with self.subTest(format=fmt):
                test = os.path.join(folder, "print-and-cancel.test")
                with open(test, "w") as f:
                    f.write((PRINT_JOB % {"format": fmt, "attrs": ""} + cancel) * 20)
                subprocess.run(["ipptool", "-T", "30", "-f", os.path.join(folder, name), self.server.uri("lab"), test],
                               capture_output=True, timeout=120)
                self.assertIsNone(self.server.process.poll(), "the server ended:\n" + self.server.read_log()[-2000:])
        # And it prints the next job.
        job = self.print_and_wait(os.path.join(folder, "page.png"), "image/png", '  ATTR text rfid-tag-text "after"')
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        self.assertEqual(tag_text(manifest(out)[-1]), "after")
        # Every job has ended, and PAPPL lists a job twice among the ended
        # ones only when a thread of it started after its end (the log names it).
        ended = self.job_ids("completed")
        self.assertEqual(self.job_ids("not-completed"), [])
        self.assertEqual(sorted(set(ended)), sorted(set(self.job_ids("all"))))
        twice = sorted({j for j in ended if ended.count(j) > 1})
        named = sorted({int(m) for m in re.findall(r"Job (\d+) was started again after it had ended",
                                                    self.server.read_log())})
        self.assertEqual(twice, named)

    def job_ids(self, which):
        get_jobs = "{\n  OPERATION Get-Jobs" + HEAD + "  ATTR keyword which-jobs %s\n}\n" % which
        run = self.server.ipp("lab", get_jobs)
        return [group["job-id"] for group in run["Tests"][0]["ResponseAttributes"] if "job-id" in group]


class RestartTest(unittest.TestCase):
    def test_a_restart_keeps_the_printer_and_its_defaults(self):
        first = AppServer().start()
        self.addCleanup(first.cleanup)
        out = os.path.join(first.state, "labels")
        first.add_printer("lab", sim_uri(out))
        first.command("modify", "-d", "lab", "-o", "rfid-tag-lock-default=written",
                      "-o", "rfid-tag-text-default=DEFAULT")
        path = os.path.join(first.state, "page.pwg")
        write_pwg(path, [label_page()])
        first.wait_job("lab", first.print_job("lab", path, "image/pwg-raster"))
        started = time.time()
        self.assertEqual(first.stop(), 0)
        self.assertLess(time.time() - started, 10)

        second = AppServer(state=first.state).start()
        self.addCleanup(second.stop)
        self.assertIn("lab", second.command("printers").stdout.split())
        # The job history too.
        self.assertIn("completed", second.command("jobs", "-d", "lab").stdout)
        attrs = second.printer_attributes("lab", ["rfid-tag-lock-default", "rfid-tag-text-default"])
        self.assertEqual(attrs["rfid-tag-lock-default"], "written")
        self.assertEqual(attrs["rfid-tag-text-default"], "DEFAULT")
        # A job without tag attributes takes the defaults, here and before.
        job = second.wait_job("lab", second.print_job("lab", path, "image/pwg-raster"))
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        # (The new server's simulated printer starts a manifest of its own.)
        label = manifest(out)[-1]
        self.assertEqual(tag_text(label), "DEFAULT")
        self.assertEqual(label["tag"]["locked_blocks"], [0, 1])

    def test_sigterm_ends_a_job_after_the_label_under_way(self):
        server = AppServer().start()
        self.addCleanup(server.cleanup)
        out = os.path.join(server.state, "labels")
        # Replies that take a real printer's time: a label takes about a second.
        server.add_printer("lab", sim_uri(out, delay=300, wait="real"))
        path = os.path.join(server.state, "eight.pdf")
        save_pdf([label_page()] * 8, path)
        job_id = server.print_job("lab", path, "application/pdf", '  ATTR text rfid-tag-text "X"')
        deadline = time.time() + 30
        while not manifest(out) and time.time() < deadline:
            time.sleep(0.1)
        started = time.time()
        self.assertEqual(server.stop(), 0)
        self.assertLess(time.time() - started, 5)
        printed = len(manifest(out))
        self.assertGreaterEqual(printed, 1)
        self.assertLess(printed, 8)
        # Every label printed has its whole tag data.
        self.assertEqual([tag_text(l) for l in manifest(out)], ["X"] * printed)
        again = AppServer(state=server.state).start()
        self.addCleanup(again.stop)
        self.assertEqual(again.job("lab", job_id)["job-state"], "aborted")

    def test_after_a_kill_the_cut_short_job_ends_and_the_queue_goes_on(self):
        server = AppServer().start()
        self.addCleanup(server.cleanup)
        out = os.path.join(server.state, "labels")
        server.add_printer("lab", sim_uri(out, delay=300, wait="real"))
        eight = os.path.join(server.state, "eight.pdf")
        save_pdf([label_page()] * 8, eight)
        page = os.path.join(server.state, "page.png")
        save_png(label_page(), page)
        cut = server.print_job("lab", eight, "application/pdf", '  ATTR text rfid-tag-text "CUT"')
        queued = server.print_job("lab", page, "image/png", '  ATTR text rfid-tag-text "NEXT"')
        deadline = time.time() + 30
        while len(manifest(out)) < 2 and time.time() < deadline:
            time.sleep(0.1)
        os.kill(server.process.pid, signal.SIGKILL)
        server.process.wait()
        printed = len(manifest(out))
        self.assertGreaterEqual(printed, 2)

        again = AppServer(state=server.state).start()
        self.addCleanup(again.stop)
        # The queued job prints at once, no new job needed, after the cut one.
        self.assertEqual(again.wait_job("lab", queued, timeout=20)["job-state"], "completed")
        job = again.job("lab", cut)
        self.assertEqual(job["job-state"], "aborted")
        self.assertIn("cut short", job["job-state-message"])
        self.assertIn("label 1 written", job["job-state-message"])
        texts = [tag_text(label) for label in manifest(out)]
        self.assertEqual(texts, ["CUT"] * printed + ["NEXT"])
        started = time.time()
        self.assertEqual(again.stop(), 0)
        self.assertLess(time.time() - started, 10)


if __name__ == "__main__":
    unittest.main()
