"""velmar-cli compare --json against its schema and against compare's text.

Usage: check_compare_json.py VELMAR_CLI SCHEMA

Saves the built-in machine with --json, compares its two drives with readable reports
(--any-drive) and a drive with itself, as text and as JSON: each document must follow the schema,
say what the text says (every counter with its values and growth, every new bad unit and physical
bad block, the erase count growth, every difference, every signal), and both must end with the
same exit status, 1 exactly when something signals wear. Two drives without --any-drive, and a
folder saved without --json, are refused with exit status 2. Exits 1 with a message on the first
difference.
"""

import glob
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

cli, schema_path = sys.argv[1], sys.argv[2]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(*args):
    result = subprocess.run([cli, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


with open(schema_path, encoding="utf-8") as f:
    validator = jsonschema.Draft202012Validator(json.load(f))


def section(text, heading):
    lines = text.splitlines()
    start = lines.index(heading) + 1
    end = start
    while end < len(lines) and lines[end].startswith("  "):
        end += 1
    return [line[2:] for line in lines[start:end]]


def check(old, new, *options):
    status, text, errors = run("compare", *options, old, new)
    json_status, output, _ = run("compare", "--json", *options, old, new)
    if status not in (0, 1):
        fail(f"compare {old} {new}: exit {status}: {errors}")
    if json_status != status:
        fail(f"compare --json exits {json_status}, the text {status}")
    document = json.loads(output)
    errors = sorted(validator.iter_errors(document), key=lambda e: e.path)
    if errors:
        fail(f"the document does not follow the schema: {errors[0].message} at {list(errors[0].path)}")
    if status != (1 if document["signals"] else 0):
        fail(f"exit {status} with signals {document['signals']}")
    compared = 0
    for heading, key in (("SMART / Health Information", "smart"), ("Vendor SMART", "vendorSmart")):
        lines = section(text, heading)
        counters = document[key]
        if len(counters) != (0 if lines == ["No counter changed."] else len(lines)):
            fail(f"{heading}: {len(counters)} counters in JSON, {len(lines)} lines in the text")
        for counter, line in zip(counters, lines):
            shown = f"{counter['before']} -> {counter['after']} ({counter['delta']}"
            if not line.startswith(counter["name"]) or shown not in line:
                fail(f"{heading}: {counter} against the line {line!r}")
            if counter["perPowerOnHour"] is not None and f"{counter['perPowerOnHour']:.2f} per power-on hour" not in line:
                fail(f"{heading}: the rate of {counter} against the line {line!r}")
            compared += 1
    lines = section(text, "Bad blocks")
    units = [line for line in lines if line.startswith("New early") or line.startswith("New later")]
    blocks = [line for line in lines if line.startswith("New physical")]
    for unit, line in zip(document["newBadUnits"], units):
        if line != f"New {unit['kind']} bad unit: CH {unit['channel']} CE {unit['ce']} unit 0x{unit['unit']:04X} (error type {unit['errorType']})":
            fail(f"bad blocks: {unit} against the line {line!r}")
    if len(units) != len(document["newBadUnits"]) or len(blocks) != len(document["newPhysicalBadBlocks"]):
        fail("bad blocks: the text and the document list different numbers")
    erase = document["eraseCounts"]
    if erase is not None:
        line = section(text, "Erase counts")[0]
        expected = (f"{erase['unitsCompared']} block units compared: growth min {erase['growthMin']:+d}, "
                    f"average {erase['growthAverage']:+.2f}, max {erase['growthMax']:+d}")
        if line != expected:
            fail(f"erase counts: {line!r}, expected {expected!r}")
        compared += 1
    lines = section(text, "Firmware and settings")
    if len(document["differences"]) != (0 if lines == ["Nothing differs."] else len(lines)):
        fail("firmware and settings: the text and the document list different numbers")
    for difference, line in zip(document["differences"], lines):
        if not line.startswith(difference["what"] + ": "):
            fail(f"differences: {difference} against the line {line!r}")
    if [line[len("Wear or damage: "):] for line in section(text, "Verdict") if line.startswith("Wear")] != document["signals"]:
        fail("the verdict differs")
    return document, compared


with tempfile.TemporaryDirectory() as folder:
    code, _, _ = run("--simulate", "save", "--json", folder)
    drives = sorted(d for d in glob.glob(os.path.join(folder, "*")) if glob.glob(os.path.join(d, "*_Report.json"))
                    and json.load(open(glob.glob(os.path.join(d, "*_Report.json"))[0]))["drives"][0]["sections"]["smart"].get("powerOnHours"))
    if len(drives) < 2:
        fail(f"the built-in machine saved {len(drives)} drives with readable reports")
    document, compared = check(drives[0], drives[1], "--any-drive")
    if compared == 0 or not document["newBadUnits"] or not document["differences"]:
        fail("the two drives' comparison compared nothing of substance")
    document, _ = check(drives[0], drives[0])
    if document["signals"] or document["smart"] or document["differences"]:
        fail("a save compared with itself shows changes")
    status, out, errors = run("compare", drives[0], drives[1])
    if status != 2 or out or "--any-drive" not in errors:
        fail(f"two drives without --any-drive: exit {status}, {errors!r}")
    plain = os.path.join(folder, "plain")
    os.mkdir(plain)
    run("--simulate", "save", plain)
    first = sorted(glob.glob(os.path.join(plain, "*")))[0]
    status, out, errors = run("compare", drives[0], first)
    if status != 2 or out or "save --json" not in errors:
        fail(f"a folder saved without --json: exit {status}, {errors!r}")
print(f"compare: {compared} sections and counters agree")
