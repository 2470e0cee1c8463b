"""A redacted capture holds none of the machine's serial numbers, PSIDs, NGUIDs and EUI64s.

Usage: check_capture_redact.py VELMAR_CLI SCENARIO

The originals are every serial, psid, nguid and eui64 the scenario file gives (USB devices and
drives). capture --redact must hold none of them, as written, in upper or in lower case: not in
the file's bytes, not in its decompressed document, not in any base64 text of it decoded, not in
the requests' bytes (base64 decoded and decompressed); its header says what was replaced. The capture's machine still saves every drive, its list shows
serial numbers of the original lengths, and no saved file holds an original. Exits 1 with a
message on the first problem.
"""

import base64
import binascii
import json
import os
import re
import subprocess
import sys
import tempfile
import zlib

cli, scenario = sys.argv[1], sys.argv[2]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def originals(value, found):
    if isinstance(value, dict):
        for key, item in value.items():
            if key in ("serial", "psid", "nguid", "eui64") and isinstance(item, str) and len(item.strip()) >= 4:
                text = item.strip()
                found.add(text.encode())
                if key in ("nguid", "eui64") and text.strip("0"):
                    found.add(binascii.unhexlify(text))
            originals(item, found)
    elif isinstance(value, list):
        for item in value:
            originals(item, found)
    return found


with open(scenario, encoding="utf-8") as f:
    secrets = originals(json.load(f), set())
secrets |= {s.upper() for s in secrets} | {s.lower() for s in secrets}
if len(secrets) < 4:
    fail("the scenario names too few serial numbers to check")


def search(where, data):
    for secret in secrets:
        if secret in data:
            fail("%s holds %r" % (where, secret))


with tempfile.TemporaryDirectory() as work:
    capture = os.path.join(work, "redacted.capture")
    status = subprocess.run([cli, "--simulate=" + scenario, "capture", "--redact", capture],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    with open(capture, "rb") as f:
        raw = f.read()
    search("the file", raw)
    text = zlib.decompress(raw)
    search("the document", text)
    document = json.loads(text)
    if document["redacted"] != ["serial numbers: 7", "PSIDs: 2", "NGUIDs: 0", "EUI64s: 0"]:
        fail("the header says %r" % document["redacted"])
    decoded = 0
    for piece in re.findall(rb'"([A-Za-z0-9+/]{4,}={0,2})"', text):
        try:
            data = base64.b64decode(piece, validate=True)
        except binascii.Error:
            continue
        search("a base64 text", data)
        decoded += 1
    # The requests' bytes: packed, compressed and base64.
    blobs = zlib.decompress(base64.b64decode(document["blobs"]["zlib"], validate=True))
    if len(blobs) != sum(document["blobs"]["sizes"]) or len(blobs) < 4096:
        fail("the requests' bytes are %d bytes, not the %d their sizes say" % (len(blobs), sum(document["blobs"]["sizes"])))
    search("the requests' bytes", blobs)
    saved = os.path.join(work, "saved")
    os.mkdir(saved)
    replay = subprocess.run([cli, "--replay=" + capture, "save", saved], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    if replay.returncode != status or len(replay.stdout.splitlines()) != 3:
        fail("the replay's save exited %d (capture %d): %r" % (replay.returncode, status, replay.stdout))
    for root, _, names in os.walk(saved):
        for name in names:
            with open(os.path.join(root, name), "rb") as f:
                search(name, f.read())
    listed = subprocess.run([cli, "--replay=" + capture, "scan"], stdout=subprocess.PIPE).stdout.splitlines()[1:]
    original = subprocess.run([cli, "--simulate=" + scenario, "scan"], stdout=subprocess.PIPE).stdout.splitlines()[1:]
    shown = [row.split(b"\t")[2] for row in listed]
    before = [row.split(b"\t")[2] for row in original]
    if len(shown) != len(before) or any(len(a) != len(b) or a == b for a, b in zip(shown, before)):
        fail("the list shows serial numbers %r for %r" % (shown, before))
    print("redacted: %d secrets absent, %d base64 texts searched" % (len(secrets), decoded))
