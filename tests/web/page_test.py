#!/usr/bin/env python3
"""The page (build/web/hexquill.html) in headless Chromium against the command line: each text of
the table restored through the page gives the same files, byte for byte, and the same verdicts
(the same refusals and warnings, word for word) as hexquill-cli restore; a file converted in the
page is the command line's text and restores exactly; no network request is made; the page speaks
Chinese to a Chinese browser.

Usage: page_test.py PAGE HEXQUILL_CLI"""

import email.message
import email.policy
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from cdp import Browser, Page  # noqa: E402

PAGE = CLI = None


def cli(*args, cwd):
    return subprocess.run([CLI, *args], cwd=cwd, capture_output=True, text=True)


def to_text(folder, name, data, *options):
    """The command line's text of data (named name) in folder; answers the texts' paths."""
    (folder / name).write_bytes(data)
    run = cli("to-text", "-q", *options, name, cwd=folder)
    assert run.returncode == 0, run.stderr
    (folder / name).unlink()
    return [folder / line for line in run.stdout.split()]


def crlf_lines(path):
    return path.read_bytes().decode("ascii").split("\r\n")


# Each row makes its texts in a folder (from the bytes it is given) and answers the files to hand
# over, in the order given.
def parts_shuffled(folder, data):
    parts = to_text(folder, "photo.jpg", data, "--part-size", "4000")
    assert len(parts) >= 3
    random.Random(7).shuffle(parts)
    return parts


def quoted_rewrapped_mail(folder, data):
    [text] = to_text(folder, "report.pdf", data)
    digits = "".join(crlf_lines(text))
    lines = ["On Monday Ann wrote:", ""] + ["> " + digits[i:i + 61] + " " for i in range(0, len(digits), 61)]
    text.write_text("\n".join(lines + ["", "-- ", "Ann"]) + "\n")
    return [text]


def eml(folder, data):
    [text] = to_text(folder, "notes.odt", data, "-l", "40")
    message = email.message.EmailMessage(policy=email.policy.SMTP)
    message["From"] = "ann@example.org"
    message["To"] = "bob@example.org"
    message["Subject"] = "the notes"
    message.set_content(text.read_text(), cte="quoted-printable")
    text.unlink()
    out = folder / "the notes.eml"
    out.write_bytes(message.as_bytes())
    return [out]


def plain_hex(folder, data):
    out = folder / "dump.hex"
    out.write_text("\n".join(data[i:i + 30].hex() for i in range(0, len(data), 30)) + "\n")
    return [out]


def damaged(folder, data):
    [text] = to_text(folder, "table.csv", data)
    lines = crlf_lines(text)
    line = lines[5]
    lines[5] = line[:10] + ("0" if line[10] != "0" else "1") + line[11:]
    text.write_bytes("\r\n".join(lines).encode())
    return [text]


def header_repaired(folder, data):
    [text] = to_text(folder, "song.mp3", data)
    lines = crlf_lines(text)
    lines[0] = lines[0][:100] + ("1" if lines[0][100] == "0" else "0") + lines[0][101:]
    text.write_bytes("\r\n".join(lines).encode())
    return [text]


def header_among_pairs(folder, data):
    [text] = to_text(folder, "key.bin", data)
    lines = crlf_lines(text)
    text.write_bytes("\r\n".join(["48656C6C6F", "776F726C64"] + lines).encode())
    return [text]


def part_missing(folder, data):
    parts = to_text(folder, "movie.mkv", data, "--part-size", "3000")
    parts[1].unlink()  # else the command line finds it beside the others
    return parts[:1] + parts[2:]


def two_files_in_a_thread(folder, data):
    [a] = to_text(folder, "a.bin", data[:500])
    [b] = to_text(folder, "b.bin", data[500:])
    thread = folder / "thread.txt"
    thread.write_bytes(b"Here is a:\r\n" + a.read_bytes() + b"\r\nand b:\r\n" + b.read_bytes())
    a.unlink()
    b.unlink()
    return [thread]


RESTORE_TABLE = {
    "parts shuffled": parts_shuffled,
    "quoted and re-wrapped mail": quoted_rewrapped_mail,
    "a .eml": eml,
    "plain hex from another tool": plain_hex,
    "a damaged text": damaged,
    "a header mended": header_repaired,
    "a header among pairs": header_among_pairs,
    "a part missing": part_missing,
    "two files in one thread": two_files_in_a_thread,
}

