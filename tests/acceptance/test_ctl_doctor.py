# SPDX-License-Identifier: Apache-2.0
"""cloudclientctl doctor: what is right between the device and the service, and what to do."""

import email.utils
import json
import os
import shutil
import time
import zlib

import pytest

from harness.daemon import KEY, UUID
from harness.process import clock
from harness.wire import answer, pin_of

ENABLED = "cloudclient is now registered for device changes"
FOLDER = "/var/lib/cloudclient/outbox"
# What the preset has but deadlines, which are short under a fast clock.
POLICY = {"Outbox": {"Folder": FOLDER}, "Alarms": {"PairAll": True}}


class Doctor:
    """What the doctor has seen, by subject."""

    def __init__(self, ctl):
        self._ctl = ctl

    def __call__(self, *subjects):
        """Verdicts, texts and what to do of the subjects, in order."""
        ended = self._ctl.run("--json", "doctor")
        checks = json.loads(ended.stdout)
        wrong = [check for check in checks if check["verdict"] == "wrong"]
        assert ended.returncode == (1 if wrong else 0)
        return [(check["verdict"], check["text"], check["toDo"]) for check in checks
                if check["subject"] in subjects]

    def one(self, subject):
        (check,) = self(subject)
        return check

    def wrong(self):
        checks = json.loads(self._ctl.run("--json", "doctor").stdout)
        return sorted({check["subject"] for check in checks if check["verdict"] == "wrong"})


@pytest.fixture
def doctor(ctl):
    return Doctor(ctl)


@pytest.fixture
def described(device, daemon):
    """A device whose files are all there."""
    device.describe({"ProductSequenceId": "1.2.3", "Label": "Unit", "Events": [],
                     "Points": [{"Id": 1201, "Name": "supply", "Value": "21"}]})
    device.page("patch/thermal.txt", '{"Temperature": {{point:1201|null}}}')
    return device


@pytest.fixture
def well(described, service, daemon):
    """A daemon that is connected with a service whose clock is this machine's."""
    service.start(faketime=clock(1))
    daemon.write("policy.json", {**POLICY, "Transport": {
        "FreshAnswers": True, "PinnedPublicKey": [pin_of(service.certificate())]}})
    daemon.configure(Url=service.url)
    daemon.start(clock(50))
    daemon.logs(ENABLED)
    service.heartbeats(daemon.token, 1)
    return daemon


def record(document, seconds):
    """A record of the outbox that was put so many seconds ago."""
    head = f"{int(time.time()) - seconds} {'0' * 32} 0 0 {len(document)}"
    return f"+ {head} {zlib.crc32(document.encode(), zlib.crc32(head.encode())):08x}\n{document}\n"


def test_doctor_finds_nothing_wrong_with_an_appliance_that_works(well, ctl, doctor):
    said = ctl.does("doctor")
    assert said.endswith("\nNothing is wrong.\n")
    verdicts = {line.split()[1]: line.split()[0] for line in said.splitlines() if line[:1].isalpha()}
    for subject in ("configuration", "rights", "policy", "device", "daemon", "queues", "sources", "connection",
                    "certificate", "service", "clock", "registration", "heartbeat", "chassis",
                    "outbox", "disk"):
        assert verdicts[subject] == "good", said


def test_doctor_of_a_machine_without_anything(doctor, ctl, root):
    shutil.rmtree(root / "etc", ignore_errors=True)
    assert doctor.wrong() == ["configuration", "daemon", "device", "rights"]
    assert doctor("configuration")[0] == (
        "wrong", "there is no /etc/cloudclient/cloud.json", "cloudclientctl setup")
    assert doctor.one("service") == ("skipped", "there is no Url", "")
    assert doctor.one("policy")[0] == "notice"
    said = ctl.run("doctor")
    assert (said.returncode, said.stdout.decode().splitlines()[-1]) == (1, "5 wrong.")


