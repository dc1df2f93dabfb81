"""What a silent update refuses to trust: a download whose CRC is not the listed one (from a
failed run, or a stale file of the same size in the download folder), a file list with a
negative size, and an HTTPS server whose certificate names another host or has expired, in
which case the backup server serves."""
import pathlib
import struct
import subprocess

import pytest

from conftest import BIN, Site, wine_environment
import sampleupdate
import testservers
from testservers import windows_path
from test_silent_update import (  # noqa: F401 (clean_machine is a fixture)
    clean_machine, configured, download_folder, prefix_download_folder, status_version)

# Files of subfolders are read first: the notes are the first download, the help archive the
# second, and their names in the download folder follow that order.
FIRST, FIRST_DOWNLOAD = "notes.txt", "UpdateFile1"
SECOND, SECOND_DOWNLOAD = "help.zip", "UpdateFile2"


def tampered(data):
    """Other bytes of the same size."""
    return bytes(b ^ 0x20 for b in data)


def lines_after(lines, first, count):
    at = lines.index(first)
    return lines[at + 1:at + 1 + count]


def fetched(server, before):
    """The update files the server was asked for since `before` requests."""
    return [r.split()[1] for r in server.requests()[before:] if "/files/" in r]


def assert_second_fetched_again(client, server, requests_before):
    """The run took the verified first download and fetched the second file again."""
    lines = client.log_lines()
    first = windows_path(client.folder / "data" / FIRST)
    second = windows_path(client.folder / "help" / SECOND)
    third = windows_path(client.folder / "bin" / "ComServerSample.dll")
    assert lines_after(lines, "\tChecking file:\t" + first, 2) == ["\tFile added", "\tFile already downloaded"]
    assert lines_after(lines, "\tChecking file:\t" + second, 2) == ["\tFile added", "\tChecking file:\t" + third]
    assert "/files/" + SECOND in fetched(server, requests_before)
    assert "/files/" + FIRST not in fetched(server, requests_before)
    for relative, data in sampleupdate.installed_files(BIN).items():
        assert (client.folder / relative).read_bytes() == data, relative
    assert "Update was successful!" in lines
    assert status_version(client) == sampleupdate.VERSION


def test_a_file_that_failed_its_crc_is_fetched_again(deployment, update_server, clean_machine):
    sampleupdate.publish(update_server.root, BIN, restart="No restart")
    served = pathlib.Path(update_server.root) / "files" / SECOND
    good = served.read_bytes()
    served.write_bytes(tampered(good))
    client = configured(deployment, update_server)

    assert client.run("background").returncode == 0
    lines = client.log_lines()
    downloads = download_folder(lines)
    assert lines_after(lines, "File CRC error. Exiting.", 1) == ["\tFile:\tfiles/" + SECOND]
    assert "\tFile transfer error occured" in lines
    assert (downloads / FIRST_DOWNLOAD).exists(), "the verified download stays"
    assert not (downloads / SECOND_DOWNLOAD).exists(), "the file that failed its CRC is removed"
    assert not (client.folder / "help").exists()
    assert status_version(client) != sampleupdate.VERSION

    served.write_bytes(good)
    before = len(update_server.requests())
    assert client.run("background").returncode == 0
    assert_second_fetched_again(client, update_server, before)


def test_a_stale_download_of_the_same_size_is_fetched_again(deployment, update_server, clean_machine):
    sampleupdate.publish(update_server.root, BIN, restart="No restart")
    published = sampleupdate.published_files(BIN)
    client = configured(deployment, update_server)
    downloads = prefix_download_folder()
    downloads.mkdir(parents=True, exist_ok=True)
    (downloads / FIRST_DOWNLOAD).write_bytes(published[FIRST])
    (downloads / SECOND_DOWNLOAD).write_bytes(tampered(published[SECOND]))

    before = len(update_server.requests())
    assert client.run("background").returncode == 0
    assert_second_fetched_again(client, update_server, before)


def test_a_negative_size_refuses_the_update(deployment, update_server, clean_machine):
    sampleupdate.publish(update_server.root, BIN, restart="No restart")
    published = sampleupdate.published_files(BIN)
    description = pathlib.Path(update_server.root) / "update.xml"
    listed = f'Size="{len(published[SECOND])}"'
    text = description.read_text(encoding="utf-8")
    assert text.count(listed) == 1
    description.write_text(text.replace(listed, 'Size="-5"'), encoding="utf-8")
    client = configured(deployment, update_server)

    assert client.run("background").returncode == 0
    lines = client.log_lines()
    second = windows_path(client.folder / "help" / SECOND)
    assert "\tMalformed file entry (negative size), update refused:\t" + second + ", -5" in lines
    assert "Downloading files" not in lines
    assert fetched(update_server, 0) == []
    assert not (client.folder / "data").exists() and not (client.folder / "help").exists()
    assert status_version(client) != sampleupdate.VERSION


ROOT_CERTIFICATES = r"HKLM\Software\Microsoft\SystemCertificates\Root\Certificates"
CERT_CERT_PROP_ID = 32


@pytest.fixture
def test_authority(tmp_path):
    """The tests' own certificate authority, trusted in the prefix's machine ROOT store for the
    test; yields the folder that holds it, where certificates are issued."""
    folder = tmp_path / "certs"
    sha1 = testservers.make_authority(str(folder))
    der = (folder / "ca.der").read_bytes()
    # The store keeps each certificate as a serialized property: id, 1, length, encoding.
    blob = struct.pack("<III", CERT_CERT_PROP_ID, 1, len(der)) + der
    key = ROOT_CERTIFICATES + "\\" + sha1
    env = wine_environment()
    subprocess.run(["wine", "reg", "add", key, "/v", "Blob", "/t", "REG_BINARY", "/d", blob.hex(), "/f"],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    yield folder
    subprocess.run(["wine", "reg", "delete", key, "/f"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


CERTIFICATES = {
    "other-host-name": ((testservers.OTHER_HOST, None),
                        "The certificate of the HTTPS server was issued for another host name"),
    "expired": (("localhost", testservers.EXPIRED_DATES),
                "The certificate of the HTTPS server has expired or is not yet valid"),
}


@pytest.mark.parametrize("kind", CERTIFICATES)
def test_a_refused_certificate_hands_over_to_the_backup_server(
        deployment, publisher_nginx, update_server, clean_machine, test_authority, kind):
    (host, dates), refusal = CERTIFICATES[kind]
    testservers.issue_certificate(str(test_authority), "server", host, dates)
    sampleupdate.publish(update_server.root, BIN, restart="No restart")
    secure = Site(publisher_nginx, update_server.root,
                  (test_authority / "server.crt", test_authority / "server.key"))
    try:
        primary_url = f"localhost:{secure.port}/update.xml"
        client = configured(deployment, update_server, backupListed=1,
                            primary={"protocol": "https://", "hostPath": primary_url},
                            backup={"protocol": "http://", "hostPath": f"127.0.0.1:{update_server.port}/update.xml"})
        assert client.run("background").returncode == 0
        assert secure.requests() == [], "nothing is asked of the refused server"
    finally:
        secure.stop()

    lines = client.log_lines()
    assert "\tSecurity error:\t" + refusal in lines
    assert "\tPrimary server error:\thttps://" + primary_url in lines
    assert "\tUsing backup server connections." in lines
    assert "/files/notes.txt" in fetched(update_server, 0)
    for relative, data in sampleupdate.installed_files(BIN).items():
        assert (client.folder / relative).read_bytes() == data, relative
    assert status_version(client) == sampleupdate.VERSION
