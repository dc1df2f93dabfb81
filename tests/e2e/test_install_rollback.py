"""A failed installation puts back what was there before it: replaced files get their old bytes,
new files and the folders made for them go, an archive's entries are removed or get the files
they overwrote back; the version stays and the verified downloads serve the next run. A client
killed in the middle of installing leaves its journal, and the next run completes the update,
or, failing too, restores the files of before both runs."""
import io
import os
import pathlib
import random
import signal
import zipfile
import zlib

import pytest

from conftest import BIN, start_windows
import sampleupdate
from testservers import windows_path
from test_silent_update import (  # noqa: F401 (clean_machine is a fixture)
    clean_machine, configured, download_folder, logged_download_folder, status_version, wait_for)

NEW_VERSION = "1.1.0.0"
OLD_VERSION = "1.0"  # the inbuilt version the deployment is configured with
# What the client and the test servers keep in the application folder (the deployment's folder
# is the test's temporary folder), beside what the update installs.
NOT_INSTALLED = {"NorvaneLog.txt", "NorvaneStatus.xml", "server-state", "publisher"}


def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as archive:
        for name, data in entries:
            archive.writestr(zipfile.ZipInfo(name, (2026, 12, 1, 9, 30, 0)), data)
    return buffer.getvalue()


class Update:
    """An update whose files are installed in the order they are added. A level's subfolders
    are read before its files, so each file gets a Directory chain of its own; its served copy
    lies in a folder of its own, so that names may repeat."""

    def __init__(self, root):
        self.root = pathlib.Path(root)
        self.elements = []
        self.installed = {}

    def add(self, relative, data, installs=None, **flags):
        """`installs`: relative path -> bytes this entry leaves in the application folder
        (an archive's entries); by default the file itself."""
        *folders, name = relative.split("/")
        assert folders, "a file of the top level would be installed after every folder's"
        number = len(self.elements) + 1
        served = self.root / "files" / str(number) / name
        served.parent.mkdir(parents=True, exist_ok=True)
        served.write_bytes(data)
        attributes = "".join(f' {key}="{value}"' for key, value in flags.items())
        element = (f'<File Name="{name}" Src="files/{number}/" Size="{len(data)}" '
                   f'CRC="{zlib.crc32(data):08X}"{attributes}/>')
        for folder in reversed(folders):
            element = f'<Directory Name="{folder}">{element}</Directory>'
        self.elements.append(element)
        self.installed.update(installs if installs is not None else {relative: data})

    def publish(self):
        (self.root / "update.xml").write_text(
            f"<Norvane><UpdateVersion>{NEW_VERSION}</UpdateVersion><UpdateType>Silent</UpdateType>"
            '<Restart>No restart</Restart><FileList><Directory Name="&lt;ApplicationDir&gt;">'
            + "".join(self.elements) + "</Directory></FileList></Norvane>", encoding="utf-8")


def snapshot(folder):
    """Every folder (None) and file (its bytes) of the application folder that an update may touch."""
    found = {}
    for path in sorted(folder.rglob("*")):
        relative = path.relative_to(folder)
        if relative.parts[0] in NOT_INSTALLED:
            continue
        found[relative.as_posix()] = path.read_bytes() if path.is_file() else None
    return found


def write_files(folder, files):
    for relative, data in files.items():
        (folder / relative).parent.mkdir(parents=True, exist_ok=True)
        (folder / relative).write_bytes(data)


def assert_installed(client, update):
    for relative, data in update.installed.items():
        assert (client.folder / relative).read_bytes() == data, relative


def assert_rolled_back(lines, failed):
    at = lines.index("\tInstallation failed at:\t" + windows_path(failed))
    rolled_back = lines.index("Update was rolled back")
    assert at < rolled_back
    assert not [line for line in lines[at:] if line.startswith("\tUnable to restore")]
    assert "Update was successful!" not in lines


def fetched(server, before):
    return [r.split()[1] for r in server.requests()[before:] if "/files/" in r]


class FileHolder:
    """FileHolder.exe keeping a file open without sharing, so that it can be neither moved nor copied."""

    def __init__(self, path, cwd):
        self.process = start_windows(BIN / "FileHolder.exe", path, 120000, "none", cwd=cwd)
        assert self.process.stdout.readline().strip() == b"holding"

    def release(self):
        self.process.kill()
        self.process.wait(timeout=30)


# The update of the first test and the files it meets: a replaced file, a new file in a new
# folder, an archive writing a new file beside one it overwrites and one in a new folder, a
# file held open, and one more file.
OLD_FILES = {
    "data/settings.dat": b"settings of 1.0",
    "help/existing.txt": b"help of 1.0",
    "locked/held.dat": b"held file of 1.0",
    "later/after.dat": b"last file of 1.0",
}
HELP_ENTRIES = [
    ("existing.txt", b"help of 1.1, overwriting"),
    ("added-entry.txt", b"a new help page beside the old one"),
    ("manual/index.txt", b"a new help page in a new folder"),
]


def rollback_update(root):
    update = Update(root)
    update.add("data/settings.dat", b"settings of 1.1, longer than before")
    update.add("fresh/deep/added.txt", b"a file the update brings")
    update.add("help/help.zip", zip_bytes(HELP_ENTRIES), Unzip="True",
               installs={"help/" + name: data for name, data in HELP_ENTRIES})
    update.add("locked/held.dat", b"held file of 1.1")
    update.add("later/after.dat", b"last file of 1.1")
    update.publish()
    return update


def test_a_failed_installation_puts_back_every_file_and_the_next_run_completes_it(
        deployment, update_server, clean_machine):
    update = rollback_update(update_server.root)
    client = configured(deployment, update_server, mainApplication="")
    write_files(client.folder, OLD_FILES)
    before = snapshot(client.folder)
    held = client.folder / "locked" / "held.dat"

    holder = FileHolder(held, client.folder)
    try:
        assert client.run("background").returncode == 0
    finally:
        holder.release()

    lines = client.log_lines()
    assert "\tMoving files to directories" in lines
    assert_rolled_back(lines, held)
    assert snapshot(client.folder) == before
    assert status_version(client) == OLD_VERSION, "the version is not advanced"
    downloads = download_folder(lines)
    for number in range(1, 6):
        assert (downloads / f"UpdateFile{number}").exists(), "the verified downloads stay"

    requests_before = len(update_server.requests())
    assert client.run("background").returncode == 0
    lines = client.log_lines()
    for relative in ("data/settings.dat", "fresh/deep/added.txt", "help/help.zip", "locked/held.dat",
                     "later/after.dat"):
        at = lines.index("\tChecking file:\t" + windows_path(client.folder / relative))
        assert lines[at + 1:at + 3] == ["\tFile added", "\tFile already downloaded"], relative
    assert fetched(update_server, requests_before) == []
    assert not [line for line in lines if line.startswith("\tCompleting an interrupted installation")]
    assert "Update was successful!" in lines
    assert_installed(client, update)
    assert not (client.folder / "help" / "help.zip").exists()
    assert status_version(client) == NEW_VERSION
    assert not downloads.exists()
