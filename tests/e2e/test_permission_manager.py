"""The permission manager as a Windows service: installed, checked and removed by the client's
own command words, and serving a silent update's file and machine-wide registry work through
its pipe while the current user's registry entries stay in the client's process."""
import pathlib

import pytest

from conftest import BIN, run_windows, wait_for, wine_environment
import sampleupdate

JOURNAL = "PermissionManagerRequests.txt"
SERVICES = r"HKLM\System\CurrentControlSet\Services"


def service_name(number):
    return f"Norvane Samples: Sample Application update permissions manager. {number}."


def registry_key_exists(key, env):
    import subprocess
    return subprocess.run(["wine", "reg", "query", key], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def check_installed(client):
    return client.run("-PermissionsManagerCheckInstalled", timeout=60).returncode


@pytest.fixture
def installed_services():
    """Deployments whose service a test installed; removed afterwards whatever happened."""
    clients = []
    yield clients
    for client in clients:
        client.run("-PermissionManagerUninstall", timeout=120)


def description(number, data):
    return ("<Norvane><UpdateVersion>1.1</UpdateVersion><UpdateType>Silent</UpdateType>"
            '<Restart>No restart</Restart><FileList><Directory Name="&lt;ApplicationDir&gt;">'
            f'{sampleupdate.file_element("served.txt", data)}</Directory></FileList>'
            f'<Registry><Key Name="HKEY_LOCAL_MACHINE"><Key Name="Software"><Key Name="NorvanePM{number}">'
            '<Value Name="Machine" Action="Add REG_SZ by the service"/></Key></Key></Key>'
            f'<Key Name="HKEY_CURRENT_USER"><Key Name="Software"><Key Name="NorvanePM{number}">'
            '<Value Name="User" Action="Add REG_DWORD 7"/></Key></Key></Key></Registry></Norvane>')


def publish(root, number):
    data = f"served for deployment {number}\r\n".encode()
    (pathlib.Path(root) / "files").mkdir(parents=True, exist_ok=True)
    (pathlib.Path(root) / "files" / "served.txt").write_bytes(data)
    (pathlib.Path(root) / "update.xml").write_text(description(number, data), encoding="utf-8")
    return data


def make_client(deployment, server, number, folder_name):
    primary = {"protocol": "http://", "hostPath": f"127.0.0.1:{server.port}/update.xml"}
    make = deployment
    client = make(launchAfterCheck=1, inbuiltVersion="1.0", mainApplication="", deploymentNumber=number,
                  primary=primary)
    return client


def journal_lines(folder):
    return (folder / JOURNAL).read_text(encoding="utf-8").splitlines()


@pytest.mark.parametrize("number", [7101])
def test_service_serves_the_silent_update_and_is_removed(deployment, update_server, installed_services, number):
    env = wine_environment()
    data = publish(update_server.root, number)
    client = make_client(deployment, update_server, number, "client")
    (client.folder / JOURNAL).write_bytes(b"")
    assert check_installed(client) == 0

    installed_services.append(client)
    assert client.run("/PermissionManagerInstall").returncode == 0
    assert registry_key_exists(SERVICES + "\\" + service_name(number), env)
    assert check_installed(client) == 1
    assert client.run("/permissionmanagerINSTALL").returncode == 0, "a second install does nothing"

    try:
        assert client.run("background").returncode == 0
        lines = client.log_lines()
        assert "Permission Manager Service is active" in lines
        assert "Update was successful!" in lines
        assert (client.folder / "served.txt").read_bytes() == data
        served = journal_lines(client.folder)
        target = "Z:" + str(client.folder / "served.txt").replace("/", "\\")
        assert any(line.startswith("1005\t") and line.endswith("\t" + target) or
                   line.startswith("1016\t") and line.endswith("\t" + target) for line in served), served
        assert any(line.startswith("1001\t") and line.endswith("NorvaneLog.txt") for line in served)
        assert f"1011\tHKEY_LOCAL_MACHINE\\Software\\NorvanePM{number}\tMachine\tAdd REG_SZ by the service" in served
        assert not any("HKEY_CURRENT_USER" in line for line in served), "user entries stay in the client"
        assert not any(line.startswith("refused") for line in served)
        assert sampleupdate.registry_value(f"HKLM\\Software\\NorvanePM{number}", "Machine", env) == "by the service"
        assert sampleupdate.registry_value(f"HKCU\\Software\\NorvanePM{number}", "User", env) == "0x7"
    finally:
        sampleupdate.delete_registry_key(f"HKLM\\Software\\NorvanePM{number}", env)
        sampleupdate.delete_registry_key(f"HKCU\\Software\\NorvanePM{number}", env)

    assert client.run("-PermissionManagerUninstall", timeout=120).returncode == 0
    assert wait_for(lambda: check_installed(client) == 0, 30)
    assert not registry_key_exists(SERVICES + "\\" + service_name(number), env)


COPY_NAME = "Update_Permissions_norvaneclient.exe"
APP_DEFAULTS = r"HKCU\Software\Wine\AppDefaults"


def set_reported_windows(version, programs, env):
    """Has Wine report `version` to the named programs only (removed by forget_reported_windows)."""
    import subprocess
    for program in programs:
        subprocess.run(["wine", "reg", "add", f"{APP_DEFAULTS}\\{program}", "/v", "Version", "/d", version, "/f"],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def forget_reported_windows(programs, env):
    for program in programs:
        sampleupdate.delete_registry_key(f"{APP_DEFAULTS}\\{program}", env)


def adopted_children(name_start):
    """Our child processes whose name starts so (Wine names a process after its program, cut to
    15 characters); running or already ended."""
    import os
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            status = dict(line.split(":\t", 1) for line in (entry / "status").read_text().splitlines()
                          if ":\t" in line)
        except OSError:
            continue
        if int(status.get("PPid", "0")) == os.getpid() and status.get("Name", "").startswith(name_start):
            found.append(int(entry.name))
    return found


@pytest.fixture
def adopting_orphans():
    """Makes this process the reaper of orphaned descendants, so that the exit code of a process
    a client starts (Wine starts every process detached from its parent) can be read here."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    assert libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    yield
    libc.prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)


def exit_code_of(pid, timeout):
    import os
    status = {}

    def ended():
        waited, code = os.waitpid(pid, os.WNOHANG)
        if waited == pid:
            status["code"] = os.waitstatus_to_exitcode(code)
        return "code" in status
    return status["code"] if wait_for(ended, timeout) else None


@pytest.mark.parametrize("windows", ["vista", "win7", "win10"])
def test_activation_serves_the_update_from_an_elevated_copy_that_bye_ends(
        deployment, update_server, client_temp, adopting_orphans, windows):
    import os
    import signal
    env = wine_environment()
    number = 7301
    data = publish(update_server.root, number)
    client = make_client(deployment, update_server, number, "client")
    journal = client_temp / JOURNAL
    journal.write_bytes(b"")  # the copy records what it serves beside itself
    programs = ["norvaneclient.exe", COPY_NAME]
    set_reported_windows(windows, programs, env)
    # Wine's access check takes the folder's Unix mode: the user seems unable to write the
    # deployment's folder (root still can), so the client must activate the permission manager.
    client.folder.chmod(0o555)
    copies = []
    try:
        assert client.run("background").returncode == 0
        copies = adopted_children(COPY_NAME[:15])
        assert len(copies) == 1, "the client started one elevated copy"
        assert exit_code_of(copies[0], 30) == 1, "'bye' ends the copy with exit code 1"
        copies = []
        assert (client_temp / COPY_NAME).read_bytes() == client.client.read_bytes()
        lines = client.log_lines()
        assert "Update was successful!" in lines
        assert "Vista privilege elevation has failed!" not in lines
        assert (client.folder / "served.txt").read_bytes() == data
        served = journal_lines(client_temp)
        assert any(line.startswith("1001\t") for line in served), served
        assert f"1011\tHKEY_LOCAL_MACHINE\\Software\\NorvanePM{number}\tMachine\tAdd REG_SZ by the service" in served
        assert not any(line.startswith("refused") for line in served), "the client is served, its copy's caller"
        assert served[-1] == "1999\tbye"
        assert check_installed(client) == 0, "nothing serves the deployment any more"
    finally:
        for pid in copies:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        client.folder.chmod(0o755)
        forget_reported_windows(programs, env)
        sampleupdate.delete_registry_key(f"HKLM\\Software\\NorvanePM{number}", env)
        sampleupdate.delete_registry_key(f"HKCU\\Software\\NorvanePM{number}", env)


def test_two_deployments_have_their_own_services_each_serving_its_own_update(
        deployment, update_server, publisher_nginx, tmp_path, installed_services):
    from conftest import BASE_FIELDS, Deployment, Site
    env = wine_environment()
    numbers = [7401, 7402]
    second_folder = tmp_path / "second"
    second_folder.mkdir()
    second_site = Site(publisher_nginx, tmp_path / "publisher2")
    try:
        sites = [update_server, second_site]
        data = [publish(site.root, number) for site, number in zip(sites, numbers)]
        clients = [make_client(deployment, update_server, numbers[0], "client")]
        clients.append(Deployment(second_folder, {
            **BASE_FIELDS, "launchAfterCheck": 1, "inbuiltVersion": "1.0", "mainApplication": "",
            "deploymentNumber": numbers[1],
            "primary": {"protocol": "http://", "hostPath": f"127.0.0.1:{second_site.port}/update.xml"}}))
        for client in clients:
            (client.folder / JOURNAL).write_bytes(b"")
            installed_services.append(client)
            assert client.run("/PermissionManagerInstall").returncode == 0
        for number in numbers:
            assert registry_key_exists(SERVICES + "\\" + service_name(number), env)
        assert [check_installed(client) for client in clients] == [1, 1]

        for client, served_data in zip(clients, data):
            assert client.run("background").returncode == 0
            lines = client.log_lines()
            assert "Permission Manager Service is active" in lines
            assert "Update was successful!" in lines
            assert (client.folder / "served.txt").read_bytes() == served_data
        for client, number, other in zip(clients, numbers, reversed(numbers)):
            served = journal_lines(client.folder)
            assert f"1011\tHKEY_LOCAL_MACHINE\\Software\\NorvanePM{number}\tMachine\tAdd REG_SZ by the service" in served
            assert not any(f"NorvanePM{other}" in line for line in served), "each update is served by its own"
            own_target = "Z:" + str(client.folder / "served.txt").replace("/", "\\")
            assert any(line.endswith("\t" + own_target) for line in served), served
        for number in numbers:
            assert sampleupdate.registry_value(f"HKLM\\Software\\NorvanePM{number}", "Machine", env) == "by the service"

        # Their stop events are their own: removing one leaves the other running.
        assert clients[0].run("-PermissionManagerUninstall", timeout=120).returncode == 0
        assert wait_for(lambda: check_installed(clients[0]) == 0, 30)
        assert check_installed(clients[1]) == 1
        assert not registry_key_exists(SERVICES + "\\" + service_name(numbers[0]), env)
        assert registry_key_exists(SERVICES + "\\" + service_name(numbers[1]), env)
    finally:
        second_site.stop()
        for number in numbers:
            sampleupdate.delete_registry_key(f"HKLM\\Software\\NorvanePM{number}", env)
            sampleupdate.delete_registry_key(f"HKCU\\Software\\NorvanePM{number}", env)
