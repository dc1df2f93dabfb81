"""The update wizard, driven as a user drives it: the real client under Xvfb, its windows found
by their title, their controls read and their buttons pressed through WindowDriver. Execution
items of the published update record which phases ran (the argument recorder appends one line
per run)."""
import pathlib
import shutil
import subprocess
import zlib

import pytest

from conftest import BIN, record_lines, run_test_service, wait_for, window_driver, wine_environment

TITLE = "Sample Application Update"
BACK, NEXT, FINISH, CANCEL = 0x3023, 0x3024, 0x3025, 2
YES, NO = 6, 7
RESTART_BOX, ACCEPT, DECLINE = 1014, 1030, 1031
PHASES = ["OnWelcomeScreen", "OnLicenseAgreementScreen", "OnFilesDownloadingScreen",
          "OnUpdateFilesReadyScreen", "OnUpdateProcessComplete"]
# Three files: a 1023-byte one shows 0 kilobytes.
FILES = {"one.dat": bytes(range(256)) * 3 + b"1" * 255, "two.dat": b"2" * 5000,
         "three.dat": b"3" * 300000}
assert len(FILES["one.dat"]) == 1023
WM_COMMAND, WM_SYSCOMMAND, SC_MINIMIZE = 0x0111, 0x0112, 0xF020
WM_APP_TRAY, TRAY_ICON, WM_LBUTTONDBLCLK = 0x464, 281, 0x0203
ID_TRAY_OPEN = 32773


class Control:
    def __init__(self, line):
        cls, ident, visible, enabled, checked, size, text = line.split("|", 6)
        self.cls, self.id, self.text = cls, int(ident), text
        self.visible, self.enabled, self.checked = visible == "1", enabled == "1", checked == "1"
        width, height = size.split("x")
        self.shown = self.visible and int(width) > 0 and int(height) > 0


def controls(client, timeout=30000):
    """The controls of the shown wizard (its buttons, then every page made so far), by id."""
    result = window_driver("controls", TITLE, timeout, cwd=client.folder)
    if result.returncode != 0:
        return None
    found = {}
    for line in result.stdout.decode("utf-8").splitlines():
        control = Control(line)
        found.setdefault(control.id, []).append(control)
    return found


def shown_text(found, ident):
    """The text of the shown control with that id (pages not current are hidden)."""
    shown = [c for c in found.get(ident, []) if c.visible]
    return shown[0].text if shown else None


def shown_buttons(found):
    return {ident for ident in (BACK, NEXT, FINISH, CANCEL)
            for c in found.get(ident, []) if c.shown and c.enabled}


def press(client, ident, timeout=30000):
    assert window_driver("press", TITLE, ident, timeout, cwd=client.folder).returncode == 0


def post(client, message, wparam, lparam):
    assert window_driver("post", TITLE, message, wparam, lparam, 30000, cwd=client.folder).returncode == 0


def visibility(client):
    return window_driver("visible", TITLE, cwd=client.folder).stdout.decode().strip()


def wait_for_page(client, ident, text, timeout=60):
    """Waits until the shown control `ident` reads `text`; the controls then."""
    seen = {}

    def reached():
        found = controls(client, 2000)
        if found is not None and shown_text(found, ident) == text:
            seen["found"] = found
            return True
        return False
    assert wait_for(reached, timeout), f"control {ident} never read {text!r}"
    return seen["found"]


def windows_escaped(text):
    return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")


