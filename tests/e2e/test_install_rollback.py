"""A failed installation puts back what was there before it: replaced files get their old bytes,
new files and the folders made for them go, an archive's entries are removed or get the files
they overwrote back; the version stays and the verified downloads serve the next run. A client
killed in the middle of installing leaves its journal, and the next run completes the update,
or, failing too, restores the files of before both runs."""
import io
import pathlib
import random
import shutil
import zipfile
import zlib

import pytest

from conftest import BIN, start_windows
import sampleupdate
from testservers import windows_path
from test_silent_update import (  # noqa: F401 (clean_machine is a fixture)
    clean_machine, configured, download_folder, logged_download_folder, prefix_download_folder, status_version,
    wait_for)

NEW_VERSION = "1.1.0.0"
OLD_VERSION = "1.0"  # the inbuilt version the deployment is configured with
# What the client and the test servers keep in the application folder (the deployment's folder
# is the test's temporary folder), beside what the update installs.
NOT_INSTALLED = {"NorvaneLog.txt", "NorvaneStatus.xml", "server-state", "publisher"}


@pytest.fixture(autouse=True)
def no_downloads_left():
    """A rolled-back update keeps its downloads for the next run, not for the next test."""
    yield
    shutil.rmtree(prefix_download_folder(), ignore_errors=True)


def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, (2026, 12, 1, 9, 30, 0))
            info.compress_type = compression
            archive.writestr(info, data)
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


# The update of these tests and the files it meets: a replaced file, a new file beside it, a
# new file in a new folder, an archive writing a new file beside one it overwrites and one in a
# new folder, a file that a test holds open, and one more file.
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
HELD = "locked/held.dat"


def rollback_update(root, help_archive=None, help_entries=HELP_ENTRIES):
    update = Update(root)
    update.add("data/settings.dat", b"settings of 1.1, longer than before")
    update.add("data/added.dat", b"a file the update brings beside an old one")
    update.add("fresh/deep/added.txt", b"a file the update brings in a folder of its own")
    update.add("help/help.zip", help_archive or zip_bytes(help_entries), Unzip="True",
               installs={"help/" + name: data for name, data in help_entries})
    update.add(HELD, b"held file of 1.1")
    update.add("later/after.dat", b"last file of 1.1")
    update.publish()
    return update


def test_a_failed_installation_puts_back_every_file_and_the_next_run_completes_it(
        deployment, update_server, clean_machine):
    update = rollback_update(update_server.root)
    client = configured(deployment, update_server, mainApplication="")
    write_files(client.folder, OLD_FILES)
    before = snapshot(client.folder)
    held = client.folder / HELD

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
    for number in range(1, 7):
        assert (downloads / f"UpdateFile{number}").exists(), "the verified downloads stay"

    requests_before = len(update_server.requests())
    assert client.run("background").returncode == 0
    lines = client.log_lines()
    for relative in ("data/settings.dat", "data/added.dat", "fresh/deep/added.txt", "help/help.zip", HELD,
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


# An archive whose extraction takes seconds under Wine: the three help entries first, then
# many files of noise, stored as they are, so that building it takes no time.
BULK_FILES, BULK_SIZE = 2400, 16 * 1024


def bulk_entries():
    noise = random.Random(8)
    return HELP_ENTRIES + [(f"bulk/part{n:04}.bin", noise.randbytes(BULK_SIZE)) for n in range(BULK_FILES)]


def logged_so_far(client):
    """The complete lines of the log of a client that may still be writing it."""
    try:
        data = client.log_path.read_bytes()[2:]
    except FileNotFoundError:
        return []
    return data[:len(data) - len(data) % 2].decode("utf-16-le").split("\r\n")[:-1]


def kill_while_extracting(client):
    """Starts the client and kills it once the archive is partly extracted."""
    extracting = client.folder / "help" / "bulk" / "part0001.bin"
    installing = client.start("background")
    try:
        assert wait_for(lambda: extracting.exists() and "\tMoving files to directories" in logged_so_far(client),
                        120)
    finally:
        killed = client.kill()
        installing.wait(timeout=30)
    assert killed, "the client itself was running and was killed"
    assert wait_for(lambda: not any(pathlib.Path(f"/proc/{pid}").exists() for pid in killed), 30)
    lines = logged_so_far(client)
    assert "Update was successful!" not in lines and "Update was rolled back" not in lines
    assert (client.folder / "data" / "settings.dat").read_bytes() != OLD_FILES["data/settings.dat"], \
        "killed after the files before the archive were installed"
    assert (client.folder / "later" / "after.dat").read_bytes() == OLD_FILES["later/after.dat"], \
        "killed before the files after the archive were installed"
    return lines


# "fails": files the cut-off run created where nothing was (data/added.dat,
# help/added-entry.txt) must not be taken by the second run for old files worth a backup.
@pytest.mark.parametrize("second_run", ["completes", "fails"])
def test_a_run_killed_while_installing_is_completed_or_undone_by_the_next(
        deployment, update_server, clean_machine, second_run):
    entries = bulk_entries()
    update = rollback_update(update_server.root, zip_bytes(entries, zipfile.ZIP_STORED), entries)
    client = configured(deployment, update_server, mainApplication="")
    write_files(client.folder, OLD_FILES)
    before = snapshot(client.folder)

    lines = kill_while_extracting(client)
    downloads = download_folder(lines)
    journal = logged_download_folder(lines) + "\\InstallJournal.txt"
    assert (downloads / "InstallJournal.txt").exists(), "the cut-off run leaves its journal"

    holder = FileHolder(client.folder / HELD, client.folder) if second_run == "fails" else None
    try:
        assert client.run("background").returncode == 0
    finally:
        if holder:
            holder.release()
    lines = client.log_lines()
    assert "\tCompleting an interrupted installation:\t" + journal in lines
    if second_run == "completes":
        assert "Update was successful!" in lines
        assert_installed(client, update)
        assert not (client.folder / "help" / "help.zip").exists()
        assert status_version(client) == NEW_VERSION
        assert not downloads.exists()
    else:
        assert_rolled_back(lines, client.folder / HELD)
        assert snapshot(client.folder) == before, "the files of before both runs"
        assert status_version(client) == OLD_VERSION


@pytest.mark.parametrize("old_server", [None, b"the COM server of 1.0"], ids=["new", "replacing"])
def test_a_server_whose_registration_reports_an_error_is_rolled_back(
        deployment, update_server, clean_machine, old_server):
    update = Update(update_server.root)
    update.add("data/settings.dat", b"settings of 1.1, longer than before")
    update.add("bin/ComServerFailing.dll", (BIN / "ComServerFailing.dll").read_bytes(), Register="True")
    update.publish()
    client = configured(deployment, update_server, mainApplication="")
    server = client.folder / "bin" / "ComServerFailing.dll"
    write_files(client.folder, {"data/settings.dat": OLD_FILES["data/settings.dat"]})
    if old_server is not None:
        write_files(client.folder, {"bin/ComServerFailing.dll": old_server})
    before = snapshot(client.folder)

    assert client.run("background").returncode == 0
    lines = client.log_lines()
    assert "\tUnable to register:\t" + windows_path(server) in lines
    assert not [line for line in lines if line.startswith("\tA file was successfully registered")]
    assert_rolled_back(lines, server)
    # The server was asked, at its destination, and said no.
    assert sampleupdate.registry_value(sampleupdate.COM_SERVER_KEY, "Registered", clean_machine) == \
        windows_path(server)
    assert snapshot(client.folder) == before
    assert status_version(client) == OLD_VERSION
