"""A real silent update from the local server: the running main application is waited for,
the files arrive with backups, archives are unpacked, a COM server is registered, the registry
changed, the program restarted on its new version; and what a failed run leaves behind."""
import io
import pathlib
import re
import shutil
import zipfile

import pytest

from conftest import (BIN, client_temp_folder, run_windows, start_windows, wait_for,
                      wine_environment, window_driver)
import sampleupdate
from testservers import windows_path

APP_TITLE = "Norvane Sample Application"
SECURITY_CODE = "5A3C01"


@pytest.fixture
def clean_machine():
    """No registry traces of an earlier sample update, before and after the test."""
    env = wine_environment()
    for key in (sampleupdate.REGISTRY_KEY, sampleupdate.COM_SERVER_KEY):
        sampleupdate.delete_registry_key(key, env)
    yield env
    for key in (sampleupdate.REGISTRY_KEY, sampleupdate.COM_SERVER_KEY):
        sampleupdate.delete_registry_key(key, env)


def logged_download_folder(lines):
    """Where the client put its downloads, as the log says it."""
    logged = next(line for line in lines if line.startswith("\tDownloading files to:\t"))
    return logged.split("\t")[2].rstrip("\\")


def download_folder(lines):
    """Where the client put its downloads, as a path of this machine."""
    return sampleupdate.windows_to_unix(logged_download_folder(lines), wine_environment()["WINEPREFIX"])


def prefix_download_folder():
    """The download folder of the running test's clients: NorvaneFiles in their own temporary
    folder."""
    return client_temp_folder() / "NorvaneFiles"


def configured(deployment, server, **fields):
    primary = {"protocol": "http://", "hostPath": f"127.0.0.1:{server.port}/update.xml"}
    return deployment(**{"launchAfterCheck": 1, "inbuiltVersion": "1.0", "primary": primary, **fields})


def status_version(client):
    text = (client.folder / "NorvaneStatus.xml").read_text(encoding="latin-1")
    found = re.search(r"<ApplicationVersion>(.*?)</ApplicationVersion>", text)
    return found.group(1) if found else None


def assert_installed(client, env):
    for relative, data in sampleupdate.installed_files(BIN).items():
        assert (client.folder / relative).read_bytes() == data, relative
    assert not (client.folder / "help" / "help.zip").exists()
    assert sampleupdate.registry_value(sampleupdate.COM_SERVER_KEY, "Registered", env) == \
        windows_path(client.folder / "bin" / "ComServerSample.dll")
    assert sampleupdate.registry_value(sampleupdate.REGISTRY_KEY, sampleupdate.REGISTRY_VALUE, env) == \
        sampleupdate.VERSION


def closes_after_a_moment(client, updating, main_application="SampleApp.exe"):
    """Plays the user: the client waits for the running main application; close it. Returns
    once the update has ended, having checked that the program was replaced only after it had
    closed (it leaves a marker file when it closes)."""
    assert wait_for(lambda: client.log_path.exists() and
                    f"\tTerminating main application:\t{main_application}" in client.log_lines(), 60)
    assert updating.poll() is None, "the client waits while the main application runs"
    installed = client.folder / pathlib.PureWindowsPath(main_application).as_posix()
    assert installed.read_bytes() == (BIN / "SampleApp.exe").read_bytes()
    assert window_driver("close", APP_TITLE, 20000, cwd=client.folder).returncode == 0
    assert updating.wait(timeout=180) == 0
    closed = installed.with_suffix(".closed")
    assert installed.read_bytes() != (BIN / "SampleApp.exe").read_bytes(), "replaced"
    assert installed.stat().st_ctime_ns >= closed.stat().st_mtime_ns, "replaced after it closed"


def test_background_update_waits_installs_restarts_and_is_not_offered_again(
        deployment, update_server, clean_machine):
    sampleupdate.publish(update_server.root, BIN, SECURITY_CODE, run_windows)
    client = configured(deployment, update_server, securityCode=SECURITY_CODE)
    (client.folder / "data").mkdir()
    (client.folder / "data" / "notes.txt").write_bytes(b"old notes")
    (client.folder / "SampleApp.args").unlink(missing_ok=True)

    running = start_windows(client.folder / "SampleApp.exe", cwd=client.folder,
                            env=wine_environment(NORVANE_SAMPLE_LIFETIME_MS=120000))
    assert client.wait_for_arguments() == ""
    (client.folder / "SampleApp.args").unlink()
    updating = client.start("background", "/doc:report.txt", NORVANE_SAMPLE_LIFETIME_MS=3000)
    closes_after_a_moment(client, updating)
    assert updating.wait(timeout=180) == 0
    running.wait(timeout=30)

    assert (client.folder / "SampleApp.closed").exists(), "closed politely, not terminated"
    assert client.wait_for_arguments() == "/doc:report.txt"
    assert_installed(client, clean_machine)
    notes = client.folder / "data" / "notes.txt"
    assert notes.stat().st_mode & 0o222 == 0, "installed read-only"
    lines = client.log_lines()
    for line in ("\tSecurity code detected and derived correctly", "\tMoving files to directories",
                 "\tUnzipped 4 file(s)", "Update was successful!", "\tRestarting the main application"):
        assert line in lines
    assert any(line.startswith("\tA file was successfully registered:\t") for line in lines)
    assert not download_folder(lines).exists()
    assert status_version(client) == sampleupdate.VERSION

    again = client.run("background")
    assert again.returncode == 0
    lines = client.log_lines()
    assert "\tA software update is not available" in lines
    assert "Downloading files" not in lines