class Update:
    """An update published on the test's server: three files (or `files`, by their paths below
    the application's folder), a recorder program per phase."""

    def __init__(self, root, version="1.1", license_text="", update_type="", restart="", extra="", files=None):
        root = pathlib.Path(root)
        (root / "files").mkdir(parents=True, exist_ok=True)
        folders = {}
        for path, data in (files or FILES).items():
            folder, _, name = path.rpartition("/")
            (root / "files" / name).write_bytes(data)
            folders[folder] = folders.get(folder, "") + (
                f'<File Name="{name}" Src="files/" Size="{len(data)}" CRC="{zlib.crc32(data):08X}"/>')
        entries = folders.pop("", "") + "".join(
            f'<Directory Name="{folder}">{files_there}</Directory>' for folder, files_there in folders.items())
        phases = "".join(
            f'<RunAt Name="{p}"><Execute Name="&lt;ApplicationDir&gt;\\Phases.exe \'{p}\'" WaitForProcess="True"/>'
            "</RunAt>" for p in PHASES)
        texts = "<Welcome>Version 1.1 of %ApplicationName% is ready.</Welcome><Reason>Faster start.</Reason>"
        if license_text:
            texts += f"<License>{license_text}</License>"
        (root / "update.xml").write_text(
            f"<Norvane><UpdateVersion>{version}</UpdateVersion><UpdateType>{update_type}</UpdateType>"
            f"<Restart>{restart}</Restart>{texts}"
            "<UpdateNotNeeded>Nothing new for %ApplicationName% today.</UpdateNotNeeded>"
            f'<FileList><Directory Name="&lt;ApplicationDir&gt;">{entries}</Directory></FileList>'
            f"<Execute>{phases}</Execute>{extra}</Norvane>", encoding="utf-8")


def configured(deployment, server, port=None, **fields):
    primary = {"protocol": "http://", "hostPath": f"127.0.0.1:{port or server.port}/update.xml"}
    client = deployment(**{"launchAfterCheck": 1, "inbuiltVersion": "1.0", "primary": primary, **fields})
    shutil.copy(BIN / "ArgsRecorder.exe", client.folder / "Phases.exe")
    return client


def phases_run(client):
    record = client.folder / "Phases.exe.args"
    if not record.exists():
        return []
    lines = record.read_bytes().decode("utf-16-le").lstrip("\ufeff").splitlines()
    return [next(p for p in PHASES if p in line) for line in lines if line.strip()]


def ends(process, timeout=60):
    try:
        return process.wait(timeout=timeout) == 0
    except Exception:
        process.kill()
        raise


@pytest.fixture
def running():
    """Processes a test starts; any still running at its end are killed."""
    started = []
    yield started.append
    for process, client in started:
        # The client runs behind a launcher: ending the launcher would leave its window behind
        # for the next test to find.
        if process.poll() is None:
            client.kill()
            process.kill()


def start(client, running, *arguments):
    process = client.start(*arguments)
    running((process, client))
    return process


def through_download(client):
    """From the welcome page on: Next, then the download to the files-ready page; what the
    download page showed on its way, and the controls at the files-ready page."""
    wait_for_page(client, 1037, "Version 1.1 of Sample Application is ready.")
    press(client, NEXT)
    seen = []

    def files_ready():
        found = controls(client, 2000)
        if found is None:
            return False
        status = [c.text for c in found.get(1003, [])]
        shown = (status[0] if status else None, shown_text(found, 1005), shown_text(found, 1006))
        if shown[0] and (not seen or seen[-1] != shown):
            seen.append(shown)
        return shown_text(found, 1045) is not None
    assert wait_for(files_ready, 90)
    return seen, controls(client)


# --- the check ---------------------------------------------------------------------------------

def offline(client):
    """Makes the deployment's client the same client on a computer without an internet
    connection (OfflineClient.exe: only its connectivity checks answer "disconnected")."""
    from conftest import run_windows
    made = run_windows(BIN / "norvanetool.exe", "make-client", "client.cfg", BIN / "OfflineClient.exe",
                       client.client.name, cwd=client.folder)
    assert made.returncode == 0, made.stderr.decode()


@pytest.mark.parametrize("case", ["no update", "no server", "no internet"])
def test_check_now_shows_the_checking_page_then_the_result_with_finish_only(
        deployment, update_server, running, case):
    Update(update_server.root, version="1.0")
    closed_port = None
    if case == "no server":
        from testservers import free_ports
        closed_port = free_ports(1)[0]
    client = configured(deployment, update_server, port=closed_port)
    if case == "no internet":
        offline(client)
    process = start(client, running, "checknow")

    checking = wait_for_page(client, 1037, "Checking for updates...", 30)
    assert shown_buttons(checking) == {CANCEL}, "the checking page offers only Cancel"
    expected = {"no update": "Nothing new for Sample Application today.",
                "no server": "The update server could not be reached, so the check for updates could not be "
                             "made.\\r\\n\\r\\nPlease try again later.",
                "no internet": "This computer does not seem to be connected to the internet, so the check for "
                               "updates could not be made.\\r\\n\\r\\nConnect to the internet and try again."}[case]
    message = wait_for_page(client, 1044, expected)
    assert shown_buttons(message) == {FINISH}
    press(client, FINISH)
    assert ends(process)
    assert "Checking for updates..." in client.log_lines()
    if case == "no internet":
        assert "No internet connection. Ensure you are connected and try again." in client.log_lines()
        assert not update_server.requests(), "nothing is asked of the server"


