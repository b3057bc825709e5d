#!/usr/bin/python3
"""The stand-in for the update manager. generate.py fills in the values between at signs and signs it.

It runs from the staging directory, where only this one file of it is copied, so it imports none of its
neighbours. sim/README.md says how a test steers it.
"""

import base64
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from fnmatch import fnmatchcase
from pathlib import Path
from xml.etree import ElementTree

VERSION = "@VERSION@"
PREFIX = "@PREFIX@".upper()
WEB_DOMAIN = "@WEB_DOMAIN@"
PUBLIC_KEY = """@PUBLIC_KEY@"""

DEBRANDED = PREFIX == "BRELO"
LOG_FOLDER = Path("/var/log/brelo/localhost" if DEBRANDED else "/var/zqv/log/localhost")
CACHE_FILE = Path("/tmp/ZQVBRELO/localhost/node.pdb-wal")
STEERING = Path("/sim/run/update-manager")
INSTALLED = Path("/sim/run/update-manager.installed")
RUNS = Path("/var/log/update-manager.log")
BOOT_TIME = Path("/sim/run/boot-time")

SUCCESS, REBOOT_REQUIRED, UP_TO_DATE = 0, 1, 3
GENERAL_FAILURE, BAD_PARAMETER, COMPONENT_FAILED = -1, -2, -3
RESULT_TEXTS = {SUCCESS: "Success", REBOOT_REQUIRED: "SuccessRebootRequired", COMPONENT_FAILED: "Failed"}
OPTIONS = {"-overridedb", "-ignore_warnings", "-tpmbypass", "-ignore_tpm"}
FACTORY_FIRMWARE = "1.00"
AES_BLOCK = 16


class BadParameter(Exception):
    pass


def steering(subject):
    """The words after the subject, for each line of the steering file whose first word matches it."""
    lines = [line.split() for line in STEERING.read_text().splitlines()] if STEERING.exists() else []
    return {words[1]: words[2:] for words in lines if len(words) > 1 and fnmatchcase(subject, words[0])}


def read_input(path):
    """The plain text: the first block tells how many bytes of padding follow it."""
    key = sys.stdin.readline()
    if not re.fullmatch(r"[0-9a-f]{32}\n", key) or not path.is_file():
        raise BadParameter("no key or no input file")
    plain = subprocess.run(["openssl", "enc", "-d", "-aes-128-cbc", "-nopad", "-K", key.strip(),
                            "-iv", "00" * AES_BLOCK],
                           input=bytes.fromhex(path.read_text()), capture_output=True).stdout
    if not plain or not plain.startswith(plain[:1] * AES_BLOCK) or not plain.endswith(plain[:1] * plain[0]):
        raise BadParameter("the key does not fit the input file")
    return plain[AES_BLOCK:len(plain) - plain[0]].decode("latin-1")


def version_key(version):
    return [int(number) for number in re.findall(r"\d+", version)]


class Package:
    """What a package says of itself: an RPM in its header, any other file in lines of "key: value"."""

    def __init__(self, path):
        self.path = path
        self.steering = steering(path.name)
        facts = dict(re.findall(r"^(\w+): (.*)$", self.describe(), re.MULTILINE))
        self.name = facts.get("name", path.stem)
        self.version = facts.get("version", "2.0")
        self.kind = facts.get("type", "Software")
        self.reboot = "reboot" in self.steering or (
            facts.get("reboot") == "yes" and "no-reboot" not in self.steering)
        self.reported_name = " ".join(self.steering.get("reported-as", [path.name]))
        self.obstacle = self.find_obstacle()

    def describe(self):
        # Through standard input, because rpm would run what a hostile file name holds.
        with self.path.open("rb") as file:
            query = subprocess.run(["rpm", "-qp", "--nosignature", "--nodigest", "--queryformat",
                                    "name: %{SUMMARY}\nversion: %{VERSION}\n%{DESCRIPTION}\n", "-"],
                                   stdin=file, capture_output=True)
        return (query.stdout if query.returncode == 0 else self.path.read_bytes()).decode("latin-1")

    def find_obstacle(self):
        if DEBRANDED and not self.matches_signature_file():
            return f"Signature validation failed on this component.Please download it from {WEB_DOMAIN} again"
        return "A required component is not installed" if "blocked" in self.steering else None

    def matches_signature_file(self):
        """A package that has none is let through, so that a test can add one of its own."""
        compsig = self.path.with_suffix(".compsig")
        if not compsig.exists():
            return True
        fields = re.fullmatch(rb"Signature: (\S+)\n[^\n]*\n(.*)", compsig.read_bytes(), re.DOTALL)
        if not fields:
            return False
        with tempfile.TemporaryDirectory() as folder:
            Path(folder, "key").write_text(PUBLIC_KEY)
            Path(folder, "signature").write_bytes(base64.b64decode(fields[1]))
            return subprocess.run(["openssl", "dgst", "-sha512", "-verify", "key", "-signature", "signature"],
                                  cwd=folder, input=fields[2] + self.path.read_bytes(),
                                  capture_output=True).returncode == 0


