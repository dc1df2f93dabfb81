"""Updates served from an FTP server (passive and active, one or two hosts, wrong passwords)
and from a file share (\\\\server\\share through Wine's UNC mapping): the same silent update as
over HTTP, and the backup server when the primary cannot be reached."""
import os
import pathlib
import shutil
import time

import pytest

from conftest import BIN, run_windows, wine_environment
import ftpserver
import sampleupdate
from test_silent_update import assert_installed, clean_machine, status_version  # noqa: F401
from testservers import free_ports, windows_path

PUBLISHER = ("publisher", "ftp-secret")
FILES_HOST = "127.0.0.2"
FILES_ACCOUNT = ("files", "files-secret")
SHARE_SERVER = "norvane-share"


@pytest.fixture(scope="module")
def ftp_homes(tmp_path_factory):
    """Two FTP servers for the module: the publisher's on 127.0.0.1 and a files host on
    127.0.0.2, each with its own user and password. Yields (server, files_server)."""
    state = tmp_path_factory.mktemp("ftp")
    servers = [ftpserver.FtpServer(state / "main", "127.0.0.1", *PUBLISHER, state / "main-home"),
               ftpserver.FtpServer(state / "files", FILES_HOST, *FILES_ACCOUNT, state / "files-home")]
    try:
        for server in servers:
            server.start()
        yield servers
    finally:
        for server in servers:
            server.stop()


def publish_utf16(root, encoding="utf-16-le"):
    """The sample update with its description stored as FTP clients need it: UTF-16
    little-endian after a byte-order mark (or in another encoding, to see it refused)."""
    sampleupdate.publish(root, BIN, restart="No restart")
    description = pathlib.Path(root) / "update.xml"
    text = description.read_text(encoding="utf-8")
    data = ("\ufeff" + text).encode(encoding) if encoding == "utf-16-le" else text.encode(encoding)
    description.write_bytes(data)


def ftp_block(server, folder, passive=1, **fields):
    return {"protocol": "ftp://", "hostPath": f"127.0.0.1/{folder}/update.xml", "port": server.port,
            "userName": PUBLISHER[0], "password": PUBLISHER[1], "passiveFtp": passive, **fields}


def own_folder(server, request):
    """A folder of the server's home for the running test alone."""
    name = request.node.name.replace("[", "-").replace("]", "")
    folder = pathlib.Path(server.home) / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return name, folder


def updated(deployment, **fields):
    client = deployment(launchAfterCheck=1, inbuiltVersion="1.0", **fields)
    assert client.run("background").returncode == 0
    return client


@pytest.mark.parametrize("passive", [1, 0], ids=["passive", "active"])
def test_whole_update_from_ftp(deployment, ftp_homes, clean_machine, request, passive):  # noqa: F811
    server = ftp_homes[0]
    name, folder = own_folder(server, request)
    publish_utf16(folder)
    client = updated(deployment, primary=ftp_block(server, name, passive))

    assert_installed(client, clean_machine)
    assert status_version(client) == sampleupdate.VERSION
    lines = client.log_lines()
    assert ("\tUsing a passive ftp connection mode" in lines) == bool(passive)
    assert "Update was successful!" in lines


def test_description_stored_as_utf8_is_refused(deployment, ftp_homes, request):
    server = ftp_homes[0]
    name, folder = own_folder(server, request)
    publish_utf16(folder, encoding="utf-8")
    client = updated(deployment, mainApplication="", primary=ftp_block(server, name))
    lines = client.log_lines()
    assert "Downloading files" not in lines
    assert status_version(client) != sampleupdate.VERSION


def test_files_on_a_second_host_use_a_second_connection(deployment, ftp_homes, clean_machine, request):  # noqa: F811
    server, files_server = ftp_homes
    name, folder = own_folder(server, request)
    publish_utf16(folder)
    files_name, files_folder = own_folder(files_server, request)
    shutil.move(str(folder / "files"), str(files_folder / "files"))
    primary = ftp_block(server, name, hasFilesLocation=1, filesProtocol="ftp://",
                        filesHostPath=f"{FILES_HOST}/{files_name}", filesPort=files_server.port,
                        filesUserName=FILES_ACCOUNT[0], filesPassword=FILES_ACCOUNT[1], filesPassiveFtp=1)
    client = updated(deployment, primary=primary)

    assert_installed(client, clean_machine)
    lines = client.log_lines()
    assert lines.count("\tUsing a passive ftp connection mode") == 2, "one per connection"
    assert not (folder / "files").exists(), "the files are only on the second host"


def test_description_at_the_server_root(deployment, ftp_homes, clean_machine):  # noqa: F811
    files_server = ftp_homes[1]
    publish_utf16(files_server.home)
    primary = {"protocol": "ftp://", "hostPath": f"{FILES_HOST}/update.xml", "port": files_server.port,
               "userName": FILES_ACCOUNT[0], "password": FILES_ACCOUNT[1], "passiveFtp": 1}
    client = updated(deployment, primary=primary)
    assert_installed(client, clean_machine)