def test_plain_start_without_an_update_shows_the_checking_page_and_closes(deployment, update_server, running):
    Update(update_server.root, version="1.0")
    client = configured(deployment, update_server)
    process = start(client, running)
    wait_for_page(client, 1037, "Checking for updates...", 30)
    assert ends(process)
    assert client.wait_for_arguments() == "", "the main application starts after the wizard"


# --- licence, download, files ready, updating --------------------------------------------------

def test_licence_keeps_its_choice_and_phases_run_once_in_order(deployment, update_server, running):
    Update(update_server.root, license_text="You may use this update.")
    client = configured(deployment, update_server)
    process = start(client, running, "checknow")

    welcome = wait_for_page(client, 1037, "Version 1.1 of Sample Application is ready.")
    assert shown_buttons(welcome) == {NEXT, CANCEL}
    assert shown_text(welcome, 1038) == "Faster start."
    press(client, NEXT)
    licence = wait_for_page(client, 1017, "You may use this update.")
    assert [c.checked for c in licence[DECLINE]] == [True] and [c.checked for c in licence[ACCEPT]] == [False]
    assert NEXT not in shown_buttons(licence), "declined: no Next"
    press(client, ACCEPT)
    assert wait_for(lambda: NEXT in shown_buttons(controls(client)), 20)
    press(client, BACK)
    wait_for_page(client, 1037, "Version 1.1 of Sample Application is ready.")
    press(client, NEXT)
    licence = wait_for_page(client, 1017, "You may use this update.")
    assert [c.checked for c in licence[ACCEPT]] == [True], "the choice is kept"
    assert NEXT in shown_buttons(licence)
    press(client, NEXT)

    assert wait_for(lambda: shown_text(controls(client, 2000) or {}, 1045) is not None, 90)
    press(client, RESTART_BOX)
    press(client, NEXT)
    assert ends(process, 120)
    assert phases_run(client) == PHASES


def test_download_counts_files_and_moves_on_then_installs_without_restart(deployment, update_server, running):
    Update(update_server.root)
    client = configured(deployment, update_server)
    process = start(client, running, "checknow")

    seen, ready = through_download(client)
    counters = list(dict.fromkeys(status for status, _, _ in seen if "/" in status))
    assert counters == ["Downloading file 1 / 3", "Downloading file 2 / 3", "Downloading file 3 / 3"], seen
    assert (" 0", " one.dat") in [(size, name) for _, size, name in seen], "1023 bytes are 0 KB"
    assert (" 292", " three.dat") in [(size, name) for _, size, name in seen]
    total = sum(len(data) for data in FILES.values())
    assert [c.text for c in ready[1024]] == [f"{total}/0-{total}"], "the bar's range and its end"
    assert [c.checked for c in ready[RESTART_BOX] if c.visible] == [True], "restart offered and checked"
    assert shown_buttons(ready) == {NEXT}
    assert [c.text for c in ready[NEXT]] == ["Finish"], "Next reads as Finish"
    assert phases_run(client) == ["OnWelcomeScreen", "OnFilesDownloadingScreen", "OnUpdateFilesReadyScreen"]

    press(client, RESTART_BOX)
    press(client, NEXT)
    assert ends(process, 120)
    for name, data in FILES.items():
        assert (client.folder / name).read_bytes() == data
    assert phases_run(client)[-1] == "OnUpdateProcessComplete"
    assert not (client.folder / "SampleApp.args").exists(), "unchecked: no restart, and no launch after"


