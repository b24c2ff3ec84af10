#!/usr/bin/env python3
"""The page's restore of a large text in headless Chromium against the command line's: a text of
about 200 MB (to-text of 100 MB of random bytes) restored by hexquill-cli and by the page (picked
as a file, read in slices by the engine's worker), each timed from the pick to the file offered,
and the page's download compared with the original. Prints both times and their ratio.

Usage: bench/web/page_restore.py [build-release] [megabytes of the file]"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "web"))
from cdp import Browser, Page  # noqa: E402


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build-release").resolve()
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    cli, page_file = build / "bin" / "hexquill-cli", build / "web" / "hexquill.html"
    work = Path(tempfile.mkdtemp(prefix="hq-page-bench-"))
    try:
        source = work / "big.bin"
        with open(source, "wb") as f:
            rng = random.Random(5)
            for _ in range(megabytes):
                f.write(rng.randbytes(1 << 20))
        subprocess.run([cli, "to-text", "-q", source.name], cwd=work, check=True, stdout=subprocess.DEVNULL)
        text = work / "big.txt"
        expected = source.read_bytes()
        source.unlink()
        out = work / "cli-out"
        out.mkdir()
        start = time.monotonic()
        subprocess.run([cli, "restore", "-q", "-o", str(out), text.name], cwd=work, check=True, stdout=subprocess.DEVNULL)
        cli_time = time.monotonic() - start
        shutil.rmtree(out)

        site = work / "site"
        site.mkdir()
        shutil.copy(page_file, site)
        downloads = work / "downloads"
        downloads.mkdir()
        with Browser() as browser:
            page = Page(browser, str(downloads))
            page.open((site / "hexquill.html").as_uri())
            page.wait_for("document.body.dataset.state === 'idle'")
            start = time.monotonic()
            page.set_files("#restore-files", [text])
            page.wait_for("document.querySelector('#restore-results a[download], #restore-results .error') !== null",
                          timeout=1800)
            page_time = time.monotonic() - start
            name, data = page.download("document.querySelector('#restore-results a[download]')")
        assert name == "big.bin" and data == expected, "the page's restore differs"
        size = text.stat().st_size / 1e6
        print(f"text {size:.0f} MB: command line {cli_time:.2f} s, page {page_time:.2f} s, "
              f"page/command line {page_time / cli_time:.2f}x")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