# What the page shows, gathered from its results: the files offered (by their links) and every
# refusal and warning in English.
RESULTS_JS = """(() => {
  const items = [...document.querySelectorAll('#restore-results li')];
  return {
    links: items.flatMap((li, i) => [...li.querySelectorAll('a[download]')].map((a) => a.download)),
    said: items.flatMap((li) => [...li.querySelectorAll('.error, .warning')].map((p) => p.textContent)),
    refused: items.filter((li) => li.querySelector('.error')).length,
    status: document.getElementById('restore-status').textContent,
  };
})()"""


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="hq-page-test-"))
        # The page alone in its folder, as a receiver has it.
        site = cls.work / "site"
        site.mkdir()
        shutil.copy(PAGE, site / "hexquill.html")
        cls.url = (site / "hexquill.html").as_uri()
        cls.downloads = cls.work / "downloads"
        cls.downloads.mkdir()
        cls.browser = Browser("en-US")
        cls.page = Page(cls.browser, str(cls.downloads))
        cls.data = random.Random(1).randbytes(9000)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def fresh_page(self):
        self.page.open(self.url)
        self.page.wait_for("document.body.dataset.state === 'idle'")

    def restore_in_page(self, files):
        self.page.eval("document.getElementById('restore-status').textContent = ''")
        self.page.set_files("#restore-files", files)
        self.page.wait_for("document.body.dataset.state === 'idle' && "
                           "document.getElementById('restore-status').textContent !== ''", timeout=120)
        shown = self.page.eval(RESULTS_JS)
        saved = {}
        for i, name in enumerate(shown["links"]):
            suggested, data = self.page.download(f"document.querySelectorAll('#restore-results a[download]')[{i}]")
            self.assertEqual(suggested, name)
            saved[name] = data
        return shown, saved

    def test_restores_as_the_command_line(self):
        for name, make in RESTORE_TABLE.items():
            with self.subTest(name):
                folder = self.work / name.replace(" ", "_")
                folder.mkdir()
                files = make(folder, self.data)
                self.fresh_page()
                shown, saved = self.restore_in_page(files)
                # The command line on the same files, given in the same order, by the same names.
                out = folder / "restored"
                out.mkdir()
                run = cli("restore", "-q", "-o", str(out), *[f.name for f in files], cwd=folder)
                said = sorted(line.removeprefix("hexquill-cli: ") for line in run.stderr.splitlines())
                self.assertEqual(sorted(shown["said"]), said, shown["status"])
                written = {p.name: p.read_bytes() for p in out.iterdir()}
                self.assertEqual(sorted(saved), sorted(written))
                for n in written:
                    self.assertEqual(saved[n], written[n], n)
                self.assertEqual(run.returncode != 0, shown["refused"] > 0)

    def test_a_converted_file_is_the_command_lines_text(self):
        # The page's options set, and the command line's for the same text.
        table = {
            "line length and description": ({"line-length": "40", "description": "from Ann"},
                                            ["-l", "40", "-d", "from Ann"]),
            "parts": ({"part-size": "4000"}, ["--part-size", "4000"]),
            "no checks": ({"checks": False}, ["--no-checksum"]),
        }
        for name, (fields, args) in table.items():
            with self.subTest(name):
                folder = self.work / ("convert " + name)
                (folder / "page").mkdir(parents=True)
                source = folder / "holiday photo.jpeg"
                source.write_bytes(self.data)
                self.fresh_page()
                self.page.set_files("#convert-file", [source])
                for field, value in fields.items():
                    assignment = f"checked = {str(value).lower()}" if isinstance(value, bool) else f"value = {value!r}"
                    self.page.eval(f"document.getElementById({field!r}).{assignment}")
                self.page.eval("document.getElementById('convert-go').click()")
                self.page.wait_for("document.body.dataset.state === 'idle' && "
                                   "document.querySelector('#convert-results a[download]') !== null")
                count = self.page.eval("document.querySelectorAll('#convert-results a[download]').length")
                texts = dict(self.page.download(f"document.querySelectorAll('#convert-results a[download]')[{i}]")
                             for i in range(count))
                run = cli("to-text", "-q", *args, source.name, cwd=folder)
                self.assertEqual(run.returncode, 0, run.stderr)
                written = {line: (folder / line).read_bytes() for line in run.stdout.split("\n") if line}
                self.assertEqual(texts, written)
                # And the page's texts restore exactly.
                for text_name, text in texts.items():
                    (folder / "page" / text_name).write_bytes(text)
                run = cli("restore", "-q", *texts, cwd=folder / "page")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual((folder / "page" / source.name).read_bytes(), self.data)

    def test_a_refused_convert_says_why(self):
        folder = self.work / "refused"
        folder.mkdir()
        (folder / "empty.bin").write_bytes(b"")
        self.fresh_page()
        self.page.set_files("#convert-file", [folder / "empty.bin"])
        self.page.eval("document.getElementById('convert-go').click()")
        self.page.wait_for("document.body.dataset.state === 'idle' && "
                           "document.querySelector('#convert-results .error') !== null")
        shown = self.page.eval("document.querySelector('#convert-results .error').textContent")
        run = cli("to-text", "-q", "empty.bin", cwd=folder)
        self.assertEqual(shown, run.stderr.strip().removeprefix("hexquill-cli: "))
        self.assertEqual(self.page.eval("document.querySelectorAll('#convert-results a').length"), 0)

    def test_pasted_text_restores(self):
        folder = self.work / "paste"
        folder.mkdir()
        [text] = to_text(folder, "poem.txt", "静夜思\n床前明月光\n".encode())
        self.fresh_page()
        self.page.eval(f"document.getElementById('paste').value = {text.read_text()!r}")
        self.page.eval("document.getElementById('restore-paste').click()")
        self.page.wait_for("document.querySelector('#restore-results a[download]') !== null")
        name, data = self.page.download("document.querySelector('#restore-results a[download]')")
        self.assertEqual((name, data), ("poem.txt", "静夜思\n床前明月光\n".encode()))

    def test_controls_are_named_and_refusals_announced(self):
        self.fresh_page()
        # What a screen reader finds: every control the keyboard reaches has a name.
        tree = self.page.call("Accessibility.getFullAXTree")["nodes"]
        controls = [n for n in tree if n.get("role", {}).get("value") in ("button", "textbox", "spinbutton", "checkbox")]
        self.assertGreaterEqual(len(controls), 8)
        self.assertEqual([n["role"]["value"] for n in controls if not n.get("name", {}).get("value")], [])
        folder = self.work / "announced"
        folder.mkdir()
        [text] = damaged(folder, self.data)
        shown, _ = self.restore_in_page([text])
        status = self.page.eval("document.querySelector('[role=status]#restore-status').textContent")
        self.assertIn(shown["said"][0], status)

    def test_zz_no_request_leaves_the_page(self):
        # Named to run last (unittest sorts by name): everything the tests above did is watched.
        urls = self.page.requests()
        self.assertTrue(urls)
        stray = [u for u in urls if not (u == self.url or u.startswith(("blob:", "data:")))]
        self.assertEqual(stray, [])