def test_updating_page_shows_no_button_and_the_checked_box_restarts(deployment, update_server, running):
    Update(update_server.root)
    client = configured(deployment, update_server)
    # The completion phase takes a moment, so that the updating page can be seen.
    client.folder.joinpath("Phases.exe").unlink()
    shutil.copy(BIN / "ArgsRecorder.exe", client.folder / "Phases.exe")
    text = (pathlib.Path(update_server.root) / "update.xml").read_text(encoding="utf-8")
    (pathlib.Path(update_server.root) / "update.xml").write_text(
        text.replace("'OnUpdateProcessComplete'", "'OnUpdateProcessComplete /sleep:4000'"), encoding="utf-8")
    process = start(client, running, "checknow")
    through_download(client)
    press(client, NEXT)
    updating = wait_for_page(
        client, 1045, "All the files of the update are now on this computer.\\r\\n\\r\\nPlease close Sample "
        "Application if it is running, then click Finish to install the update.\\r\\n\\r\\nPlease wait...\\r\\n"
        "Updating application files...")
    assert shown_buttons(updating) == set(), "no button while installing"
    assert ends(process, 120), "the wizard closes by itself"
    assert client.wait_for_arguments() == "", "the main application was restarted"


def test_a_main_application_that_cannot_start_after_the_update_ends_the_wizard_all_the_same(
        deployment, update_server, running):
    """The update replaces the main application by a file that is no program: its restart fails,
    is logged, and nothing waits for a user to read an error of the shell's."""
    Update(update_server.root, files={**FILES, "SampleApp.exe": b"no program at all\r\n" * 64})
    client = configured(deployment, update_server)
    process = start(client, running, "checknow")
    _, ready = through_download(client)
    assert [c.checked for c in ready[RESTART_BOX] if c.visible] == [True]
    press(client, NEXT)
    assert ends(process, 120), "the wizard closes by itself"
    lines = client.log_lines()
    restart = lines.index("\tRestarting the main application")
    assert [line for line in lines[restart:] if line.startswith("\tFile launch failed with error")], lines[restart:]


