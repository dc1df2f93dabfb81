"""Takes the pictures of scripts/screenshots: the real client against a local update server,
each wizard page reached as a user reaches it, the screen grabbed while it shows.
    screenshots.py <bin folder> <output folder>       (inside Xvfb, the prefix's Wine settings set)
"""
import functools
import http.server
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from PIL import ImageGrab

BIN = pathlib.Path(sys.argv[1])
OUT = pathlib.Path(sys.argv[2])
TITLE = "Sample Application Update"
SAMPLE_TITLE = "Norvane Sample Application"
NEXT, CANCEL, SCHEDULE_WEEKLY = 0x3024, 2, 1028
FILES = {"SampleApp.exe": 2_500_000, "Help.chm": 1_800_000, "Notes.txt": 1023}
CONFIG = """mainApplication = SampleApp.exe
applicationName = Sample Application
companyName = Norvane Samples
bannerLinkUrl = http://127.0.0.1/
checkNowWord = checknow
checkBackgroundWord = background
loggingEnabled = 1
checkFrequency = 1
confirmCancel = 1
launchAfterCheck = 1
inbuiltVersion = 1.0
[primary]
protocol = http://
hostPath = 127.0.0.1:{port}/update.xml
"""
LICENSE = ("SAMPLE APPLICATION LICENSE AGREEMENT&#13;&#10;&#13;&#10;This update is licensed, not sold. You may "
           "install it on every computer on which you use Sample Application 1.0.&#13;&#10;&#13;&#10;"
           "The update is provided as it is, without warranty of any kind.")


def run_quiet(*command, cwd):
    # Output through a file: a pipe would be handed on to the prefix's service processes.
    with tempfile.TemporaryFile() as output:
        subprocess.run(["wine", *map(str, command)], cwd=cwd, stdout=output, stderr=subprocess.DEVNULL, timeout=90)
        output.seek(0)
        return output.read().decode("utf-8", "replace")


def driver(folder, *arguments):
    return run_quiet(BIN / "WindowDriver.exe", *arguments, cwd=folder)