class Host:
    """What is installed. A version that needs a reboot takes effect when the boot time has moved on."""

    def __init__(self):
        self.installed = json.loads(INSTALLED.read_text()) if INSTALLED.exists() else {}
        self.boot_time = BOOT_TIME.read_text().strip()

    def version_of(self, package):
        if "current" in package.steering:
            return package.version
        record = self.installed.get(package.name)
        if not record:
            return FACTORY_FIRMWARE if package.kind == "Firmware" else ""
        waiting = record["awaits_end_of_boot"] == self.boot_time or "stuck" in package.steering
        return record["previous"] if waiting else record["version"]

    def install(self, package):
        if "fails" in package.steering:
            return COMPONENT_FAILED
        self.installed[package.name] = {"version": package.version, "previous": self.version_of(package),
                                        "awaits_end_of_boot": self.boot_time if package.reboot else None}
        INSTALLED.write_text(json.dumps(self.installed, indent=2))
        return REBOOT_REQUIRED if package.reboot else SUCCESS


def add(parent, tag, **children):
    element = ElementTree.SubElement(parent, tag)
    for name, value in children.items():
        ElementTree.SubElement(element, name).text = json.dumps(value) if isinstance(value, int) else value
    return element


class Run:
    def __init__(self, directives):
        self.directives = directives
        self.host = Host()
        source = Path(directives.get("SOURCEPATH", ""))
        if not source.is_absolute() or not source.is_dir():
            raise BadParameter("SOURCEPATH is not a folder")
        self.packages = [Package(path) for path in sorted(source.iterdir()) if path.suffix in (".rpm", ".vqexe")]
        wanted = [package for package in self.packages if self.wants(package)]
        self.selected = [package for package in wanted if not package.obstacle]
        self.omitted = [package for package in wanted if package.obstacle]

    def says(self, directive):
        return self.directives.get(directive) == "YES"

    def wants(self, package):
        if self.says("SOFTWAREONLY" if package.kind == "Firmware" else "ROMONLY"):
            return False
        offered, installed = version_key(package.version), version_key(self.host.version_of(package))
        return offered > installed or self.says("FORCEALL") or self.says(
            "REWRITE" if offered == installed else "DOWNGRADE")

    def inventory(self):
        """The exit code, and the report with its path."""
        report = ElementTree.Element("report")
        inventory = add(report, "inventoryreport")
        for package in self.packages:
            add(inventory, "component", filename=package.path.name, typeofcomponent=package.kind)

        system = add(add(report, "updatetobeappliedreport"), "system",
                     has_failed_dependencies=bool(self.omitted), has_omitted_components=bool(self.omitted))
        needs_install = add(system, "needs_install")
        for package in self.selected:
            add(needs_install, "component", filename=package.reported_name, name=package.name,
                version=package.version, installedversion=self.host.version_of(package),
                reboot_required="Yes" if package.reboot else "No")

        failures = add(add(report, "faileddependencyreport"), "system")
        for package in self.omitted:
            component = add(failures, "component", filename=package.path.name, name=package.name,
                            version=package.version)
            add(component, "failed_dependencies_list", failed_dependency=package.obstacle)

        name = f"{PREFIX}_Combined_Report_{time.strftime('%Y%m%d-%H%M%S')}_{os.getpid()}.xml"
        path = Path(self.directives.get("REPORTDIR", LOG_FOLDER), name)
        return SUCCESS if self.selected else UP_TO_DATE, report, path

    def deploy(self):
        """The exit code, and the report with its path."""
        results = ElementTree.Element("ComponentResults")
        codes = set()
        for package in self.selected:
            previous = self.host.version_of(package)
            code = self.host.install(package)
            codes.add(code)
            add(results, "Component", ComponentName=package.path.name, ComponentDescription=package.name,
                InstalledVersion=previous if code == COMPONENT_FAILED else package.version,
                PreviousVersion=previous, ResultCode=code, ComponentReturnCode=RESULT_TEXTS[code])

        code = next((code for code in (COMPONENT_FAILED, REBOOT_REQUIRED, SUCCESS) if code in codes), UP_TO_DATE)
        report = add(ElementTree.Element("document"), "InstallDetails",
                     IsInstallerSuccess=code != COMPONENT_FAILED, HasOmittedComponents=bool(self.omitted),
                     HasFailedDependencies=bool(self.omitted), NodeReturnCode=code,
                     ComponentCount=len(self.selected))
        report.append(results)
        return code, report, LOG_FOLDER / f"{PREFIX}_InstallDetails.xml"


