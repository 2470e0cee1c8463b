#!/usr/bin/env python3
"""Holds a program's link libraries, followed to the end, against a prefix.

library_links.txt and program_links.txt (written by cmake/layer_graph.cmake)
give each library and each program of app/ with the libraries it links
directly. The program given may reach, through any chain of links, no library
whose name starts with the prefix given (velmar-cli and velmar_window: the
command line links no form or window code).
"""
import re
import sys


def read_links(path):
    links = {}
    for line in open(path, encoding="utf-8"):
        match = re.fullmatch(r"(\S+) (\S+):(.*)\n?", line)
        if not match:
            sys.exit(f"{path}: a line it cannot read: {line!r}")
        links[match.group(2)] = match.group(3).split()
    return links


def reached(start, links):
    """Each library start reaches, with the chain of links that reaches it."""
    chains = {}
    todo = [(library, [start, library]) for library in links.get(start, [])]
    while todo:
        library, chain = todo.pop()
        if library in chains:
            continue
        chains[library] = chain
        todo.extend((linked, chain + [linked]) for linked in links.get(library, []))
    return chains


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: check_program_links.py library_links.txt program_links.txt PROGRAM FORBIDDEN_PREFIX")
    libraries, programs = read_links(sys.argv[1]), read_links(sys.argv[2])
    program, prefix = sys.argv[3], sys.argv[4]
    if program not in programs:
        sys.exit(f"{sys.argv[2]}: no program {program}")
    if not programs[program]:
        sys.exit(f"{program} links none of the build's libraries")
    chains = reached(program, {**libraries, program: programs[program]})
    found = sorted(library for library in chains if library.startswith(prefix))
    for library in found:
        print(f"{program} links {library}: {' -> '.join(chains[library])}")
    if found:
        sys.exit(1)
    print(f"{program} reaches {len(chains)} libraries, none of them {prefix}*")


if __name__ == "__main__":
    main()
