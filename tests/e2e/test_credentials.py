"""The credentials dialog: a server or proxy that asks for a password, answered by a user
through the real client's dialog under Xvfb; remembered credentials in the status file."""
import base64
import os
import re
import subprocess

import pytest

from conftest import Site, wait_for, window_driver, wine_environment
from test_wizard import (FINISH, FILES, TITLE, Update, configured, controls, ends, press, running, shown_text,
                         start, through_download, visibility, wait_for_page, NEXT, WM_COMMAND,
                         ID_TRAY_OPEN)  # noqa: F401 (running is a fixture)

WEBSITE = "Website username/password"
PROXY = "Proxy username/password"
PROMPT, USER, PASSWORD, REMEMBER, OK, CANCEL = 1052, 1053, 1054, 1056, 1, 2
LOGIN = ("norvane", "s3cret")
WEBSITE_REFUSED = "\tDisplay of website authentication window will not occur. Terminating..."
NOT_REACHED = ("The update server could not be reached, so the check for updates could not be made."
               "\\r\\n\\r\\nPlease try again later.")


@pytest.fixture
def auth_server(publisher_nginx, tmp_path):
    """A site of the module's nginx that asks for LOGIN; `login` of the fixture's site."""
    def make(login=LOGIN):
        site = Site(publisher_nginx, tmp_path / "publisher", login=login)
        made.append(site)
        return site
    made = []
    yield make
    for site in made:
        site.stop()


def dialog_controls(client, title, timeout=30000):
    result = window_driver("controls", title, timeout, cwd=client.folder)
    if result.returncode != 0:
        return None
    found = {}
    for line in result.stdout.decode("utf-8").splitlines():
        cls, ident, visible, enabled, checked, size, text = line.split("|", 6)
        found[int(ident)] = text
    return found


def answer(client, title, user, password, remember=False, button=OK):
    """Types into the shown dialog as a user would and presses `button`."""
    for ident, text in ((USER, user), (PASSWORD, password)):
        assert window_driver("settext", title, ident, text, 30000, cwd=client.folder).returncode == 0
    if remember:
        press_in(client, title, REMEMBER)
    press_in(client, title, button)


def press_in(client, title, ident):
    assert window_driver("press", title, ident, 30000, cwd=client.folder).returncode == 0


def rect(client, title):
    out = window_driver("rect", title, 30000, cwd=client.folder).stdout.decode().split()
    return [int(v) for v in out]


def centre(area):
    return ((area[0] + area[2]) / 2, (area[1] + area[3]) / 2)


def log_text(client):
    return "\n".join(client.log_lines())


def status_values(client):
    text = (client.folder / "NorvaneStatus.xml").read_text(encoding="latin-1")
    return dict(re.findall(r"<(\w+)>([^<]*)</\1>", text))


# --- a website that asks ---------------------------------------------------------------------

def test_right_pair_in_the_centred_dialog_completes_the_update(deployment, auth_server, running):
    server = auth_server()
    Update(server.root)
    client = configured(deployment, server)
    process = start(client, running, "checknow")
    seen = dialog_controls(client, WEBSITE)
    assert seen is not None, "the website dialog appears"
    assert seen[PROMPT] == "Enter your website logon credentials:"
    assert (seen[USER], seen[PASSWORD], seen[REMEMBER]) == ("", "", "Remember credentials")
    dialog, wizard = centre(rect(client, WEBSITE)), centre(rect(client, TITLE))
    assert abs(dialog[0] - wizard[0]) <= 16 and abs(dialog[1] - wizard[1]) <= 16, (dialog, wizard)
    answer(client, WEBSITE, *LOGIN)
    through_download(client)
    press(client, 1014)
    press(client, NEXT)
    assert ends(process, 120)
    for name, data in FILES.items():
        assert (client.folder / name).read_bytes() == data
    log = log_text(client)
    assert "\t-- Website username:\tnorvane" in log
    assert LOGIN[1] not in log, "no password in the log"
    assert "SU" not in status_values(client), "not ticked: nothing remembered"


