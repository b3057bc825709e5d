#!/usr/bin/python3
"""One benchmark of scripts/bench, inside a fresh simulated server. Prints each figure beside its target.

Times are medians, and what is compared takes turns, so that both sides meet the same load. Memory and
counts are the worst that any run showed. No sleep is skipped, except between the service's runs.
"""

import json
import os
import subprocess
import sys
import time
from statistics import median, mode

YARDSTICKS = "/sim/build/bench"
QUEUE = "/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=."
ROOT = "/redfish/v1/Systems/1/zqvqarn/"
SESSIONS = "/redfish/v1/SessionService/Sessions/"

KIB_PER_MIB = 1024
CHUNKS_PER_MIB = 512

# GNU time reports the peak of the largest process: Qarn, or a command that it has run.
PEAK_FILE = "/tmp/peak"
WITH_PEAK = ["/usr/bin/time", "--format=%M", "--output=" + PEAK_FILE]


def run(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout


def seconds(*command):
    start = time.perf_counter()
    run(*command)
    return time.perf_counter() - start


def last_peak():
    with open(PEAK_FILE) as file:
        return int(file.read()) / KIB_PER_MIB


def resource(uri):
    return json.loads(run("simctl", "get", uri))


def take_requests():
    requests = run("simctl", "requests").splitlines()
    run("simctl", "requests", "clear")
    return requests


def report(what, figure, target, unit="", detail=""):
    shown = f"{figure:.2f}" if isinstance(figure, float) else figure
    verdict = "met" if figure <= target else "MISSED"
    print(f"  {what:<24}{shown:>7} {unit:<6} at most {target:>3} {unit:<6} {verdict:<7}{detail}".rstrip())


def log_in():
    """Secures the channel, stores the credentials, and has Qarn register as a provider."""
    run("simctl", "login", "admin:secret")
    run("simctl", "security-state", "4")
    run("qarn", "-set", "wexousername=admin", "wexopassword=secret")


def remove_installed_items(count):
    items = resource(QUEUE)["Members"]
    if [(item["State"], item.get("Result")) for item in items] != [("Complete", {"MessageId": "Success"})] * count:
        sys.exit("bench: not every item was installed")
    for item in items:
        run("simctl", "delete", item["@odata.id"])
        run("simctl", "delete", item["Component"])


def version(runs=41):
    print("qarn -version")
    pairs = [(seconds("qarn", "-version"), seconds(f"{YARDSTICKS}/bareqt")) for _ in range(runs)]
    own, bare = map(median, zip(*pairs))
    report("time", own / bare, 3, "times", f"{own * 1000:.1f} ms against a bare Qt program's {bare * 1000:.1f} ms")


def status(runs=7):
    print("qarn -status, logged in, with three items in the queue")
    log_in()
    run("mkcomponent", "bundle", "driver.zip")
    for _ in range(3):
        run("simctl", "queue", "driver.zip")
    take_requests()

    samples = [(seconds(*WITH_PEAK, "qarn", "-status"), len(take_requests()), last_peak()) for _ in range(runs)]
    times, requests, peaks = zip(*samples)
    report("time", median(times), 1, "s")
    report("Redfish requests", max(requests), 25)
    report("memory", max(peaks), 25, "MiB")


def deploy_and_time_download():
    """The download lasts from Qarn's first message about it to its second."""
    with subprocess.Popen([*WITH_PEAK, "qarn", "-deploy"], stdout=subprocess.PIPE, text=True) as qarn:
        start, end = [time.perf_counter() for line in qarn.stdout if line.startswith("Downloading")]
    return end - start


def download(runs=5, size=256):
    print(f"A component of {size} MiB, from the repository to installed, on a secured channel")
    log_in()
    run("mkcomponent", "bundle", "large.zip", "--size", str(size))

    samples = []
    for _ in range(runs):
        run("simctl", "queue", "large.zip")
        own = deploy_and_time_download()
        samples.append((own, seconds(f"{YARDSTICKS}/roundtrips", str(size * CHUNKS_PER_MIB)), last_peak()))
        remove_installed_items(1)
    owns, bares, peaks = zip(*samples)
    own, bare = median(owns), median(bares)
    report("memory", max(peaks), 40, "MiB")
    report("download", own / bare, 2.5, "times", f"{own:.2f} s against {bare:.2f} s of bare round trips")


def work_off_queue(count):
    for _ in range(count):
        run("simctl", "queue", "rom.zip")
    take_requests()
    sample = seconds("qarn", "-deploy"), len(take_requests())
    remove_installed_items(count)
    return sample


def queue(runs=3):
    print("A queue of 200 firmware packages against one of 100")
    log_in()
    run("mkcomponent", "firmware", "rom.zip")

    samples = [work_off_queue(100) + work_off_queue(200) for _ in range(runs)]
    short_time, short_requests, long_time, long_requests = map(median, zip(*samples))
    report("time", long_time / short_time, 2.2, "times", f"{long_time:.1f} s against {short_time:.1f} s")
    report("Redfish requests", long_requests / short_requests, 2.2, "times",
           f"{long_requests} against {short_requests}")


def footprint(pid):
    with open(f"/proc/{pid}/status") as file:
        memory = next(int(line.split()[1]) for line in file if line.startswith("VmRSS:")) / KIB_PER_MIB
    return memory, len(os.listdir(f"/proc/{pid}/fd")), resource(SESSIONS)["Members@odata.count"]


def footprint_after(service, automatic_runs, looks=40):
    """Each automatic run reads the queue once."""
    while run("simctl", "requests").count(f"GET {QUEUE} 200") < automatic_runs:
        if service.poll() is not None:
            sys.exit("bench: the service has ended")
        time.sleep(0.2)
    # A run opens its channel and closes it again, so one look may fall inside a run and another between two.
    # What the service holds most of the time counts; a leak raises that, a look in a gap does not.
    samples = []
    for _ in range(looks):
        samples.append(footprint(service.pid))
        time.sleep(0.02)
    memory, descriptors, sessions = zip(*samples)
    return max(memory), mode(descriptors), mode(sessions)


def service():
    print("The service after 1,000 automatic runs against after 50, each a walk to an item that is not yet due")
    log_in()
    run("simctl", "patch", ROOT, '{"Mode": "autodeploy", "PollingIntervalInMinutes": 2}')
    run("mkcomponent", "firmware", "rom.zip")
    run("simctl", "queue", "rom.zip")
    run("simctl", "queue", "rom.zip", '{"StartAfter": "2999-01-01T00:00:00Z"}')
    take_requests()

    del os.environ["SIM_REAL_TIME"]
    process = subprocess.Popen(["qarn", "/svc"])
    early, late = footprint_after(process, 50), footprint_after(process, 1000)
    process.kill()
    report("more memory", late[0] - early[0], 1, "MiB")
    report("more descriptors", late[1] - early[1], 0, detail=f"{late[1]} against {early[1]}")
    report("more sessions", late[2] - early[2], 0, detail=f"{late[2]} against {early[2]}")
    report("memory in all", late[0], 25, "MiB")


BENCHMARKS = {benchmark.__name__: benchmark for benchmark in (version, status, download, queue, service)}

if len(sys.argv) != 2 or sys.argv[1] not in BENCHMARKS:
    sys.exit(f"usage: scripts/bench [{' | '.join(BENCHMARKS)}]...")
sys.stdout.reconfigure(line_buffering=True)
BENCHMARKS[sys.argv[1]]()
