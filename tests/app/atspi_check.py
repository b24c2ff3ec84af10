#!/usr/bin/python3
"""The window as a screen reader sees it, through AT-SPI: a frame named after the window, its
buttons, the strip named after the shown file, a description on every control, names that hold
the visible labels, a progress bar without actions, a press that returns at once although it
brings up a question, the notice as an alert, and a new title announced. Runs inside a private D-Bus session and X display (see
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

        # Every control says what it is for, and a name holds the label the user sees.
        # (The notice is an alert, read out by its text; it is no control.)
        tree = ", ".join("%s %r %r" % (n.getRoleName(), n.name, n.description) for n in walk(frame))
        in_notice = [n for alert in walk(frame) if alert.getRole() == pyatspi.ROLE_ALERT for n in walk(alert)]
        controls = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_PROGRESS_BAR,
                    pyatspi.ROLE_LABEL, pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL)
        undescribed = ["%s %r" % (n.getRoleName(), n.name) for n in walk(frame)
                       if n.getRole() in controls and n not in in_notice and not (n.description or "").strip()]
        if undescribed:
            fail("controls without a description: " + ", ".join(undescribed) + "; the tree: " + tree)
        label = None
        for role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_FILLER):
            label = label or find(frame, role, lambda n: n.startswith("每行字符串长度"))
        if label is None:
            fail("no label 每行字符串长度: " + tree)
        spinner = find(frame, pyatspi.ROLE_SPIN_BUTTON, lambda n: True)
        if spinner is None or label.name.rstrip(": ") not in spinner.name:
            fail("the spinner's name %r does not hold its label %r" % (spinner and spinner.name, label.name))
        bar = find(frame, pyatspi.ROLE_PROGRESS_BAR, lambda n: True)
        if bar is None:
            fail("no progress bar")
        try:
            bar_actions = [bar.queryAction().getName(i) for i in range(bar.queryAction().nActions)]
        except NotImplementedError:
            bar_actions = []
        if bar_actions:
            fail("the progress bar offers actions: " + ", ".join(bar_actions))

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
        alert_event = heard[0][0]

        # The shown file grows too large to convert: the warning is Chinese in its title and button
        # too, and once it is gone the strip is empty and the new title is announced.
        titles = []

        def listen_title(event):
            try:
                if event.source.getRole() == pyatspi.ROLE_FRAME:
                    titles.append(event.source.name)
            except Exception:
                pass

        pyatspi.Registry.registerEventListener(listen_title, "object:property-change:accessible-name")
        with open(text, "ab") as f:
            f.write(b"0" * 2000001)
        press(convert)
        warning = wait_for("the too-large warning", lambda: find(
            app, pyatspi.ROLE_LABEL, lambda n: "文件过大" in n))
        box = warning
        while box is not None and box.getRole() not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT):
            box = box.parent
        if box is None:
            fail("the warning is in no dialog")
        ok = find(box, pyatspi.ROLE_PUSH_BUTTON, lambda n: True)
        if box.name != "警告" or ok is None or not ok.name.startswith("确定"):
            fail("the warning is not in the window's language: title %r, button %r" % (box.name, ok and ok.name))
        press(ok)
        wait_for("the new title announced", lambda: "Hexquill" in titles)
        print("ok: frame, buttons, strip, descriptions, names, the bar, a press that returns at once, "
              "the notice as an alert (%s), the title announced" % alert_event)
    finally:
        window.terminate()
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            window.kill()
        subprocess.run(["rm", "-rf", folder])


if __name__ == "__main__":
    main()
