#!/usr/bin/env python3
"""Validates history SERIAL --json against its schema, and checks that its
numbers are those history SERIAL prints as text.

usage: check_history_json.py SCHEMA DOCUMENT TEXT
"""
import json
import sys

import jsonschema

schema_file, document_file, text_file = sys.argv[1:4]
schema = json.load(open(schema_file, encoding="utf-8"))
document = json.load(open(document_file, encoding="utf-8"))
jsonschema.validate(document, schema)

rows = open(text_file, encoding="utf-8", errors="surrogateescape").read().splitlines()[2:]
saves = document["drive"]["saves"]
if len(rows) != len(saves):
    sys.exit(f"{len(rows)} rows of text, {len(saves)} saves in the document")
keys = ["powerOnHours", "dataUnitsWritten", "eraseCountAverage", "eraseCountMaximum", "badBlockUnitsEarly",
        "badBlockUnitsLater", "temperatureCelsius", "sensor1Celsius"]
for row, save in zip(rows, saves):
    cells = row.split("\t")
    if cells[0] != save["savedAt"]:
        sys.exit(f"time {cells[0]} against {save['savedAt']}")
    for key, cell in zip(keys, cells[1:]):
        value = save[key]
        if (cell == "-") != (value is None) or (value is not None and abs(float(cell) - value) > 1e-9):
            sys.exit(f"{save['savedAt']} {key}: text {cell}, document {value}")
