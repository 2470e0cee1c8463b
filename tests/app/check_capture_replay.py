"""A capture replayed gives the files a direct save gives.

Usage: check_capture_replay.py VELMAR_CLI [SCENARIO]   (no SCENARIO: the built-in machine)

Saves the machine directly (save --json --pictures), captures it (capture FILE), and saves the
capture's machine (--replay=FILE save --json --pictures, traced). The exit statuses, the folder
lines, the messages on standard error, the scan's list and every file (its name and bytes) must be
the same, except the date and time in file names and the JSON's start time; and the replay's
trace must name no call the capture did not hold. Exits 1 with a message on the first difference.
"""

import os
import re
import subprocess
import sys
import tempfile

cli = sys.argv[1]
simulate = "--simulate=" + sys.argv[2] if len(sys.argv) > 2 else "--simulate"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(*args):
    result = subprocess.run([cli, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return result.returncode, result.stdout, result.stderr


DATED = re.compile(rb"[0-9][0-9._]*_(SystemInfo\.txt|UARTLogInfo\.txt|Report\.json)$")
STARTED = re.compile(rb'"startedAt":"[^"]*"')


def files(folder):
    """Every file under folder: its name with the date masked, and its bytes."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            key = DATED.sub(rb"DATE_\1", os.fsencode(os.path.relpath(path, folder)))
            with open(path, "rb") as f:
                data = f.read()
            found[key] = STARTED.sub(b'"startedAt":"X"', data) if key.endswith(b".json") else data
    return found


def saved(folder, status, out, err):
    return status, out.replace(os.fsencode(folder), b"DIR"), err.replace(os.fsencode(folder), b"DIR"), files(folder)


with tempfile.TemporaryDirectory() as work:
    direct, replayed, capture = (os.path.join(work, name) for name in ("direct", "replayed", "machine.capture"))
    os.mkdir(direct)
    os.mkdir(replayed)
    trace = os.path.join(work, "replay.trace")
    expected = saved(direct, *run(simulate, "save", "--json", "--pictures", direct))
    status, out, err = run(simulate, "capture", capture)
    if status != expected[0] or out != os.fsencode(capture) + b"\n":
        fail("capture exited %d (save: %d) and printed %r" % (status, expected[0], out))
    got = saved(replayed, *run("--replay=" + capture, "--trace", trace, "save", "--json", "--pictures", replayed))
    for what, a, b in zip(("exit status", "folder lines", "messages"), expected[:3], got[:3]):
        if a != b:
            fail("%s differ: direct %r, replayed %r" % (what, a, b))
    if not expected[3]:
        fail("the direct save wrote no file")
    if sorted(expected[3]) != sorted(got[3]):
        fail("files differ: direct %s, replayed %s" % (sorted(expected[3]), sorted(got[3])))
    for name, data in expected[3].items():
        if got[3][name] != data:
            fail("%s differs" % name.decode(errors="replace"))
    with open(trace, "rb") as f:
        for line in f:
            if line.startswith(b"Replay:"):
                fail("the replay asked what the capture does not hold: %r" % line)
    if run(simulate, "scan")[:2] != run("--replay=" + capture, "scan")[:2]:
        fail("the scan lists differ")
    print("same: %d files, exit %d" % (len(expected[3]), expected[0]))