@pytest.mark.parametrize("case", ["cancel", "empty user name"])
def test_refused_dialog_ends_the_negotiation(deployment, auth_server, running, case):
    server = auth_server()
    Update(server.root)
    client = configured(deployment, server)
    process = start(client, running, "checknow")
    assert dialog_controls(client, WEBSITE) is not None
    if case == "cancel":
        answer(client, WEBSITE, "norvane", "typed", button=CANCEL)
    else:
        answer(client, WEBSITE, "", LOGIN[1])
    wait_for_page(client, 1044, NOT_REACHED)
    press(client, FINISH)
    assert ends(process)
    assert WEBSITE_REFUSED in client.log_lines()
    assert "typed" not in log_text(client) and LOGIN[1] not in log_text(client)


def test_remembered_pair_is_protected_and_serves_the_next_run(deployment, auth_server, running):
    login = ("norvane", "p<&ä Søren")
    server = auth_server(login)
    Update(server.root)
    client = configured(deployment, server)
    process = start(client, running, "checknow")
    assert dialog_controls(client, WEBSITE) is not None
    answer(client, WEBSITE, *login, remember=True)
    through_download(client)
    press(client, 1014)
    press(client, NEXT)
    assert ends(process, 120)

    stored = status_values(client)
    assert set(stored) >= {"SU", "SP"} and "PU" not in stored
    file_text = (client.folder / "NorvaneStatus.xml").read_bytes()
    for secret in (login[1], "norvane"):
        for form in (secret.encode("utf-16-le"), secret.encode("utf-8"), secret.encode("cp1252")):
            assert form not in file_text and base64.b64encode(form) not in file_text

    # The next run against the same server: no dialog, the remembered pair is sent.
    Update(server.root, version="1.2")
    process = start(client, running, "checknow")
    assert wait_for(lambda: shown_text(controls(client, 2000) or {}, 1037) ==
                    "Version 1.1 of Sample Application is ready." or visibility_of(client, WEBSITE) != "none", 60)
    assert visibility_of(client, WEBSITE) == "none", "no dialog"
    press(client, 2)
    assert ends(process)
    lines = client.log_lines()
    assert "\t-- Website username:\tnorvane" in lines, "the first challenge is answered with the remembered pair"
    assert "\t-- Website username:\t" not in lines and WEBSITE_REFUSED not in lines


def visibility_of(client, title):
    return window_driver("visible", title, cwd=client.folder).stdout.decode().strip()


@pytest.mark.parametrize("case", ["edited", "moved"])
def test_stored_values_that_do_not_unprotect_lead_to_the_dialog(deployment, auth_server, running, case):
    server = auth_server()
    Update(server.root)
    client = configured(deployment, server)
    process = start(client, running, "checknow")
    answer(client, WEBSITE, *LOGIN, remember=True)
    wait_for_page(client, 1037, "Version 1.1 of Sample Application is ready.")
    press(client, 2)
    assert ends(process)
    stored = status_values(client)
    status = client.folder / "NorvaneStatus.xml"
    text = status.read_text(encoding="latin-1")
    if case == "edited":
        # One character of the protected password changed, as a hand edit would.
        changed = stored["SP"][:20] + ("A" if stored["SP"][20] != "A" else "B") + stored["SP"][21:]
        text = text.replace(stored["SP"], changed)
    else:
        # The protected user name in place of the password: protected, but not as a password.
        text = text.replace(stored["SP"], stored["SU"])
    status.write_text(text, encoding="latin-1")

    process = start(client, running, "checknow")
    assert dialog_controls(client, WEBSITE) is not None, "absent: the user is asked"
    answer(client, WEBSITE, "", "", button=CANCEL)
    wait_for_page(client, 1044, NOT_REACHED)
    press(client, FINISH)
    assert ends(process)
    lines = client.log_lines()
    run = lines[max(i for i, line in enumerate(lines) if line.startswith("\tCommand line")):]
    assert "\t-- Website username:\t" in run, "the first challenge got empty credentials, not the stored ones"
    assert "\t-- Website username:\tnorvane" not in run


