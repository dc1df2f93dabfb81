"""What the end-to-end tests share: the Wine environment, configured clients in their own
folders, and reading the logs they leave."""
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

import sys
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "servers"))
from publisherserver import PublisherServer  # noqa: E402
from testservers import windows_path  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
BIN = pathlib.Path(os.environ.get("NORVANE_BIN", ROOT / "build" / "out" / "bin"))
CLIENT_VERSION = "1.0.0.1"


def wine_environment(**extra):
    env = dict(os.environ)
    env.update(
        WINEPREFIX=os.environ.get("NORVANE_WINEPREFIX", str(ROOT / "build" / "wineprefix")),
        WINEARCH="win32",
        WINEDEBUG="-all",
        WINEDLLOVERRIDES="mscoree,mshtml=",
    )
    env.update({k: str(v) for k, v in extra.items()})
    return env


def run_windows(program, *arguments, cwd, timeout=120, env=None):
    return subprocess.run(["wine", str(program), *[str(a) for a in arguments]], cwd=cwd,
                          env=env or wine_environment(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


def start_windows(program, *arguments, cwd, env=None):
    return subprocess.Popen(["wine", str(program), *[str(a) for a in arguments]], cwd=cwd,
                            env=env or wine_environment(), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)


# The temporary folder of the clients the running test starts (see client_temp).
_client_temp = None


@pytest.fixture(autouse=True)
def client_temp(tmp_path_factory):
    """Every test gives the clients it starts a temporary folder of its own, and with it a
    download folder (NorvaneFiles in it) that no other test touches."""
    global _client_temp
    _client_temp = tmp_path_factory.mktemp("client-temp")
    yield _client_temp
    _client_temp = None


def client_temp_folder():
    """The temporary folder of the running test's clients."""
    return _client_temp


def in_client_temp(program, arguments):
    """The program and arguments that run `program` with the test's temporary folder: Wine
    takes TEMP and TMP from the prefix's registry, so a small launcher sets them."""
    if _client_temp is None:
        return program, list(arguments)
    return BIN / "TempFolderRun.exe", [windows_path(_client_temp), windows_path(program), *arguments]


def wait_for(predicate, timeout):
    """Whether the predicate came true within the timeout, asked every 0.2 s."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def config_text(fields):
    """The norvanetool configuration for a dict of fields; 'primary'/'backup' hold dicts."""
    lines = [f"{k} = {v}" for k, v in fields.items() if not isinstance(v, dict)]
    for section in ("primary", "backup"):
        if section in fields:
            lines.append(f"[{section}]")
            lines += [f"{k} = {v}" for k, v in fields[section].items()]
    return "\n".join(lines) + "\n"


class Deployment:
    """A folder holding a configured client and the sample main application beside it."""

    def __init__(self, folder, fields, client_name="norvaneclient.exe"):
        self.folder = folder
        self.client = folder / client_name
        shutil.copy(BIN / "SampleApp.exe", folder / "SampleApp.exe")
        (folder / "client.cfg").write_text(config_text(fields), encoding="utf-8")
        made = run_windows(BIN / "norvanetool.exe", "make-client", "client.cfg",
                           BIN / "norvaneclient.exe", client_name, cwd=folder)
        assert made.returncode == 0, made.stderr.decode()
        self.log_path = folder / fields.get("logFileName", "NorvaneLog.txt")

    def run(self, *arguments, timeout=120, **env):
        program, arguments = in_client_temp(self.client, arguments)
        return run_windows(program, *arguments, cwd=self.folder, timeout=timeout, env=wine_environment(**env))

    def start(self, *arguments, **env):
        program, arguments = in_client_temp(self.client, arguments)
        return start_windows(program, *arguments, cwd=self.folder, env=wine_environment(**env))

    def kill(self):
        """Ends the client's own Windows process at once, as a power cut would (a launcher
        may stand between it and the test); returns the Linux process ids that were killed."""
        program = windows_path(self.client).lower()
        killed = []
        for entry in pathlib.Path("/proc").iterdir():
            try:
                first = (entry / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
            except (OSError, ValueError):
                continue
            if entry.name.isdigit() and first.replace("/", "\\").lower() == program:
                os.kill(int(entry.name), signal.SIGKILL)
                killed.append(int(entry.name))
        return killed

    def log_lines(self):
        data = self.log_path.read_bytes()
        assert data[:2] == b"\xff\xfe", "the log starts with the UTF-16LE byte-order mark"
        text = data[2:].decode("utf-16-le")
        assert text.endswith("\r\n")
        return text[:-2].split("\r\n")

    def wait_for_arguments(self, timeout=15):
        """What the sample main application received, once it has written it."""
        path = self.folder / "SampleApp.args"
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if path.exists():
                return path.read_text(encoding="utf-8")
            time.sleep(0.1)
        return None


BASE_FIELDS = {
    "mainApplication": "SampleApp.exe",
    "applicationName": "Sample Application",
    "companyName": "Norvane Samples",
    "checkNowWord": "checknow",
    "checkBackgroundWord": "background",
    "loggingEnabled": 1,
    "checkFrequency": 1,
}


@pytest.fixture
def deployment(tmp_path):
    def make(client_name="norvaneclient.exe", **fields):
        return Deployment(tmp_path, {**BASE_FIELDS, **fields}, client_name)
    return make


def window_driver(*arguments, cwd):
    """WindowDriver's exit code and output. The output goes through a file: a pipe can be handed
    on to the prefix's service processes and keep the call waiting for a minute."""
    with tempfile.TemporaryFile() as output:
        run = subprocess.run(["wine", str(BIN / "WindowDriver.exe"), *[str(a) for a in arguments]], cwd=cwd,
                             env=wine_environment(), stdout=output, stderr=subprocess.DEVNULL, timeout=90)
        output.seek(0)
        return subprocess.CompletedProcess(run.args, run.returncode, output.read(), b"")


def run_closing_windows(client, *arguments, title="Sample Application Update"):
    """Runs the client as a user who closes each window it shows (the wizard, the schedule
    window) at once; the finished run."""
    process = client.start(*arguments)
    try:
        while process.poll() is None:
            window_driver("close", title, 1000, cwd=client.folder)
        return process.wait(timeout=120)
    finally:
        if process.poll() is None:
            client.kill()
            process.kill()


class Site:
    """One test's update server: its own folder, served by the module's nginx on a port of its
    own. `root` and `port` are where to publish and what to configure; `requests()` lists only
    what this site was asked for."""

    def __init__(self, nginx, root, certificate=None, login=None):
        self.root = str(root)
        self._nginx = nginx
        self.port = nginx.add_site(root, certificate, login)

    def requests(self):
        return self._nginx.requests(self.port)

    def stop(self):
        self._nginx.remove_site(self.port)


@pytest.fixture(scope="module")
def publisher_nginx(tmp_path_factory):
    """One nginx for the whole test module (stopping one takes seconds); stopped by its pid."""
    state = tmp_path_factory.mktemp("publisher-nginx")
    server = PublisherServer(state, state / "default")
    server.start()
    yield server
    server.stop()


@pytest.fixture
def update_server(publisher_nginx, tmp_path):
    """tmp_path/publisher served on a free loopback port of the module's nginx."""
    site = Site(publisher_nginx, tmp_path / "publisher")
    yield site
    site.stop()


# --- the tests' own service ---------------------------------------------------------------------

def run_test_service(command, *arguments, cwd):
    return run_windows(cwd / "TestService.exe", command, *arguments, cwd=cwd, timeout=60)


def record_lines(record):
    """The lines the test service appended to its record as it started, stopped, paused."""
    return record.read_text(encoding="ascii").splitlines() if record.exists() else []


@pytest.fixture
def test_service(tmp_path):
    """The tests' own service, registered from tmp_path/service and removed afterwards,
    whatever the outcome: left registered, it would start again with every wineserver.
    Its name and the path of its record."""
    folder = tmp_path / "service"
    folder.mkdir()
    shutil.copy(BIN / "TestService.exe", folder / "TestService.exe")
    name = f"NorvaneE2EService{os.getpid()}"
    record = folder / "service.record"
    run_test_service("remove", name, cwd=folder)
    assert run_test_service("install", name, windows_path(record), cwd=folder).returncode == 0
    try:
        yield name, record
    finally:
        assert run_test_service("remove", name, cwd=folder).returncode == 0