def test_file_missing_from_the_listing_still_transfers_with_its_write_time(deployment, ftp_homes, request):
    server = ftp_homes[0]
    name, folder = own_folder(server, request)
    data = bytes(range(256)) * 40
    (folder / "parts").mkdir()
    (folder / "parts" / "unlisted.bin").write_bytes(data)
    (folder / "parts" / "listed.bin").write_bytes(data)
    listed_time = int(time.time()) - 30 * 86400  # recent enough for listings to show the hour
    os.utime(folder / "parts" / "listed.bin", (listed_time, listed_time))
    os.utime(folder / "parts" / "unlisted.bin", (listed_time, listed_time))
    files = "".join(f'<File Name="{n}.bin" Src="parts/" Size="{len(data)}"/>' for n in ("unlisted", "listed"))
    text = ("<Norvane><UpdateVersion>1.1</UpdateVersion><UpdateType>Silent</UpdateType>"
            '<Restart>No restart</Restart><FileList><Directory Name="&lt;ApplicationDir&gt;">'
            f"{files}</Directory></FileList></Norvane>")
    (folder / "update.xml").write_bytes(("\ufeff" + text).encode("utf-16-le"))
    client = updated(deployment, mainApplication="", primary=ftp_block(server, name))

    assert (client.folder / "unlisted.bin").read_bytes() == data
    assert (client.folder / "listed.bin").read_bytes() == data
    # The listing gives the server's time (to its minute, in some time zone); without it the
    # file keeps the time of its writing.
    assert abs((client.folder / "listed.bin").stat().st_mtime - listed_time) <= 86400
    assert (client.folder / "unlisted.bin").stat().st_mtime > time.time() - 3600


@pytest.mark.parametrize("failure", ["wrong password", "unreachable"])
def test_failed_ftp_server_falls_back_to_the_backup(deployment, ftp_homes, clean_machine, request, failure):  # noqa: F811
    server = ftp_homes[0]
    name, folder = own_folder(server, request)
    publish_utf16(folder)
    if failure == "wrong password":
        primary = ftp_block(server, name, password="not-the-password")
        port = server.port
    else:
        port = free_ports(1)[0]
        primary = ftp_block(server, name, port=port)
    client = updated(deployment, backupListed=1, primary=primary, backup=ftp_block(server, name))

    lines = client.log_lines()
    url = f"ftp://127.0.0.1:{port}/{name}/update.xml"
    at = lines.index(f"\tNo internet connection to:\t{url}")
    if failure == "wrong password":
        assert lines[at + 1].startswith("\t530"), lines[at + 1]
    assert f"\tPrimary server error:\t{url}" in lines
    assert "\tUsing backup server connections." in lines
    assert_installed(client, clean_machine)


@pytest.fixture
def share(tmp_path):
    """\\\\norvane-share\\<test>\\ through the prefix's UNC mapping to a folder of the test."""
    unc = pathlib.Path(wine_environment()["WINEPREFIX"]) / "dosdevices" / "unc" / SHARE_SERVER
    unc.mkdir(parents=True, exist_ok=True)
    folder = tmp_path / "share"
    folder.mkdir()
    link = unc / tmp_path.name
    if link.is_symlink():
        link.unlink()
    link.symlink_to(folder)
    yield tmp_path.name, folder
    link.unlink()


@pytest.mark.parametrize("separator", ["\\", "/"])
def test_whole_update_from_a_file_share(deployment, share, clean_machine, separator):  # noqa: F811
    name, folder = share
    sampleupdate.publish(folder, BIN, restart="No restart")
    host_path = separator * 2 + separator.join([SHARE_SERVER, name, "update.xml"])
    client = updated(deployment, primary={"protocol": "file:", "hostPath": host_path})

    assert_installed(client, clean_machine)
    assert status_version(client) == sampleupdate.VERSION


def test_files_beside_the_description_on_a_share(deployment, share):
    name, folder = share
    data = b"library of version 1.1" * 100
    (folder / "sub").mkdir()
    (folder / "sub" / "a.dll").write_bytes(data)
    (folder / "update.xml").write_text(
        "<Norvane><UpdateVersion>1.1</UpdateVersion><UpdateType>Silent</UpdateType>"
        '<Restart>No restart</Restart><FileList><Directory Name="&lt;ApplicationDir&gt;">'
        f'<File Name="a.dll" Src="sub/" Size="{len(data)}"/></Directory></FileList></Norvane>',
        encoding="utf-8")
    client = updated(deployment, mainApplication="",
                     primary={"protocol": "file:", "hostPath": f"//{SHARE_SERVER}/{name}/update.xml"})
    assert (client.folder / "a.dll").read_bytes() == data


def test_unreachable_share_falls_back_to_the_backup(deployment, share):
    name, folder = share
    (folder / "update.xml").write_text(
        "<Norvane><UpdateVersion>1.1</UpdateVersion><UpdateType>Silent</UpdateType></Norvane>",
        encoding="utf-8")
    missing = f"\\\\{SHARE_SERVER}\\no-such-share-{name}\\update.xml"
    client = updated(deployment, mainApplication="", backupListed=1,
                     primary={"protocol": "file:", "hostPath": missing},
                     backup={"protocol": "file:", "hostPath": f"\\\\{SHARE_SERVER}\\{name}\\update.xml"})
    lines = client.log_lines()
    at = lines.index(f"\tUnable to connect to:\t{missing}")
    assert lines[at + 1].startswith("\t") and len(lines[at + 1]) > 1, "the system's error text"
    assert f"\tPrimary server error:\t{missing}" in lines
    assert "\tUsing backup server connections." in lines
    assert "\tRemote version :\t1.1" in lines, "the backup's description was read"