# --- the background check --------------------------------------------------------------------

def silent_update(root):
    Update(root, update_type="Silent")


def test_background_dialog_stays_hidden_and_gives_up_after_20_seconds(deployment, auth_server, running):
    server = auth_server()
    silent_update(server.root)
    client = configured(deployment, server, launchAfterCheck=0)
    process = start(client, running, "background")
    assert wait_for(lambda: visibility_of(client, WEBSITE) == "hidden", 30), "made, but not shown"
    assert ends(process, 60)
    lines = client.log_lines()
    assert WEBSITE_REFUSED in lines
    assert not any((client.folder / name).exists() for name in FILES)


def test_background_dialog_opened_from_the_tray_completes_the_update(deployment, auth_server, running):
    server = auth_server()
    silent_update(server.root)
    client = configured(deployment, server, launchAfterCheck=0)
    process = start(client, running, "background")
    assert wait_for(lambda: visibility_of(client, WEBSITE) == "hidden", 30)
    assert window_driver("post", WEBSITE, WM_COMMAND, ID_TRAY_OPEN, 0, 30000, cwd=client.folder).returncode == 0
    assert wait_for(lambda: visibility_of(client, WEBSITE) == "visible", 20), "Open... shows it"
    # Shown, it no longer gives up by itself.
    assert not wait_for(lambda: process.poll() is not None, 25)
    answer(client, WEBSITE, *LOGIN)
    assert ends(process, 120)
    for name, data in FILES.items():
        assert (client.folder / name).read_bytes() == data
    assert WEBSITE_REFUSED not in client.log_lines()



# --- a proxy that asks -------------------------------------------------------------------------

INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def reg(*arguments):
    return subprocess.run(["wine", "reg", *arguments], env=wine_environment(), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=60).returncode


@pytest.fixture
def asking_proxy(tmp_path):
    """tinyproxy asking for Basic credentials, set as the prefix's preconfigured proxy while the
    test runs (the prefix's own settings hold no proxy otherwise)."""
    from testservers import PROXY_PASSWORD, PROXY_USER, free_ports, start_proxy, stop_pid_file
    if not os.path.exists("/usr/bin/tinyproxy"):
        pytest.skip("tinyproxy is not installed")
    state = tmp_path / "proxy"
    state.mkdir()
    port = free_ports(1)[0]
    try:
        assert start_proxy(str(state), port)
        assert reg("add", INTERNET_SETTINGS, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f") == 0
        assert reg("add", INTERNET_SETTINGS, "/v", "ProxyServer", "/d", f"127.0.0.1:{port}", "/f") == 0
        yield (PROXY_USER, PROXY_PASSWORD), state
    finally:
        reg("delete", INTERNET_SETTINGS, "/v", "ProxyEnable", "/f")
        reg("delete", INTERNET_SETTINGS, "/v", "ProxyServer", "/f")
        stop_pid_file(str(state / "proxy.pid"), "tinyproxy")


def test_proxy_dialog_then_the_transfer_through_the_proxy(deployment, update_server, running, asking_proxy):
    login, state = asking_proxy
    Update(update_server.root)
    client = configured(deployment, update_server)
    process = start(client, running, "checknow")
    seen = dialog_controls(client, PROXY)
    assert seen is not None, "the proxy dialog appears"
    assert seen[PROMPT] == "Enter your proxy logon credentials:"
    answer(client, PROXY, *login)
    through_download(client)
    press(client, 1014)
    press(client, NEXT)
    assert ends(process, 120)
    for name, data in FILES.items():
        assert (client.folder / name).read_bytes() == data
    assert "\t-- Proxy username:\tproxyuser" in client.log_lines()
    proxied = (state / "tinyproxy.log").read_text(errors="replace")
    assert "/files/three.dat" in proxied, "the files came through the proxy"
