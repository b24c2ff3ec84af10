#!/usr/bin/python3
"""The window as a screen reader sees it, through AT-SPI: a frame named after the window, its
buttons, the strip named after the shown file, a press that returns at once although it brings up
a question, and the notice as an alert. Runs inside a private D-Bus session and X display (see
atspi-check); argv[1] is the hexquill program."""

import os
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def walk(node, depth=0):
    yield node
    if depth > 30:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def wait_for(what, find, seconds=20):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        # Events reach their listeners only while the loop runs.
        while context.iteration(False):
            pass
        try:
            found = find()
        except Exception:  # the tree changes while it is read
            found = None
        if found:
            return found
        time.sleep(0.1)
    fail("never saw " + what)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(app, role, name_test):
    for node in walk(app):
        if node.getRole() == role and name_test(node.name or ""):
            return node
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "Press", "click"):
            return action.doAction(i)
    return action.doAction(0)


def main():
    program = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="hq-atspi-")
    header = "".join(format(b, "08b") for b in b"<a.bin||3>")
    text = os.path.join(folder, "a.txt")
    with open(text, "wb") as f:
        f.write((header + "\r\n414243\r\n\r\n").encode())
    with open(os.path.join(folder, "a.bin"), "wb") as f:
        f.write(b"old")

    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LANGUAGE="", LC_ALL="", LANG="C.UTF-8")
    window = subprocess.Popen([program, text], env=env)
    try:
        app = wait_for("the program on the accessibility bus", lambda: application(window.pid))
        # The title, and so the frame's name, names the shown file.
        frame = wait_for("a frame named after the window", lambda: find(app, pyatspi.ROLE_FRAME, lambda n: n == "a.txt - Hexquill"))
        restore = wait_for("the restore button", lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, lambda n: n == "还原到文件"))
        for name in ("转换为文本", "关于.", "打开文件."):
            if not find(frame, pyatspi.ROLE_PUSH_BUTTON, lambda n, name=name: n == name):
                fail("no button named " + name)
        if not find(frame, pyatspi.ROLE_LABEL, lambda n: n.startswith("文件: ") and n.endswith("a.txt")):
            fail("the strip does not name the shown file: " +
                 ", ".join(repr(n.name) for n in walk(frame) if n.getRole() == pyatspi.ROLE_LABEL))

        # a.bin is there: the restore asks before replacing it, and the press must not wait for that.
        started = time.monotonic()
        press(restore)
        took = time.monotonic() - started
        if took > 3:
            fail("the press took %.1f s: it waited for the question" % took)
        question = wait_for("the replace question", lambda: find(
            app, pyatspi.ROLE_LABEL, lambda n: "已存在" in n and "a.bin" in n))
        box = question
        while box is not None and box.getRole() not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT):
            box = box.parent
        if box is None:
            fail("the question is in no dialog")
        no = find(box, pyatspi.ROLE_PUSH_BUTTON, lambda n: "No" in n or "否" in n)
        if no is None:
            fail("the question has no No button")
        press(no)
        wait_for("the question closing", lambda: not find(
            app, pyatspi.ROLE_LABEL, lambda n: "已存在" in n and "a.bin" in n) and True)
        with open(os.path.join(folder, "a.bin"), "rb") as f:
            if f.read() != b"old":
                fail("No replaced the file")

        # Convert writes a.txt.txt: the notice is an alert that names it, and a screen reader
        # hears of it (an alert that shows, or whose name changes, is read out).
        heard = []

        def listen(event):
            try:
                if event.source.getRole() == pyatspi.ROLE_ALERT:
                    heard.append((event.type, event.source.name))
            except Exception:
                pass

        pyatspi.Registry.registerEventListener(
            listen, "object:state-changed:showing", "object:property-change:accessible-name")
        convert = find(frame, pyatspi.ROLE_PUSH_BUTTON, lambda n: n == "转换为文本")
        press(convert)
        wait_for("the notice as an alert", lambda: find(
            app, pyatspi.ROLE_ALERT, lambda n: n.startswith("已保存: a.txt.txt")))
        wait_for("an event about the notice", lambda: any(
            name.startswith("已保存: a.txt.txt") for _, name in heard))
        print("ok: frame, buttons, strip, a press that returns at once, the notice as an alert: %s" % heard[0][0])
    finally:
        window.terminate()
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            window.kill()
        subprocess.run(["rm", "-rf", folder])


if __name__ == "__main__":
    main()