def test_doctor_says_which_values_are_missing_or_wrong(daemon, doctor):
    daemon.configure(Url="https://cloud.example.org/", UserEmail="", RegistrationKey="")
    assert doctor.one("configuration")[1] == "empty: UserEmail, RegistrationKey"
    daemon.configure(Url="https://cloud.example.org/", UserEmail="a@b", RegistrationKey="k")
    assert doctor.one("configuration")[1] == "Url has no slash at its end"
    daemon.configure(Url="https://127.0.0.1:1", Enabled=False)
    assert doctor.one("configuration") == (
        "wrong", "the appliance is disabled", "cloudclientctl enable")
    daemon.write("cloud.json", '{"Enabled": oops}')
    assert doctor.one("configuration")[1].endswith("cloud.json is not valid JSON: line 1, column 16")


def test_doctor_sees_rights_that_are_wrong(well, doctor):
    well.path("cloud.json").chmod(0o644)
    assert doctor.one("rights")[1] == "/etc/cloudclient/cloud.json can be read by others"
    well.path("cloud.json").chmod(0o600)
    assert doctor.one("rights")[0] == "good"


@pytest.mark.skipif(os.geteuid() != 0, reason="only root gives files away")
def test_doctor_sees_what_the_daemon_s_user_can_not_read(well, doctor):
    folder = well.path("device.json").parent
    os.chown(folder, 1, 1)
    for path in folder.iterdir():
        os.chown(path, 1, 1)
    assert doctor.one("rights") == ("good", "user 1 can read the files", "")
    device = well.path("device.json")
    os.chown(device, 0, 0)
    device.chmod(0o644)
    assert doctor.one("rights")[0] == "good", "of root, and to be read by all"
    device.chmod(0o600)
    assert doctor.one("rights")[1] == (
        "/etc/cloudclient/device.json can't be read by user 1, to whom its folder belongs, and so the "
        "daemon")
    os.chown(device, 0, 1)
    device.chmod(0o640)
    assert doctor.one("rights")[0] == "good", "by its group"


def test_policy_with_a_proxy_s_password_is_a_secret(well, doctor):
    well.path("policy.json").chmod(0o644)
    assert doctor.one("rights")[0] == "good"
    policy = json.loads(well.path("policy.json").read_text())
    policy["Transport"]["Proxy"] = "http://127.0.0.1:1"
    policy["Transport"]["ProxyAuth"] = "me:secret-4711"
    well.path("policy.json").write_text(json.dumps(policy))
    assert doctor.one("rights")[1] == "/etc/cloudclient/policy.json can be read by others"
    well.path("policy.json").chmod(0o600)
    assert doctor.one("rights")[0] == "good"


def test_doctor_sees_a_policy_that_is_wrong(daemon, doctor):
    daemon.write("policy.json", {"Preset": "soft"})
    assert doctor.one("policy")[0] == "wrong"
    daemon.write("policy.json", {"Transport": {"VerifyServer": True, "CaFile": "/etc/none.pem"}})
    assert doctor.one("policy")[:2] == ("wrong", "/etc/none.pem: No such file or directory")


def test_doctor_sees_what_is_wrong_with_the_device(described, daemon, doctor):
    described.describe({"ProductSequenceId": "1.2.3", "Points": [{"Id": 1, "Nam": "x"}]})
    verdict, text, to_do = doctor.one("device")
    assert (verdict, "Nam" in text) == ("wrong", True)
    assert to_do == f"cloudclientctl device check {daemon.path('device.json')}"
    described.describe({"Points": []})
    assert doctor.one("data files")[1] == (
        "the device has no ProductSequenceId: its files are not looked for")
    daemon.path("device.json").unlink()
    assert doctor.one("device")[1] == "there is no /etc/cloudclient/device.json"


def test_doctor_sees_a_file_that_is_nowhere_and_a_map_that_is_none(described, daemon, root, doctor):
    folder = root / "var/local/orv/pldserver/0/1/2"
    assert doctor.one("map")[0] == "good"
    (folder / "covpatchmap.txt").write_text("no map")
    assert doctor.one("map")[:2] == (
        "wrong", "/var/local/orv/pldserver/0/1/2/covpatchmap.txt can't be loaded")
    (folder / "covpatchmap.txt").unlink()
    assert ("wrong", "covpatchmap.txt is nowhere on the device's path",
            "put it into /var/local/orv/pldserver/0") in doctor("data files")


