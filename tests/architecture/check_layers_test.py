#!/usr/bin/env python3
"""The layer check finds what it must find, on small made-up graphs."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import problems  # noqa: E402

ORDER = ["low", "middle", "high"]
FOLDERS = {"low": "low/", "middle": "middle/", "high": "high/"}


class LayerCheck(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("downward links pass", {"low": ("low/", []), "middle": ("middle/", ["low"]), "high": ("high/", ["middle", "low"])}, []),
            ("a link upward", {"low": ("low/", ["high"]), "high": ("high/", [])}, ["low links high, which is listed above it"]),
            ("a link to itself's level", {"middle": ("middle/", ["middle"])}, ["middle links middle, which is listed above it"]),
            ("a library not listed", {"extra": ("extra/", ["low"])}, ["extra (extra/) is missing from the list of layers"]),
            ("a link to a library not listed", {"high": ("high/", ["extra"])}, ["high links extra, which is missing from the list of layers"]),
            ("a library in another folder", {"low": ("elsewhere/", [])}, ["low is listed under low/ but is built in elsewhere/"]),
        ]
        for name, libraries, expected in cases:
            with self.subTest(name):
                self.assertEqual(problems(ORDER, FOLDERS, libraries), expected)


if __name__ == "__main__":
    unittest.main()