def wait_for_text(folder, text, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if text in driver(folder, "texts", TITLE, 2000):
            return True
        time.sleep(0.2)
    raise RuntimeError(f"never saw {text!r}")


def grab(folder, name, margin=0, title=TITLE):
    """The window (it has no frame: Xvfb runs no window manager) into <name>.png."""
    left, top, right, bottom = map(int, driver(folder, "rect", title, 10000).split())
    time.sleep(0.4)  # let the page finish painting
    picture = ImageGrab.grab(xdisplay=os.environ["DISPLAY"])
    picture.crop((left - margin, top - margin, right + margin, bottom + margin)).save(OUT / f"{name}.png")
    print(f"saved {OUT / (name + '.png')}")


def publish(root, version="1.1", license=True):
    (root / "files").mkdir(parents=True, exist_ok=True)
    entries = ""
    for name, size in FILES.items():
        data = bytes((i * 7 + len(name)) % 251 for i in range(size))
        (root / "files" / name).write_bytes(data)
        entries += f'<File Name="{name}" Src="files/" Size="{size}" CRC="{zlib.crc32(data):08X}"/>'
    (root / "update.xml").write_text(
        f"<Norvane><UpdateVersion>{version}</UpdateVersion>"
        "<Welcome>Version 1.1 of %ApplicationName% is ready to be installed.</Welcome>"
        "<Reason>What is new in 1.1:&#13;&#10;- Documents open twice as fast.&#13;&#10;- Printing keeps the "
        "page margins.&#13;&#10;- The help covers every menu command.</Reason>"
        + (f"<License>{LICENSE}</License>" if license else "") +
        f'<FileList><Directory Name="&lt;ApplicationDir&gt;"><Directory Name="Update">{entries}</Directory>'
        "</Directory></FileList>"
        '<Execute><RunAt Name="OnUpdateProcessComplete"><Execute Name="&lt;ApplicationDir&gt;\\Pause.exe '
        "'/sleep:5000'\" WaitForProcess=\"True\"/></RunAt></Execute></Norvane>", encoding="utf-8")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the update slowly enough that the download page can be seen at work."""

    def log_message(self, *arguments):
        pass

    def copyfile(self, source, target):
        while True:
            block = source.read(256 * 1024)
            if not block:
                return
            target.write(block)
            time.sleep(0.25)


class AskingHandler(http.server.BaseHTTPRequestHandler):
    """A server that asks for a password whatever is sent: the credentials dialog shows."""

    def log_message(self, *arguments):
        pass

    def do_GET(self):
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="Sample"')
        self.send_header("Content-Length", "0")
        self.end_headers()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def serve(root, handler_class=None):
    port = free_port()
    handler = handler_class or functools.partial(QuietHandler, directory=str(root))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, port


def deployment(work, port, name="app"):
    folder = work / name
    folder.mkdir()
    (folder / "Update").mkdir()
    shutil.copy(BIN / "SampleApp.exe", folder / "SampleApp.exe")
    shutil.copy(BIN / "ArgsRecorder.exe", folder / "Pause.exe")
    (folder / "client.cfg").write_text(CONFIG.format(port=port), encoding="utf-8")
    run_quiet(BIN / "norvanetool.exe", "make-client", "client.cfg", BIN / "norvaneclient.exe", "norvaneclient.exe",
              cwd=folder)
    return folder


def start(folder, *arguments):
    # The sample application the update restarts ends by itself soon after.
    environment = dict(os.environ, NORVANE_SAMPLE_LIFETIME_MS="3000")
    return subprocess.Popen(["wine", str(folder / "norvaneclient.exe"), *arguments], cwd=folder, env=environment,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def full_update(folder):
    (folder / "SampleApp.args").unlink(missing_ok=True)
    client = start(folder, "checknow")
    wait_for_text(folder, "Checking for updates...")
    grab(folder, "1-checking")
    wait_for_text(folder, "Version 1.1 of Sample Application is ready")
    grab(folder, "2-welcome")
    driver(folder, "press", TITLE, NEXT, 5000)
    wait_for_text(folder, "I &accept the agreement")
    grab(folder, "3-license")
    driver(folder, "press", TITLE, 1030, 5000)
    driver(folder, "press", TITLE, NEXT, 5000)
    wait_for_text(folder, "Downloading file 2 / 3")
    grab(folder, "4-download")
    wait_for_text(folder, "click Finish to install")
    grab(folder, "5-files-ready")
    # The restart box stays checked, as it is offered.
    driver(folder, "press", TITLE, NEXT, 5000)
    wait_for_text(folder, "Updating application files")
    grab(folder, "6-updating")
    try:
        client.wait(timeout=120)
    except subprocess.TimeoutExpired:
        print((folder / "NorvaneLog.txt").read_bytes()[2:].decode("utf-16-le")[-600:])
        raise
    # The restarted sample application ends by itself; its window would cover the next pictures.
    deadline = time.monotonic() + 30
    while not (folder / "SampleApp.args").exists() or "none" not in driver(folder, "visible", SAMPLE_TITLE):
        if time.monotonic() > deadline:
            raise RuntimeError("the main application was not restarted, or did not end")
        time.sleep(0.2)


def cancel_question(folder):
    client = start(folder, "checknow")
    wait_for_text(folder, "Version 1.1 of Sample Application is ready")
    driver(folder, "press", TITLE, CANCEL, 5000)
    wait_for_text(folder, "Do you want to stop the update")
    grab(folder, "7-cancel-question", margin=0)
    driver(folder, "press", TITLE, 6, 5000)
    client.wait(timeout=60)


def no_update(folder):
    client = start(folder, "checknow")
    wait_for_text(folder, "is up to date")
    grab(folder, "8-no-update")
    driver(folder, "press", TITLE, 0x3025, 5000)
    client.wait(timeout=60)


def scheduler(folder):
    client = start(folder, "Scheduler")
    wait_for_text(folder, "look for updates by itself")
    driver(folder, "press", TITLE, SCHEDULE_WEEKLY, 5000)
    time.sleep(0.5)
    grab(folder, "9-schedule")
    driver(folder, "close", TITLE, 5000)
    # confirmCancel asks before the window closes.
    wait_for_text(folder, "Do you want to stop")
    driver(folder, "press", TITLE, 6, 5000)
    client.wait(timeout=60)


def tray(folder):
    """A background check: the wizard stays hidden, only the tray shows (Wine's tray window)."""
    client = start(folder, "background")
    time.sleep(6)
    ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).save(OUT / "10-tray-screen.png")
    print(f"saved {OUT / '10-tray-screen.png'}")
    driver(folder, "post", TITLE, 0x111, 32773, 0, 5000)
    wait_for_text(folder, "Version 1.1 of Sample Application is ready")
    grab(folder, "11-opened-from-tray")
    driver(folder, "post", TITLE, 0x111, CANCEL, 0, 5000)
    driver(folder, "press", TITLE, 6, 5000)
    client.wait(timeout=60)


def credentials(folder):
    """The website credentials dialog over the checking wizard, filled in as a user would."""
    title = "Website username/password"
    client = start(folder, "checknow")
    deadline = time.monotonic() + 60
    while "Remember credentials" not in driver(folder, "texts", title, 2000):
        if time.monotonic() > deadline:
            raise RuntimeError("the credentials dialog never showed")
    driver(folder, "settext", title, 1053, "jane.doe", 5000)
    driver(folder, "settext", title, 1054, "secret", 5000)
    driver(folder, "press", title, 1056, 5000)
    time.sleep(0.5)
    grab(folder, "12-credentials", title=title)
    driver(folder, "press", title, CANCEL, 5000)
    wait_for_text(folder, "could not be reached")
    driver(folder, "press", TITLE, 0x3025, 5000)
    client.wait(timeout=60)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        publish(work / "site")
        server, port = serve(work / "site")
        try:
            folder = deployment(work, port)
            cancel_question(folder)
            tray(folder)
            full_update(folder)
            publish(work / "site", version="1.0")
            no_update(folder)
            scheduler(folder)
            asking, asking_port = serve(None, AskingHandler)
            try:
                credentials(deployment(work, asking_port, "asking"))
            finally:
                asking.shutdown()
        finally:
            server.shutdown()


if __name__ == "__main__":
    main()
