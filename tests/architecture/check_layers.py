#!/usr/bin/env python3
"""Holds the build's link graph against ARCHITECTURE.md's list of layers.

The list is the first fenced block after the heading "## The layers, lowest
first": one folder per line, then the libraries it holds. Every library the
build makes (library_links.txt, written by cmake/layer_graph.cmake) must be in
the list, in the folder the list names, and may link only libraries listed
before it.
"""
import re
import sys


def listed_layers(architecture):
    text = open(architecture, encoding="utf-8").read()
    heading = text.find("## The layers, lowest first")
    if heading < 0:
        sys.exit(f"{architecture}: no heading '## The layers, lowest first'")
    block = re.search(r"```\n(.*?)```", text[heading:], re.S)
    if not block:
        sys.exit(f"{architecture}: no list of layers under its heading")
    order, folders = [], {}
    for line in block.group(1).splitlines():
        words = line.split()
        if not words:
            continue
        folder, libraries = words[0], words[1:]
        for library in libraries:
            order.append(library)
            folders[library] = folder
    return order, folders


def built_libraries(graph):
    libraries = {}
    for line in open(graph, encoding="utf-8"):
        match = re.fullmatch(r"(\S+) (\S+):(.*)\n?", line)
        if not match:
            sys.exit(f"{graph}: a line it cannot read: {line!r}")
        folder, library, links = match.groups()
        libraries[library] = (folder, links.split())
    return libraries


def problems(order, folders, libraries):
    rank = {library: i for i, library in enumerate(order)}
    found = []
    for library, (folder, links) in sorted(libraries.items()):
        if library not in rank:
            found.append(f"{library} ({folder}) is missing from the list of layers")
            continue
        if folders[library] != folder:
            found.append(f"{library} is listed under {folders[library]} but is built in {folder}")
        for linked in links:
            if linked not in rank:
                found.append(f"{library} links {linked}, which is missing from the list of layers")
            elif rank[linked] >= rank[library]:
                found.append(f"{library} links {linked}, which is listed above it")
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_layers.py ARCHITECTURE.md library_links.txt")
    order, folders = listed_layers(sys.argv[1])
    libraries = built_libraries(sys.argv[2])
    if not libraries:
        sys.exit(f"{sys.argv[2]}: no libraries")
    found = problems(order, folders, libraries)
    for problem in found:
        print(problem)
    if found:
        sys.exit(1)
    print(f"{len(libraries)} libraries, each links only layers below it")


if __name__ == "__main__":
    main()
