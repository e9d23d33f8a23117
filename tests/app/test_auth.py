"""Sign-in to the web pages from the app's own password file: with
-o auth-file=PATH only a user of the file changes anything; a wrong password
and none are refused and change nothing."""

import base64
import http.cookiejar
import os
import re
import subprocess
import unittest
import urllib.error
import urllib.parse
import urllib.request

from app_support import APP, AppServer, sim_uri

PASSWORD = "correct horse: battery"


def add_user(state, user, password, env=None):
    return subprocess.run([APP, "passwd", "--state-dir", state, "-o", "auth-file=web-users", user],
                          input=password + "\n", capture_output=True, text=True, timeout=30, env=env)


class PasswordFileTest(unittest.TestCase):
    def setUp(self):
        self.server = AppServer(options=["auth-file=web-users"])
        self.addCleanup(self.server.cleanup)
        self.password = PASSWORD
        made = add_user(self.server.state, "alice", PASSWORD)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.server.start()
        self.server.add_printer("lab", sim_uri(os.path.join(self.server.state, "lab")))
        self.page = "http://127.0.0.1:%d/lab/rfid" % self.server.port
        self.opener = urllib.request.build_opener(
            urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))

    def preset_text(self):
        shown = self.server.command("options", "-d", "lab").stdout
        return re.search(r"rfid-preset-text=(.*)", shown).group(1)

    def post_preset(self, text, credentials):
        # The page is read signed in (reading it needs a sign-in too); its form
        # token goes with the post.
        reading = urllib.request.Request(self.page)
        reading.add_header("Authorization", "Basic " + base64.b64encode(("alice:" + self.password).encode()).decode())
        with self.opener.open(reading, timeout=10) as reply:
            token = re.search(r'name="session" value="([^"]+)"', reply.read().decode()).group(1)
        body = urllib.parse.urlencode({
            "session": token, "action": "preset", "rfid-preset-text": text, "rfid-preset-lock": "none",
            "rfid-preset-serial-prefix": "", "rfid-preset-serial-width": "0", "rfid-preset-serial-start": "1",
        }).encode()
        request = urllib.request.Request(self.page, data=body, method="POST")
        if credentials is not None:
            request.add_header("Authorization", "Basic " + base64.b64encode(credentials.encode()).decode())
        try:
            with self.opener.open(request, timeout=10) as reply:
                return reply.status, reply.headers, reply.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read().decode(errors="replace")

    def test_only_the_right_password_lets_a_form_through(self):
        for credentials in (None, "alice:wrong", "alice:" + PASSWORD + "x", "bob:" + PASSWORD, "alice", ":"):
            with self.subTest(credentials=credentials):
                status, headers, _ = self.post_preset("REFUSED {serial}", credentials)
                self.assertEqual(status, 401)
                # A browser asks for the user and password on this answer.
                self.assertTrue(headers.get("WWW-Authenticate", "").startswith("Basic"), headers)
                self.assertEqual(self.preset_text(), "")
        self.assertFalse(os.path.exists(os.path.join(self.server.state, "lab.rfid-preset")))
        self.assertIn('Sign-in of "bob" refused', self.server.read_log())

        status, _, page = self.post_preset("SIGNED {serial}", "alice:" + PASSWORD)
        self.assertEqual(status, 200, page)
        self.assertIn("The RFID preset is saved", page)
        self.assertEqual(self.preset_text(), "SIGNED {serial}")

    def test_the_file_keeps_no_password_in_the_clear_and_a_new_one_replaces_the_old(self):
        path = os.path.join(self.server.state, "web-users")
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        with open(path) as f:
            text = f.read()
        self.assertNotIn(PASSWORD, text)
        self.assertRegex(text, r"^alice:\$6\$[^$]+\$[./0-9A-Za-z]{86}\n$")
        self.assertEqual(add_user(self.server.state, "alice", "second").returncode, 0)
        self.password = "second"
        self.assertEqual(self.post_preset("OLD", "alice:" + PASSWORD)[0], 401)
        self.assertEqual(self.post_preset("NEW", "alice:second")[0], 200)
        self.assertEqual(self.preset_text(), "NEW")
        # Names the file cannot hold are refused.
        for bad in ("a:b", "", "x" * 65):
            with self.subTest(user=bad):
                self.assertNotEqual(add_user(self.server.state, bad, "pw").returncode, 0)


class WithoutAUserTest(unittest.TestCase):
    def test_a_server_whose_password_file_is_missing_does_not_start(self):
        server = AppServer(options=["auth-file=nobody-here"])
        self.addCleanup(server.cleanup)
        with self.assertRaises(RuntimeError) as raised:
            server.start()
        self.assertIn("passwd", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
