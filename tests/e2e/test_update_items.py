"""A silent update carries out its whole sequence: files, then shortcuts, then the registry, and
at its end the service actions of "OnUpdateProcessComplete"; a shortcut that cannot be made
stops the registry and the update."""
import pathlib
import subprocess

import pytest

from conftest import record_lines, wait_for, wine_environment
import sampleupdate
from testservers import windows_path

VERSION = "1.1"
REGISTRY_KEY = r"HKCU\Software\Norvane Tests\UpdateItems"
TOOL = b"the tool of version 1.1\r\n"


def configured(deployment, server):
    primary = {"protocol": "http://", "hostPath": f"127.0.0.1:{server.port}/update.xml"}
    return deployment(launchAfterCheck=1, inbuiltVersion="1.0", mainApplication="", primary=primary)


def publish(root, shortcut_folder, services=""):
    """An update with one file, one shortcut to it in `shortcut_folder` (below the
    application's folder) and one registry value."""
    root = pathlib.Path(root)
    (root / "files").mkdir(parents=True, exist_ok=True)
    (root / "files" / "Tool.exe").write_bytes(TOOL)
    key_path = REGISTRY_KEY.split("\\")[1:]
    keys = '<Key Name="HKEY_CURRENT_USER">' + "".join(f'<Key Name="{k}">' for k in key_path)
    (root / "update.xml").write_text(
        f"<Norvane><UpdateVersion>{VERSION}</UpdateVersion><UpdateType>Silent</UpdateType>"
        "<Restart>No restart</Restart>"
        '<FileList><Directory Name="&lt;ApplicationDir&gt;">'
        f'{sampleupdate.file_element("Tool.exe", TOOL)}</Directory></FileList>'
        f'<Shortcut><Directory Name="&lt;ApplicationDir&gt;"><Directory Name="{shortcut_folder}">'
        '<File Name="Tool.lnk" Target="&lt;ApplicationDir&gt;\\Tool.exe" Description="The tool"/>'
        "</Directory></Directory></Shortcut>"
        f'<Registry>{keys}<Value Name="Installed" Action="Add REG_SZ {VERSION}"/>{"</Key>" * (len(key_path) + 1)}'
        f"</Registry>{services}</Norvane>",
        encoding="utf-8")


def status_version(client):
    text = (client.folder / "NorvaneStatus.xml").read_text(encoding="latin-1")
    start = text.find("<ApplicationVersion>")
    return text[start + 20:text.find("</ApplicationVersion>")] if start >= 0 else None


@pytest.fixture
def clean_registry():
    env = wine_environment()
    sampleupdate.delete_registry_key(REGISTRY_KEY, env)
    yield env
    sampleupdate.delete_registry_key(REGISTRY_KEY, env)


def test_files_shortcuts_and_registry_are_applied_in_that_order(deployment, update_server, clean_registry):
    client = configured(deployment, update_server)
    (client.folder / "Menu").mkdir()
    publish(update_server.root, "Menu")

    assert client.run("background").returncode == 0

    lines = client.log_lines()
    link = windows_path(client.folder / "Menu" / "Tool.lnk")
    order = [lines.index("\tMoving files to directories"), lines.index("\tCreated shortcut:\t" + link),
             lines.index("\tUpdated registry:\tHKEY_CURRENT_USER\\Software\\Norvane Tests\\UpdateItems"),
             lines.index("Update was successful!")]
    assert order == sorted(order), lines
    assert lines.count("Update was successful!") == 1
    assert (client.folder / "Tool.exe").read_bytes() == TOOL
    assert (client.folder / "Menu" / "Tool.lnk").stat().st_size > 0
    assert sampleupdate.registry_value(REGISTRY_KEY, "Installed", clean_registry) == VERSION
    assert status_version(client) == VERSION


def test_a_shortcut_that_cannot_be_made_leaves_the_registry_and_the_version(
        deployment, update_server, clean_registry):
    client = configured(deployment, update_server)
    publish(update_server.root, "Not There")

    assert client.run("background").returncode == 0

    lines = client.log_lines()
    link = windows_path(client.folder / "Not There" / "Tool.lnk")
    assert any(line.startswith("\tUnable to save link:\t") for line in lines)
    failed = lines.index("\tUnable to create shortcut:\t" + link)
    assert lines[failed + 1] == "\tShortcuts were not created: registry changes skipped, update not completed"
    assert "Update was successful!" not in lines
    assert not (client.folder / "Not There").exists(), "the folder of a link is not created"
    assert sampleupdate.registry_value(REGISTRY_KEY, "Installed", clean_registry) is None
    assert status_version(client) != VERSION


def test_a_restart_at_the_end_of_a_silent_update_restarts_the_service_after_the_files(
        deployment, update_server, clean_registry, test_service):
    name, record = test_service
    started = subprocess.run(["wine", "sc", "start", name], env=clean_registry,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert started.returncode == 0
    assert wait_for(lambda: record_lines(record) == ["start"], 30)
    client = configured(deployment, update_server)
    (client.folder / "Menu").mkdir()
    publish(update_server.root, "Menu", services=(
        '<ServiceManager><RunAt Name="OnUpdateProcessComplete">'
        f'<Execute Name="{name}" Action="restart"/></RunAt></ServiceManager>'))

    assert client.run("background").returncode == 0

    assert wait_for(lambda: record_lines(record) == ["start", "stop", "start"], 30), record_lines(record)
    lines = client.log_lines()
    managed = lines.index(f"\tManaging service:\trestart, {name}")
    assert lines.index("\tMoving files to directories") < lines.index("Update was successful!") < managed
    assert "\tService action failed!" not in lines
    assert status_version(client) == VERSION
