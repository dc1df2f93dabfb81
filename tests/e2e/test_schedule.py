"""The scheduled background check: the schedule window of the `Scheduler` run mode driven as a
user drives it, and the task it leaves in the Task Scheduler, read back through the
scheduler's own interfaces (TaskReader)."""
import datetime
import subprocess
import tempfile

import pytest

from conftest import BIN, wait_for, wine_environment
from test_wizard import (CANCEL, FINISH, TITLE, WM_COMMAND, Update, configured, controls, ends, post, press,
                         running, start, wait_for_page)  # noqa: F401 (running is a fixture)

TASK = "Automatic Updates Checking for Sample Application"
DAILY, WEEKLY, MONTHLY, NEVER = 1027, 1028, 1029, 1032
ID_TRAY_SCHEDULE = 32776
TASK_TIME_TRIGGER_DAILY, TASK_TIME_TRIGGER_WEEKLY, TASK_TIME_TRIGGER_MONTHLYDATE = 1, 2, 3


def task_reader(*arguments):
    """TaskReader's exit code and its key=value lines as a dict (through a file, not a pipe)."""
    with tempfile.TemporaryFile() as output:
        run = subprocess.run(["wine", str(BIN / "TaskReader.exe"), *arguments], env=wine_environment(),
                             stdout=output, stderr=subprocess.DEVNULL, timeout=60)
        output.seek(0)
        lines = output.read().decode("utf-8").splitlines()
    return run.returncode, dict(line.split("=", 1) for line in lines if "=" in line)


def saved_task():
    code, values = task_reader("show", TASK)
    return values if code == 0 else None


@pytest.fixture(autouse=True)
def task_scheduler():
    """The Task Scheduler running, and no check task before or after the test."""
    assert task_reader("start-service")[0] == 0, "the Task Scheduler service did not start"
    task_reader("delete", TASK)
    yield
    task_reader("delete", TASK)


def schedule_client(deployment):
    return deployment(launchAfterCheck=0, checkBackgroundWord="background")


def enabled(found, ident):
    return [c.enabled for c in found.get(ident, []) if c.visible]


def choose(client, running, choice):
    """A `Scheduler` start in which the user picks `choice` and presses Finish."""
    process = start(client, running, "Scheduler")
    page = wait_for_page(client, DAILY, "&Daily", 30)
    assert enabled(page, FINISH) == [False], "Finish waits for a choice"
    press(client, choice)
    assert wait_for(lambda: enabled(controls(client, 2000) or {}, FINISH) == [True], 20)
    press(client, FINISH)
    assert ends(process)
    return page


def today_or_yesterday():
    """The local dates the run may have seen (it may straddle midnight)."""
    now = datetime.datetime.now()
    return {now.date(), (now - datetime.timedelta(minutes=2)).date()}


@pytest.mark.parametrize("choice, trigger_type", [
    (DAILY, TASK_TIME_TRIGGER_DAILY),
    (WEEKLY, TASK_TIME_TRIGGER_WEEKLY),
    (MONTHLY, TASK_TIME_TRIGGER_MONTHLYDATE),
])
def test_schedule_window_saves_the_check_task(deployment, running, choice, trigger_type):
    client = schedule_client(deployment)
    before = datetime.datetime.now()
    page = choose(client, running, choice)
    after = datetime.datetime.now()
    assert enabled(page, NEVER) == [False], "no task yet: never cannot be chosen"
    assert [c.text for c in page[NEVER]] == ["N&ever"]

    task = saved_task()
    assert task is not None, "the task exists"
    assert task["application"].lower() == ("z:" + str(client.client).replace("/", "\\")).lower()
    assert task["parameters"] == "background"
    assert task["directory"].lower() == ("z:" + str(client.folder).replace("/", "\\") + "\\").lower()
    assert task["comment"] == "Automatic update checks for SampleApp.exe."
    assert task["flags"] == "0x2001", "run only when logged on, interactive"
    assert task["triggers"] == "1"
    assert int(task["trigger0.type"]) == trigger_type
    begin = datetime.date(*map(int, task["trigger0.begin"].split("-")))
    assert begin in today_or_yesterday()
    # The local clock: the Task Scheduler reads the trigger's time as local time.
    hour, minute = map(int, task["trigger0.start"].split(":"))
    started = datetime.datetime.combine(begin, datetime.time(hour, minute))
    assert before.replace(second=0, microsecond=0) <= started <= after
    if trigger_type == TASK_TIME_TRIGGER_DAILY:
        assert task["trigger0.daysInterval"] == "1"
    elif trigger_type == TASK_TIME_TRIGGER_WEEKLY:
        assert (task["trigger0.weeksInterval"], task["trigger0.daysOfTheWeek"]) == ("1", "0x1"), "Sundays"
    else:
        assert task["trigger0.days"] == hex(1 << (begin.day - 1))
        assert task["trigger0.months"] == "0xfff"


def test_saving_twice_replaces_and_never_deletes(deployment, running):
    client = schedule_client(deployment)
    choose(client, running, DAILY)
    page = choose(client, running, WEEKLY)
    assert enabled(page, NEVER) == [True], "a task exists: never can be chosen"
    task = saved_task()
    assert (task["triggers"], task["trigger0.type"]) == ("1", str(TASK_TIME_TRIGGER_WEEKLY))
    choose(client, running, NEVER)
    assert saved_task() is None, "never deletes the task"


def test_schedule_asked_from_the_tray_shows_after_the_run(deployment, update_server, running):
    Update(update_server.root)
    client = configured(deployment, update_server)
    process = start(client, running, "checknow")
    wait_for_page(client, 1037, "Version 1.1 of Sample Application is ready.")
    post(client, WM_COMMAND, ID_TRAY_SCHEDULE, 0)
    press(client, CANCEL)
    # The wizard closes; the same title then belongs to the schedule window.
    wait_for_page(client, DAILY, "&Daily", 60)
    press(client, MONTHLY)
    assert wait_for(lambda: enabled(controls(client, 2000) or {}, FINISH) == [True], 20)
    press(client, FINISH)
    assert ends(process)
    task = saved_task()
    assert task is not None and task["trigger0.type"] == str(TASK_TIME_TRIGGER_MONTHLYDATE)


def test_permission_manager_uninstall_deletes_the_task(deployment, running):
    client = schedule_client(deployment)
    choose(client, running, DAILY)
    assert saved_task() is not None
    client.run("/PermissionManagerUninstall")
    assert saved_task() is None
    assert "Permission manager tasks invoked" in client.log_lines()
