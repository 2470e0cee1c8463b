#!/usr/bin/env python3
"""velmar-cli report writes no file: under strace, no open of a file for
writing (O_WRONLY, O_RDWR, O_CREAT, creat) other than /dev/null and the trace
file it was told to write, and no folder made, while it prints every drive's
reports.

Usage: check_report_writes_nothing.py VELMAR_CLI
Exits 77 (skipped) when strace is missing or may not trace here."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
WRITE_FLAGS = re.compile(r"\b(O_WRONLY|O_RDWR|O_CREAT)\b")
CALL = re.compile(r'^\d+\s+(open|openat|openat2|creat|mkdir|mkdirat)\((?:AT_FDCWD, |\d+, )?"([^"]*)"(.*)$')


def writes(trace_text, allowed):
    """The calls of a strace output that write or make something, and how many opens it saw."""
    found, opens = [], 0
    for line in trace_text.splitlines():
        match = CALL.match(line)
        if not match:
            continue
        call, path, rest = match.groups()
        if call.startswith("open"):
            opens += 1
        writing = call in ("creat", "mkdir", "mkdirat") or WRITE_FLAGS.search(rest)
        if writing and path not in allowed:
            found.append(line)
    return found, opens


def main():
    cli = sys.argv[1]
    strace = shutil.which("strace")
    if not strace:
        print("SKIP: strace is not installed (scripts/deps.sh installs it)")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="velmar_report_writes_") as folder:
        probe = subprocess.run([strace, "-f", "-o", os.devnull, "true"], capture_output=True, text=True)
        if probe.returncode != 0:
            print("SKIP: strace cannot trace here: " + probe.stderr.strip())
            return SKIP
        failed = False
        velmar_trace = os.path.join(folder, "velmar.trace")
        # The leak checker stops the program's threads with ptrace, which
        # strace holds: under it a sanitizer build checks no leaks (its other
        # tests do).
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
        for args in (["report"], ["report", "--jobs", "1"], ["--trace", velmar_trace, "report", "--json"]):
            strace_out = os.path.join(folder, "strace.txt")
            run = subprocess.run(
                [strace, "-f", "-qq", "-e", "trace=open,openat,openat2,creat,mkdir,mkdirat", "-o", strace_out,
                 cli, "--simulate"] + args, capture_output=True, cwd=folder, env=env)
            with open(strace_out, encoding="utf-8", errors="replace") as f:
                found, opens = writes(f.read(), {os.devnull, velmar_trace})
            name = " ".join(args)
            if run.returncode != 0 or b"Model Name : ZR VELMAR SSD" not in run.stdout and b'"drives"' not in run.stdout:
                print(f"FAIL: report {name}: exit {run.returncode}, or its reports are missing from its output")
                failed = True
            if opens == 0:
                print(f"FAIL: report {name}: strace saw no open at all, so it saw nothing")
                failed = True
            for line in found:
                print(f"FAIL: report {name} writes: {line}")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
