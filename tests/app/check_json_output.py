"""velmar-cli's JSON against its schema and against the text report.

Usage: check_json_output.py VELMAR_CLI SCHEMA [SCENARIO]   (no SCENARIO: the built-in machine)

Runs scan --json, report --json and report on the machine; validates both documents against the
schema; checks that values of every section the text report holds equal what the text shows (the
Identify fields, the settings and capacity, the flash geometry, the SMART values, every vendor
SMART row, every erase count cell with its bad mark, the firmware parameters, the bad block
summary rows and sums, the UART log), with at least one value compared in each section the text of
the scenario holds and rows of equal lengths; that the exit statuses are the ones the documents
call for; and that save --json writes one valid document beside the two text files of every drive
folder. Exits 1 with a message on the first difference.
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


status_scan, scan_out = run("scan", "--json")
scan = json.loads(scan_out)
validate(scan, "scan --json")
if status_scan != (0 if scan["devices"] else 1):
    fail("scan --json exits %d with %d drives listed" % (status_scan, len(scan["devices"])))

status_json, report_out = run("report", "--json")
report = json.loads(report_out)
validate(report, "report --json")
status_text, text = run("report")
if status_json != status_text:
    fail("report exits %d, report --json %d" % (status_text, status_json))
if [d["serial"] for d in scan["devices"]] != [d["serial"] for d in report["drives"]]:
    fail("scan --json and report --json list different drives")
expected_status = 1 if not report["drives"] or any(d["status"] != "ok" for d in report["drives"]) else 0
if status_json != expected_status:
    fail("report --json exits %d, its drives' statuses call for %d" % (status_json, expected_status))
for row, drive in zip(scan["devices"], report["drives"]):
    size = drive["sections"]["ssdSettings"].get("identifyNamespace", {})
    if "capacityGiB" in size and row["capacityGiB"] != size["capacityGiB"]:
        fail("drive %d: capacity %s in scan --json, %s in report --json" % (drive["driveNumber"], row["capacityGiB"], size["capacityGiB"]))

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



def lines_of(body):
    return [line for line in re.split(r"\r*\n", body.decode("latin-1"))]


def value_after(body, label, name):
    """The text after "label :" (or "label:") on its line of body."""
    for line in lines_of(body):
        m = re.match(r"^\s*" + re.escape(label) + r" ?: ?(.*?)\s*$", line)
        if m:
            return m.group(1)
    fail("%s: no line %r in the text" % (name, label))


def same_lengths(a, b, what):
    if len(a) != len(b):
        fail("%s: %d in the text, %d in the JSON" % (what, len(a), len(b)))
    return zip(a, b)


# Per section title of the text: the values compared with the JSON.
checked = {}


def compared(title, count=1):
    checked[title] = checked.get(title, 0) + count


for drive, sections in zip(report["drives"], drives_text):
    name = "drive %d" % drive["driveNumber"]
    json_sections = drive["sections"]
    for title in sections:
        checked.setdefault(title, 0)

    identify = json_sections["deviceInfo"]
    body = sections.get("Device Info")
    if "error" in identify and body is not None:
        fail(name + ": Device Info in the text but an error in the JSON")
    if body is not None:
        for label, key, form in [("PCI Vendor ID", "pciVendorId", "0x%x"), ("Controller ID", "controllerId", "0x%x"),
                                 ("Version", "version", "0x%x"), ("Error Log Page Entries", "errorLogPageEntries", "0x%x"),
                                 ("IEEE OUI Identifier", "ieeeOui", "%s")]:
            if value_after(body, label, name) != form % identify[key]:
                fail("%s: %s is %s in the text, %s in the JSON" % (name, label, value_after(body, label, name), identify[key]))
            compared("Device Info")

    settings = json_sections["ssdSettings"]
    body = sections.get("SSD Info")
    if body is not None:
        if "error" in settings:
            fail(name + ": SSD Info in the text but an error in the JSON")
        for label, key in [("Channel number", "channels"), ("Total bank", "banks")]:
            if value_after(body, label, name) != str(settings[key]):
                fail("%s: %s is %s in the text, %s in the JSON" % (name, label, value_after(body, label, name), settings[key]))
            compared("SSD Info")
        size = settings["identifyNamespace"]
        shown = value_after(body, "Capacity", name)
        if "error" not in size:
            if shown != "%s GBytes" % ("%.2f" % size["capacityGiB"]) or float(shown.split()[0]) != size["capacityGiB"]:
                fail("%s: the capacity is %s in the text, %s GiB in the JSON" % (name, shown, size["capacityGiB"]))
            compared("SSD Info")

    flash = json_sections["flashInfo"]
    body = sections.get("Flash Info")
    if body is not None:
        if "error" in flash:
            fail(name + ": Flash Info in the text but an error in the JSON")
        for label, key in [("Pages/Block", "pagesPerBlock"), ("Plane", "planes"), ("CE", "cesPerPackage"), ("Die/CE", "diesPerCe")]:
            if value_after(body, label, name) != str(flash[key]):
                fail("%s: %s is %s in the text, %s in the JSON" % (name, label, value_after(body, label, name), flash[key]))
            compared("Flash Info")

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
        compared("SMART / Health Information")
        row = re.search(rb"\n02\tComposite Temperature +\t([0-9A-F]{16})\t", grid)
        if not row or int(row.group(1), 16) != smart["compositeTemperature"]["kelvin"]:
            fail(name + ": the composite temperature differs")
        compared("SMART / Health Information")

    vendor = json_sections["vendorSmart"]
    grid = sections.get("Vendor SMART Information")
    if grid is not None:
        if "error" in vendor:
            fail(name + ": Vendor SMART Information in the text but an error in the JSON")
        header = [cell.strip() for cell in lines_of(grid)[0].split("\t")[:-1]]
        columns = ["ID", "S.M.A.R.T. Attribute", "Raw Value"] if vendor["layout"] == "A" else ["ID", "S.M.A.R.T. Attribute", "Value", "Worst", "Raw Value"]
        if header != columns:
            fail("%s: vendor SMART columns %s in the text for layout %s" % (name, header, vendor["layout"]))
        compared("Vendor SMART Information")
        rows = [line.split("\t")[:-1] for line in lines_of(grid)[1:] if line]
        # Layout A: fixed fields, numbered, their raw values as wide as they are;
        # layout B: attributes with their values, worst values and raw values.
        expected = [["%02d" % (i + 1), field["label"], "%0*X" % (2 * field["bytes"], int(field["value"]))]
                    for i, field in enumerate(vendor.get("fields", []))]
        expected += [["%02X" % a["id"], a["name"], "%X" % a["value"], "%X" % a["worst"], a["rawHex"]]
                     for a in vendor["attributes"]]
        for cells, row in same_lengths(rows, expected, name + ": vendor SMART rows"):
            if [cell.strip() for cell in cells] != row:
                fail("%s: vendor SMART row %s in the text, %s in the JSON" % (name, cells, row))
            compared("Vendor SMART Information")

    erase = json_sections["eraseCounts"]
    table = sections.get("EraseCount")
    if ("error" in erase) != (table is None):
        fail(name + ": the erase counts are in only one of the two reports")
    if table is not None:
        lines = re.split(r"\r?\n", table.decode("latin-1"))
        header = lines[0].split("\t")[1:-1]
        if header != ["[%d]/[%d]" % (c["channel"], c["ce"]) for c in erase["columns"]]:
            fail(name + ": the erase count columns differ")
        rows = [line.split("\t")[1:-1] for line in lines[1:] if line]
        if len(erase["counts"]) != erase["units"]:
            fail("%s: the JSON has %d erase count rows for %d units" % (name, len(erase["counts"]), erase["units"]))
        marked = {tuple(cell) for cell in erase["marked"]}
        for unit, (cells, counts) in enumerate(same_lengths(rows, erase["counts"], name + ": erase count rows")):
            for column, (cell, count) in enumerate(same_lengths(cells, counts, "%s: erase count row %d" % (name, unit))):
                shown = "X" if count is None else ("[%d]" if (unit, column) in marked else "%d") % count
                if cell != shown:
                    fail("%s: erase count of unit %d column %d is %s in the text, %s in the JSON" % (name, unit, column, cell, shown))
                compared("EraseCount")

    parameters = json_sections["firmwareParameters"]
    body = sections.get("FW Param Info")
    if body is not None:
        if "error" in parameters:
            fail(name + ": FW Param Info in the text but an error in the JSON")
        for label, value in [("DramSize", parameters["factoryIdentify"]["dramSize"]),
                             ("PCI-VID", parameters["identifiers"]["pciVid"]),
                             ("PCI-DID", parameters["identifiers"]["pciDid"])]:
            if value_after(body, label, name) != "0x%x" % value:
                fail("%s: %s is %s in the text, %s in the JSON" % (name, label, value_after(body, label, name), value))
            compared("FW Param Info")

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
        compared("Bad Block Info", len(expected))

    uart = json_sections["uartLog"]
    log = sections.get("UART Log")
    if log is not None:
        # The log's bytes, each line break as the file writes it.
        logged = bytes.fromhex(uart["textHex"]) if "textHex" in uart else uart.get("text", "").encode("utf-8")
        if re.sub(rb"\r*\n", b"\n", log).rstrip(b"\n") != re.sub(rb"\r*\n", b"\n", logged).rstrip(b"\n"):
            fail(name + ": the UART log differs")
        compared("UART Log")

# Every section the text holds had values compared.
for title, count in checked.items():
    if count == 0:
        fail("section %s is in the text, but no value of it was compared" % title)

# save --json: the JSON document beside the two text files of every folder.
with tempfile.TemporaryDirectory() as folder:
    status_save = subprocess.run([cli, simulate, "save", folder, "--json"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL).returncode
    if status_save != expected_status:
        fail("save --json exits %d, the report's drives call for %d" % (status_save, expected_status))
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

print("%d drives: schema valid; values equal to the text: %s; %d save folders"
      % (len(report["drives"]), ", ".join("%s %d" % item for item in sorted(checked.items())), len(drive_folders)))