def test_a_service_stopped_at_files_ready_and_restarted_at_the_end_runs_its_new_version(
        deployment, update_server, running, test_service):
    """The update replaces the service's own executable, which the running service holds open:
    only stopped at the files-ready page can it be replaced."""
    name, record = test_service
    started = subprocess.run(["wine", "sc", "start", name], env=wine_environment(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert started.returncode == 0
    assert wait_for(lambda: record_lines(record) == ["start"], 30)
    new_service = (BIN / "TestService11.exe").read_bytes()
    Update(update_server.root, files={**FILES, "service/TestService.exe": new_service}, extra=(
        f'<ServiceManager><RunAt Name="OnUpdateFilesReadyScreen"><Execute Name="{name}" Action="stop"/></RunAt>'
        f'<RunAt Name="OnUpdateProcessComplete"><Execute Name="{name}" Action="restart"/></RunAt></ServiceManager>'))
    client = configured(deployment, update_server)
    process = start(client, running, "checknow")

    through_download(client)
    assert wait_for(lambda: record_lines(record) == ["start", "stop"], 30), "stopped at the files-ready page"
    press(client, RESTART_BOX)
    press(client, NEXT)
    assert ends(process, 120)

    assert wait_for(lambda: record_lines(record) == ["start", "stop", "start 1.1"], 30), record_lines(record)
    service_folder = client.folder / "service"
    assert (service_folder / "TestService.exe").read_bytes() == new_service
    state = run_test_service("state", name, cwd=service_folder)
    assert state.stdout.decode().strip() == "running"
    lines = client.log_lines()
    assert "\tService action failed!" not in lines
    assert "Update was successful!" in lines


# --- cancel, critical, test runs ---------------------------------------------------------------

def test_cancel_asks_first_and_no_keeps_the_wizard(deployment, update_server, running):
    Update(update_server.root)
    client = configured(deployment, update_server, confirmCancel=1)
    process = start(client, running, "checknow")
    wait_for_page(client, 1037, "Version 1.1 of Sample Application is ready.")
    press(client, CANCEL)
    assert wait_for(lambda: "Do you want to stop the update of Sample Application?" in
                    window_driver("texts", TITLE, 2000, cwd=client.folder).stdout.decode("utf-8"), 30)
    press(client, NO)
    assert wait_for(lambda: "Do you want" not in window_driver("texts", TITLE, 2000, cwd=client.folder)
                    .stdout.decode("utf-8"), 20)
    assert process.poll() is None, "No keeps the wizard"
    wait_for_page(client, 1037, "Version 1.1 of Sample Application is ready.")
    press(client, CANCEL)
    press(client, YES)
    assert ends(process)
    assert phases_run(client) == ["OnWelcomeScreen"]


def test_critical_update_disables_cancel_and_close(deployment, update_server, running):
    Update(update_server.root, update_type="Critical")
    client = configured(deployment, update_server, launchAfterCheck=0)
    process = start(client, running)
    checking = wait_for_page(client, 1037, "Checking for updates...", 30)
    assert [c.enabled for c in checking[CANCEL]] == [False]
    window_driver("close", TITLE, 5000, cwd=client.folder)
    seen, ready = through_download(client)
    assert shown_buttons(ready) == {NEXT}
    press(client, NEXT)
    assert ends(process, 120)
    assert "\tCritical update: disabling close buttons" in client.log_lines()


def test_test_run_shows_an_older_version_and_installs_nothing(deployment, update_server, running):
    Update(update_server.root, version="0.9")
    client = configured(deployment, update_server)
    description = pathlib.Path(update_server.root) / "update.xml"
    from testservers import windows_path
    process = start(client, running, "testMode", windows_path(description))
    seen, ready = through_download_by_hand(client)
    press(client, NEXT)
    press(client, NEXT)
    assert ends(process, 60)
    assert not any((client.folder / name).exists() for name in FILES)
    assert not [r for r in update_server.requests() if "/files/" in r], "nothing is downloaded"


def through_download_by_hand(client):
    """A Test run's download page waits for Next (and offers Cancel) instead of moving on."""
    wait_for_page(client, 1037, "Version 1.1 of Sample Application is ready.")
    press(client, NEXT)
    assert wait_for(lambda: shown_buttons(controls(client, 2000) or {}) == {NEXT, CANCEL}, 60)
    return None, None


# --- the hidden background run ------------------------------------------------------------------

def test_background_wizard_stays_in_the_tray_until_opened(deployment, update_server, running):
    Update(update_server.root)
    client = configured(deployment, update_server, confirmCancel=1)
    process = start(client, running, "background")
    assert wait_for(lambda: visibility(client) == "hidden", 60), "made, but not shown"
    post(client, WM_APP_TRAY, TRAY_ICON, WM_LBUTTONDBLCLK)
    assert wait_for(lambda: visibility(client) == "visible", 20), "a double click shows it"
    post(client, WM_SYSCOMMAND, SC_MINIMIZE, 0)
    assert wait_for(lambda: visibility(client) == "hidden", 20), "minimised into the tray"
    post(client, WM_COMMAND, ID_TRAY_OPEN, 0)
    assert wait_for(lambda: visibility(client) == "visible", 20), "Open... shows it"
    post(client, WM_COMMAND, CANCEL, 0)
    press(client, YES)
    assert ends(process)


# --- a failed installation ----------------------------------------------------------------------

def test_failed_installation_is_told_in_the_message_window(deployment, update_server, running):
    from conftest import start_windows
    Update(update_server.root)
    client = configured(deployment, update_server)
    held = client.folder / "two.dat"
    held.write_bytes(b"the old two")
    # A program keeps the old file open without sharing: it can be neither replaced nor saved.
    holder = start_windows(BIN / "FileHolder.exe", held, 120000, "none", cwd=client.folder)
    try:
        assert holder.stdout.readline().strip() == b"holding"
        process = start(client, running, "checknow")
        through_download(client)
        press(client, RESTART_BOX)
        press(client, NEXT)
        wait_for_page(client, 1044, "An error occured during the update process. Check the log file for details "
                                    "and email support for assistance.")
        press(client, FINISH)
        assert ends(process, 120)
    finally:
        holder.kill()
        holder.wait(timeout=30)
    assert held.read_bytes() == b"the old two"
    assert "OnUpdateProcessComplete" not in phases_run(client)