class ChineseTest(unittest.TestCase):
    def test_a_chinese_browser_gets_chinese(self):
        work = Path(tempfile.mkdtemp(prefix="hq-page-zh-"))
        try:
            shutil.copy(PAGE, work / "hexquill.html")
            (work / "t").mkdir()
            [text] = to_text(work / "t", "a.bin", b"abc")
            text.write_bytes(text.read_bytes().replace(b"\r\n", b"\r\n0", 2))
            with Browser("zh-CN") as browser:
                page = Page(browser, str(work))
                page.open((work / "hexquill.html").as_uri())
                page.wait_for("document.body.dataset.state === 'idle'")
                self.assertEqual(page.eval("document.documentElement.lang"), "zh-CN")
                self.assertEqual(page.eval("document.getElementById('restore-title').textContent"), "从文本还原文件")
                page.set_files("#restore-files", [text])
                page.wait_for("document.querySelector('#restore-results .error') !== null")
                shown = page.eval("document.querySelector('#restore-results .error').textContent")
                self.assertIn("文本", shown)
                self.assertIn("a.txt", shown)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    PAGE, CLI = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not os.path.isfile(PAGE):
        sys.exit(f"{PAGE}: the page is not built (it needs emscripten: scripts/deps installs it)")
    unittest.main(argv=[sys.argv[0], "-v"])