def append_line(path, line):
    path.parent.mkdir(parents=True, exist_ok=True)
    with path.open("a") as file:
        print(line, file=file)


def leave_traces(operation, arguments, text):
    append_line(CACHE_FILE, operation)
    append_line(LOG_FOLDER / "brelo.log", f"{operation} started")
    append_line(RUNS, json.dumps({"operation": operation, "arguments": arguments, "input": text,
                                  "root": os.environ.get(f"{PREFIX}_ROOT", "")}))


def misbehave(operation):
    while "hold" in steering(operation):
        time.sleep(0.02)
    orders = steering(operation)
    if "crash" in orders:
        number = int(orders["crash"][0]) if orders["crash"] else signal.SIGKILL
        if number != signal.SIGKILL:
            signal.signal(number, signal.SIG_DFL)
        os.kill(os.getpid(), number)
    if "exit" in orders:
        sys.exit(int(orders["exit"][0]))


def main(arguments):
    if arguments == ["-v"]:
        # A run that lasts, for a process of the update manager that Qarn did not start.
        misbehave("version")
        # Lines such as "* current" match this subject too.
        print("Brelo", next((word for word in steering("version") if re.search(r"\d", word)), VERSION))
        return SUCCESS
    if arguments[-2:-1] != ["-inputfileenc"] or not OPTIONS.issuperset(arguments[:-2]):
        raise BadParameter(f"unknown arguments: {' '.join(arguments)}")

    text = read_input(Path(arguments[-1]))
    directives = dict(line.split("=", 1) for line in text.split("\n") if "=" in line)
    dry_run = directives.get("DRYRUN") == "YES"
    operation = "deploy" if not dry_run else "stage" if "-overridedb" in arguments else "verify"
    leave_traces(operation, arguments, text)
    misbehave(operation)

    run = Run(directives)
    code, report, path = run.inventory() if dry_run else run.deploy()
    if "no-report" not in steering(operation):
        ElementTree.indent(report)
        ElementTree.ElementTree(report).write(path, encoding="UTF-8", xml_declaration=True)
    print(f"{operation}: {len(run.selected)} selected, {len(run.omitted)} omitted")
    return code


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except BadParameter as error:
        print(error, file=sys.stderr)
        sys.exit(BAD_PARAMETER)
    except Exception:  # Python's own status for this, 1, would read as "reboot required".
        traceback.print_exc()
        sys.exit(GENERAL_FAILURE)