def test_plain_start_runs_the_main_application_first(deployment, update_server, clean_machine):
    sampleupdate.publish(update_server.root, BIN)
    client = configured(deployment, update_server, launchAfterCheck=0)
    (client.folder / "SampleApp.args").unlink(missing_ok=True)

    updating = client.start("/first", NORVANE_SAMPLE_LIFETIME_MS=120000)
    assert client.wait_for_arguments() == "/first", "started before the check"
    (client.folder / "SampleApp.args").unlink()
    closes_after_a_moment(client, updating)
    assert updating.wait(timeout=180) == 0

    lines = client.log_lines()
    assert lines.index("\tAutomatic launch of the main application") < lines.index("Downloading files")
    assert_installed(client, clean_machine)
    assert client.wait_for_arguments() == "/first"
    assert status_version(client) == sampleupdate.VERSION
    # The restarted program would otherwise outlive the test for two minutes.
    window_driver("close", APP_TITLE, 20000, cwd=client.folder)


def test_do_not_terminate_keeps_the_main_application_running_and_does_not_restart_it(
        deployment, update_server, clean_machine):
    sampleupdate.publish(update_server.root, BIN, restart="Do not terminate EXE")
    client = configured(deployment, update_server)
    (client.folder / "SampleApp.args").unlink(missing_ok=True)
    running = start_windows(client.folder / "SampleApp.exe", cwd=client.folder,
                            env=wine_environment(NORVANE_SAMPLE_LIFETIME_MS=120000))
    assert client.wait_for_arguments() == ""
    (client.folder / "SampleApp.args").unlink()
    try:
        assert client.run("background").returncode == 0
        assert running.poll() is None, "the main application was left running"
    finally:
        window_driver("close", APP_TITLE, 20000, cwd=client.folder)
        running.wait(timeout=30)

    lines = client.log_lines()
    assert "\tNot terminating the main application" in lines
    assert not any(line.startswith("\tTerminating main application") for line in lines)
    assert "\tRestarting the main application" not in lines
    assert "Update was successful!" in lines
    assert_installed(client, clean_machine)
    assert client.wait_for_arguments(timeout=3) is None, "not restarted"
    assert status_version(client) == sampleupdate.VERSION


def three_files_description():
    files = "".join(f'<File Name="part{i}.bin" Src="parts/" Size="{size}"/>'
                    for i, size in ((1, 3000), (2, 4000), (3, 5000)))
    return ("<Norvane><UpdateVersion>1.1</UpdateVersion><UpdateType>Silent</UpdateType>"
            '<Restart>No restart</Restart><FileList><Directory Name="&lt;ApplicationDir&gt;">'
            f"{files}</Directory></FileList></Norvane>")


def test_failed_transfer_keeps_what_arrived_for_the_next_run(deployment, update_server, clean_machine):
    root = pathlib.Path(update_server.root)
    parts = {i: bytes([i]) * size for i, size in ((1, 3000), (2, 4000), (3, 5000))}
    parts_folder = root / "parts"
    parts_folder.mkdir(parents=True, exist_ok=True)
    (parts_folder / "part1.bin").write_bytes(parts[1])
    (parts_folder / "part3.bin").write_bytes(parts[3])
    (root / "update.xml").write_text(three_files_description(), encoding="utf-8")
    client = configured(deployment, update_server, mainApplication="")

    assert client.run("background").returncode == 0
    lines = client.log_lines()
    downloads = download_folder(lines)
    assert "\tFile transfer error occured" in lines
    assert (downloads / "UpdateFile1").read_bytes() == parts[1]
    assert not (client.folder / "part1.bin").exists()
    assert status_version(client) != "1.1"

    (parts_folder / "part2.bin").write_bytes(parts[2])
    fetched_before = len(update_server.requests())
    assert client.run("background").returncode == 0
    lines = client.log_lines()
    at = lines.index("\tChecking file:\t" + windows_path(client.folder / "part1.bin"))
    assert lines[at + 1:at + 3] == ["\tFile added", "\tFile already downloaded"]
    fetched = [r for r in update_server.requests()[fetched_before:] if "/parts/" in r]
    assert [r.split()[1] for r in fetched] == ["/parts/part2.bin", "/parts/part3.bin"]
    for i in (1, 2, 3):
        assert (client.folder / f"part{i}.bin").read_bytes() == parts[i]
    assert not downloads.exists()
    assert downloads == prefix_download_folder()


