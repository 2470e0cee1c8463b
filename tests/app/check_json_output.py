"""velmar-cli's JSON against its schema and against the text report.

Usage: check_json_output.py VELMAR_CLI SCHEMA [SCENARIO]   (no SCENARIO: the built-in machine)

Runs scan --json, report --json and report on the machine; validates both documents against the
schema; checks that each drive's power-on hours, every erase count cell with its bad mark, and the
bad block summary rows and sums equal what the text report shows; and that save --json writes one
valid document beside the two text files of every drive folder. Exits 1 with a message on the
first difference.
"""

import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

cli, schema_path = sys.argv[1], sys.argv[2]
simulate = "--simulate=" + sys.argv[3] if len(sys.argv) > 3 else "--simulate"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(*args):
    result = subprocess.run([cli, simulate, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.returncode, result.stdout


with open(schema_path, encoding="utf-8") as f:
    validator = jsonschema.Draft202012Validator(json.load(f))


def validate(document, what):
    error = jsonschema.exceptions.best_match(validator.iter_errors(document))
    if error is not None:
        fail("%s does not follow the schema: %s at %s" % (what, error.message[:300], list(error.absolute_path)))


status, scan_out = run("scan", "--json")
scan = json.loads(scan_out)
validate(scan, "scan --json")

status_json, report_out = run("report", "--json")
report = json.loads(report_out)
validate(report, "report --json")
status_text, text = run("report")
if status_json != status_text:
    fail("report exits %d, report --json %d" % (status_text, status_json))
if [d["serial"] for d in scan["devices"]] != [d["serial"] for d in report["drives"]]:
    fail("scan --json and report --json list different drives")

# The text report: per drive the system information file's sections, then its UART log.
frame = re.compile(rb"\r\n-{90}\n(.*?)\n-{90}\n", re.S)
drives_text = []
pieces = frame.split(text)
for i in range(1, len(pieces) - 1, 2):
    title, body = pieces[i].decode("latin-1"), pieces[i + 1]
    if title == "Device Info" or not drives_text:
        drives_text.append({})
    drives_text[-1][title] = body
if len(drives_text) != len(report["drives"]):
    fail("the text report holds %d drives, the JSON %d" % (len(drives_text), len(report["drives"])))

checked = {"hours": 0, "cells": 0, "sums": 0}
for drive, sections in zip(report["drives"], drives_text):
    name = "drive %d" % drive["driveNumber"]
    json_sections = drive["sections"]
    if "error" in json_sections["deviceInfo"] and "Device Info" in sections:
        fail(name + ": Device Info in the text but an error in the JSON")

    smart = json_sections["smart"]
    grid = sections.get("SMART / Health Information")
    if ("error" in smart) != (grid is None):
        fail(name + ": the SMART section is in only one of the two reports")
    if grid is not None:
        row = re.search(rb"\n0C\tPower On Hours +\t([0-9A-F]{16})\t", grid)
        if not row:
            fail(name + ": no Power On Hours row in the text")
        if int(row.group(1), 16) != int(smart["powerOnHours"]) % 2**64:
            fail(name + ": power-on hours %s in the JSON, %d in the text" % (smart["powerOnHours"], int(row.group(1), 16)))
        checked["hours"] += 1

    erase = json_sections["eraseCounts"]
    table = sections.get("EraseCount")
    if ("error" in erase) != (table is None):
        fail(name + ": the erase counts are in only one of the two reports")
    if table is not None:
        lines = re.split(r"\r?\n", table.decode("latin-1"))
        header = lines[0].split("\t")[1:-1]
        if header != ["[%d]/[%d]" % (c["channel"], c["ce"]) for c in erase["columns"]]:
            fail(name + ": the erase count columns differ")
        rows = [line.split("\t")[1:-1] for line in lines[1 : 1 + erase["units"]]]
        marked = {tuple(cell) for cell in erase["marked"]}
        for unit, (cells, counts) in enumerate(zip(rows, erase["counts"])):
            for column, (cell, count) in enumerate(zip(cells, counts)):
                shown = "X" if count is None else ("[%d]" if (unit, column) in marked else "%d") % count
                if cell != shown:
                    fail("%s: erase count of unit %d column %d is %s in the text, %s in the JSON" % (name, unit, column, cell, shown))
                checked["cells"] += 1
        if len(rows) != erase["units"]:
            fail(name + ": the text shows %d erase count rows, the JSON %d" % (len(rows), erase["units"]))

    bad = json_sections["badBlocks"]
    summary = sections.get("Bad Block Info")
    if ("error" in bad) != (summary is None):
        fail(name + ": the bad block section is in only one of the two reports")
    if summary is not None:
        order = ["earlyPhysical", "laterPhysical", "earlySystem", "laterSystem", "eccOver", "programFail", "eraseFail", "eccFail"]
        shown = {}
        for line in re.split(r"\r?\n", summary.decode("latin-1")):
            m = re.match(r"^(\d\d)/(\d\d)  " + r"\s+(-?\d+)" * 8 + "$", line) or re.match(r"^(SUM)()   " + r"\s+(-?\d+)" * 8 + "$", line)
            if m:
                shown[(m.group(1), m.group(2))] = [int(v) for v in m.groups()[2:]]
        expected = {("%02d" % r["channel"], "%02d" % r["ce"]): [r[k] for k in order] for r in bad["rows"]}
        expected[("SUM", "")] = [bad["sum"][k] for k in order]
        if shown != expected:
            fail(name + ": the bad block summary differs: text %s, JSON %s" % (shown, expected))
        checked["sums"] += 1

# save --json: the JSON document beside the two text files of every folder.
with tempfile.TemporaryDirectory() as folder:
    subprocess.run([cli, simulate, "save", folder, "--json"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    drive_folders = sorted(os.listdir(folder))
    if not drive_folders:
        fail("save --json made no drive folder")
    for drive_folder in drive_folders:
        files = sorted(os.listdir(os.path.join(folder, drive_folder)))
        suffixes = [f[f.rfind("_"):] for f in files]
        if suffixes != ["_Report.json", "_SystemInfo.txt", "_UARTLogInfo.txt"] or len({f[: f.rfind("_")] for f in files}) != 1:
            fail("%s holds %s" % (drive_folder, files))
        with open(os.path.join(folder, drive_folder, files[0]), encoding="utf-8") as f:
            document = json.load(f)
        validate(document, drive_folder + "/" + files[0])
        if len(document["drives"]) != 1:
            fail(drive_folder + ": a drive's document holds %d drives" % len(document["drives"]))

print("%d drives: schema valid; %d power-on hours, %d erase count cells, %d bad block summaries equal the text; %d save folders"
      % (len(report["drives"]), checked["hours"], checked["cells"], checked["sums"], len(drive_folders)))