def test_doctor_sees_what_the_device_told_and_nobody_took(well, doctor):
    well.crash()
    folder = well.root / FOLDER[1:] / "told"
    (folder / "00000099.outbox").write_text(record("4711 0 3", 7300))
    assert doctor.one("outbox")[:2] == ("wrong", "1 to be delivered, the oldest since 2 hours")


def test_doctor_names_a_source_without_a_value(device, daemon, doctor):
    device.describe({"ProductSequenceId": "1.2.3", "Points": [
        {"Id": 7, "Name": "fan", "Source": {"Type": "file", "Path": "/sys/none"}}]})
    daemon.configure(Url="http://127.0.0.1:1", Enabled=False)
    daemon.start()
    device.connect()
    assert doctor.one("sources")[:2] == ("wrong", "point 7 has no value from /sys/none")


def test_doctor_sees_a_service_that_is_not_there(well, service, doctor):
    service.stop()
    verdict, text, _ = doctor.one("connection")
    assert (verdict, text) == (
        "wrong", f"no connection with 127.0.0.1:{service.port}: Connection refused")
    assert doctor.one("registration") == ("skipped", "the service can't be asked", "")


def test_doctor_sees_a_key_that_is_not_the_pinned_one(well, doctor):
    other = "sha256//" + 43 * "A" + "="
    well.write("policy.json", {**POLICY, "Transport": {
        "FreshAnswers": True, "PinnedPublicKey": [other]}})
    assert doctor.one("certificate")[0] == "wrong"
    assert doctor.one("service")[0] == "wrong", "asked in another way than the daemon does"


def test_doctor_says_that_nothing_is_checked(well, service, doctor):
    well.path("policy.json").unlink()
    assert doctor.one("certificate") == (
        "notice", "is not checked: anybody between can read and change everything",
        f"cloudclientctl trust {service.url}")
    assert doctor.one("service")[0] == "good"


def test_doctor_sees_a_token_that_the_service_does_not_know(well, service, doctor):
    well.stop()
    service.forgets(well.token)
    assert doctor.one("registration") == (
        "wrong", "the service does not know the appliance's token",
        "restart the daemon: it registers anew")


def test_doctor_sees_a_chassis_that_the_service_does_not_have(well, service, doctor):
    well.stop()
    (chassis,) = well.chassis
    service.send("DELETE", f"/redfish/v1/Chassis/{chassis}", well.token)
    assert doctor.one("chassis")[1] == f"the service answers 404 for chassis {chassis}"


@pytest.mark.parametrize("ahead, verdict", [(0, "good"), (-7200, "wrong"), (7200, "wrong")])
def test_doctor_compares_the_clocks(described, daemon, recorder, doctor, ahead, verdict):
    date = email.utils.formatdate(time.time() - ahead, usegmt=True)
    recorder.answers("GET /redfish/v1", answer(200, f"Date: {date}", body={"Managers": {}}))
    daemon.configure(Url=recorder.url)
    said, text, _ = doctor.one("clock")
    assert (said, "behind" in text) == (verdict, ahead < 0)


@pytest.mark.parametrize("reply, text", [
    (answer(503), "the service answers 503 for /redfish/v1"),
    (answer(200, body="no json"), 'its root document has no "Managers"'),
    (answer(200, body="x" * (1 << 20) + "y"), "its answer is longer than 1 MiB")])
def test_doctor_sees_a_service_that_is_none(described, daemon, recorder, doctor, reply, text):
    recorder.answers("GET /redfish/v1", reply)
    daemon.configure(Url=recorder.url)
    assert doctor.one("service")[:2] == ("wrong", text)


def test_doctor_asks_by_the_proxy(described, daemon, recorder, doctor):
    daemon.write("policy.json", {"Transport": {"Proxy": recorder.url}})
    daemon.configure(Url="http://cloud.example.org")
    assert doctor.one("proxy")[1] == f"requests go by {recorder.url}, which looks the service up"
    assert recorder.lines()[0] == "GET http://cloud.example.org/redfish/v1"
    assert doctor("connection") == doctor("certificate") == []