def held_open_failure_lines(sharing, notes, downloads):
    """What the log must say when the first destination is held open with the given sharing."""
    rolled_back = ["\tInstallation failed at:\t" + notes, "", "Update was rolled back"]
    if sharing == "read":
        # The destination cannot be moved but can be read: a copy serves as backup, and
        # the new file can neither be moved over it nor copied onto it.
        return ["\tCopy to backup", "\tCopy to destination",
                "\tError moving file:\t" + downloads + "\\UpdateFile1",
                "\tFile destination:\t" + notes] + rolled_back
    # Nothing can be done with it at all: not even a backup can be made.
    return ["\tCopy to backup", "\tError moving file:\t" + notes + ", 32",
            "\tBackup location:\t" + downloads + "\\UpdateFile1.bak"] + rolled_back


@pytest.mark.parametrize("sharing", ["read", "none"])
def test_destination_held_open_fails_and_loses_nothing(deployment, update_server, clean_machine, sharing):
    sampleupdate.publish(update_server.root, BIN, restart="No restart")
    client = configured(deployment, update_server)
    original_app = (client.folder / "SampleApp.exe").read_bytes()
    notes = client.folder / "data" / "notes.txt"
    notes.parent.mkdir()
    notes.write_bytes(b"old notes")
    # The notes are the first file the update installs.
    holder = start_windows(BIN / "FileHolder.exe", notes, 60000, sharing, cwd=client.folder)
    try:
        assert holder.stdout.readline().strip() == b"holding"
        assert client.run("background").returncode == 0
    finally:
        holder.kill()
        holder.wait()

    lines = client.log_lines()
    downloads = download_folder(lines)
    windows_downloads = logged_download_folder(lines)
    expected = held_open_failure_lines(sharing, windows_path(notes), windows_downloads)
    at = lines.index("\tMoving files to directories")
    assert lines[at + 1:at + 1 + len(expected)] == expected
    assert lines[-1] == "\tEnd of recording"
    assert notes.read_bytes() == b"old notes"
    # Never changed, the destination needs no backup after the rollback.
    assert not (downloads / "UpdateFile1.bak").exists()
    for number in (1, 2, 3, 4):
        assert (downloads / f"UpdateFile{number}").exists(), "the downloads stay for the next run"
    assert (client.folder / "SampleApp.exe").read_bytes() == original_app, "later entries are not installed"
    assert not (client.folder / "help").exists()
    assert "Update was successful!" not in lines
    assert sampleupdate.registry_value(sampleupdate.REGISTRY_KEY, sampleupdate.REGISTRY_VALUE,
                                       clean_machine) is None
    assert status_version(client) != sampleupdate.VERSION
    shutil.rmtree(downloads, ignore_errors=True)


def zip_bytes(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(zipfile.ZipInfo(name, (2026, 12, 1, 9, 30, 0)), data)
    return buffer.getvalue()


def archive_description(data):
    return ("<Norvane><UpdateVersion>1.1</UpdateVersion><UpdateType>Silent</UpdateType>"
            '<Restart>No restart</Restart><FileList><Directory Name="&lt;ApplicationDir&gt;">'
            f'<Directory Name="pack">{sampleupdate.file_element("bundle.zip", data, Unzip="True")}'
            "</Directory></Directory></FileList></Norvane>")


ESCAPED = "norvane-escaped-by-zip.txt"
ARCHIVES = {
    "single": zip_bytes([("readme.txt", b"one file\r\n")]),
    "corrupt": b"PK\x03\x04" + bytes(range(256)) * 4,
    "hostile": zip_bytes([("harmless.txt", b"first"), ("../" + ESCAPED, b"climbed out"),
                          ("/tmp/" + ESCAPED, b"absolute")]),
}


@pytest.mark.parametrize("kind, logged, installed", [
    ("single", "\tUnzipped 1 file", True),
    ("corrupt", "\tUnable to open zip file:\t{archive}", False),
    ("hostile", "\tUnable to extract zip files:\t{archive}", False),
])
def test_archives_unpack_or_stop_the_update_without_writing_outside(
        deployment, update_server, clean_machine, kind, logged, installed):
    root = pathlib.Path(update_server.root)
    (root / "files").mkdir(parents=True, exist_ok=True)
    (root / "files" / "bundle.zip").write_bytes(ARCHIVES[kind])
    (root / "update.xml").write_text(archive_description(ARCHIVES[kind]), encoding="utf-8")
    client = configured(deployment, update_server, mainApplication="")
    pathlib.Path("/tmp", ESCAPED).unlink(missing_ok=True)

    assert client.run("background").returncode == 0
    lines = client.log_lines()
    downloads = download_folder(lines)
    windows_downloads = logged_download_folder(lines)
    assert logged.format(archive=windows_downloads + "\\UpdateFile1") in lines
    assert not (client.folder / ESCAPED).exists() and not (client.folder.parent / ESCAPED).exists()
    assert not pathlib.Path("/tmp", ESCAPED).exists()
    assert not (client.folder / "pack" / "bundle.zip").exists()
    if installed:
        assert (client.folder / "pack" / "readme.txt").read_bytes() == b"one file\r\n"
        assert not downloads.exists()
        assert status_version(client) == "1.1"
    else:
        assert not (client.folder / "pack" / "harmless.txt").exists(), "nothing of a refused archive"
        assert (downloads / "UpdateFile1").read_bytes() == ARCHIVES[kind], "the download stays"
        assert status_version(client) != "1.1"
        shutil.rmtree(downloads, ignore_errors=True)


def test_main_application_in_a_subfolder_is_closed_and_restarted(deployment, update_server, clean_machine):
    """mainApplication "bin\\SampleApp.exe": that program is waited for before its file is
    replaced, and restarted after; a program of the same name elsewhere is not touched."""
    new_app = (BIN / "SampleApp11.exe").read_bytes()
    root = pathlib.Path(update_server.root)
    (root / "files").mkdir(parents=True, exist_ok=True)
    (root / "files" / "SampleApp.exe").write_bytes(new_app)
    (root / "update.xml").write_text(
        "<Norvane><UpdateVersion>1.1</UpdateVersion><UpdateType>Silent</UpdateType>"
        '<Restart>Automatic</Restart><FileList><Directory Name="&lt;ApplicationDir&gt;"><Directory Name="bin">'
        f'{sampleupdate.file_element("SampleApp.exe", new_app)}</Directory></Directory></FileList></Norvane>',
        encoding="utf-8")
    client = configured(deployment, update_server, mainApplication="bin\\SampleApp.exe")
    (client.folder / "bin").mkdir()
    shutil.copy(BIN / "SampleApp.exe", client.folder / "bin" / "SampleApp.exe")
    # The namesake: another program called SampleApp.exe, without a window, in another folder.
    (client.folder / "other").mkdir()
    shutil.copy(BIN / "FileHolder.exe", client.folder / "other" / "SampleApp.exe")
    (client.folder / "other" / "held.txt").write_bytes(b"held")
    namesake = start_windows(client.folder / "other" / "SampleApp.exe", client.folder / "other" / "held.txt",
                             120000, "read", cwd=client.folder)
    arguments = client.folder / "bin" / "SampleApp.args"
    running = None
    try:
        assert namesake.stdout.readline().strip() == b"holding"
        running = start_windows(client.folder / "bin" / "SampleApp.exe", cwd=client.folder,
                                env=wine_environment(NORVANE_SAMPLE_LIFETIME_MS=120000))
        assert wait_for(arguments.exists, 30)
        arguments.unlink()
        updating = client.start("background", NORVANE_SAMPLE_LIFETIME_MS=3000)
        closes_after_a_moment(client, updating, "bin\\SampleApp.exe")
        assert updating.wait(timeout=180) == 0
        running.wait(timeout=30)
        assert namesake.poll() is None, "the program of the same name elsewhere runs on"
    finally:
        namesake.kill()
        namesake.wait(timeout=30)
        if running is not None and running.poll() is None:
            running.kill()

    assert (client.folder / "bin" / "SampleApp.closed").exists(), "closed politely, not terminated"
    assert (client.folder / "bin" / "SampleApp.exe").read_bytes() == new_app
    assert wait_for(arguments.exists, 30), "restarted after the update"
    lines = client.log_lines()
    assert lines.index("\tTerminating main application:\tbin\\SampleApp.exe") < lines.index("Update was successful!")
    assert "\tRestarting the main application" in lines
    assert status_version(client) == "1.1"