def test_doctor_says_that_nothing_is_pinned_behind_a_proxy(described, daemon, recorder, doctor):
    daemon.configure(Url="https://cloud.example.org")
    daemon.write("policy.json", {"Transport": {"Proxy": recorder.url}})
    verdict, text, _ = doctor.one("certificate")
    assert verdict == "notice" and "behind a proxy no key is pinned here" in text
    daemon.write("policy.json", {"Transport": {"Proxy": recorder.url, "VerifyServer": True}})
    assert doctor("certificate") == []


def test_doctor_sees_what_waits_too_long(well, doctor):
    well.crash()
    folder = well.root / FOLDER[1:]
    (folder / "00000099.outbox").write_text(record("{}", 5) + "damage\n" + record("{}", 7300))
    assert doctor.one("outbox")[:2] == ("wrong", "2 to be delivered, the oldest since 2 hours")
    (folder / "00000099.outbox").write_text(record("{}", 5))
    assert doctor.one("outbox")[0] == "good"
    shutil.rmtree(folder)
    folder.write_text("in the way")
    assert doctor.one("outbox")[:2] == ("wrong", f"{FOLDER}: Not a directory")


def test_bundle_holds_everything_but_secrets(well, ctl, folder):
    ctl.environment["PATH"] = str(folder)  # without a journal
    said = ctl.does("doctor", "--bundle", "case.txt")
    assert said.endswith("case.txt is written: read it before you send it\n")
    bundle = (folder / "case.txt").read_text()
    assert (folder / "case.txt").stat().st_mode & 0o777 == 0o600
    assert well.token not in bundle and KEY not in bundle
    for part in ("== doctor", f"UUID {UUID}", "XAuthToken ********", "Outbox.Folder",
                 '"ProductSequenceId"', "== the daemon's newest failures and warnings"):
        assert part in bundle, part


@pytest.mark.parametrize("content", [None, "{", '{"Url": "https://x"}'],
                         ids=["missing", "broken", "unregistered"])
def test_bundle_of_an_appliance_that_has_nothing(ctl, daemon, folder, content):
    ctl.environment["PATH"] = str(folder)
    daemon.path("cloud.json").unlink()
    if content is not None:
        daemon.path("cloud.json").write_text(content)
    daemon.write("policy.json", {"Transport": {"Proxy": "http://joe:s3cret@127.0.0.1:9"}})
    ended = ctl.run("doctor", "--bundle", "case.txt")
    assert b"case.txt is written" in ended.stdout
    assert b"s3cret" not in ended.stdout
    bundle = (folder / "case.txt").read_text()
    assert "== the daemon's newest failures and warnings" in bundle
    assert "Transport.Proxy" in bundle and "s3cret" not in bundle


def test_bundle_holds_the_journal_without_the_keys_of_anybody(well, ctl, folder):
    programs = folder / "programs"
    programs.mkdir()
    (programs / "journalctl").write_text(
        "#!/bin/sh\ncat <<'TXT'\n"
        "box cloudclient[7]: HttpsClient DeleteResource: xauthtoken:former-token\n"
        f"box cloudclient[7]: CloudClient Register: the key {KEY}\nTXT\n")
    (programs / "journalctl").chmod(0o755)
    ctl.environment["PATH"] = f"{programs}:{ctl.environment['PATH']}"
    ctl.does("doctor", "--bundle", "case.txt")
    _, journal = (folder / "case.txt").read_text().split("== the journal\n")
    assert journal.splitlines() == [
        "box cloudclient[7]: HttpsClient DeleteResource: xauthtoken:********",
        "box cloudclient[7]: CloudClient Register: the key ********"]


def test_bundle_replaces_no_file(ctl, folder):
    (folder / "case.txt").write_text("mine")
    ended = ctl.run("doctor", "--bundle", "case.txt")
    assert ended.stderr == b"cloudclientctl: case.txt: File exists\n"
    assert (ended.returncode, (folder / "case.txt").read_text()) == (1, "mine")
