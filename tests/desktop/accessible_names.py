#!/usr/bin/python3
"""Waits until the accessibility tree of the running program holds controls
of each name given, and prints the names it found when it does not in time.
A control with a description counts under its name and, as well, under
"NAME: DESCRIPTION", so that a value read beside its name can be asked for.

Usage: accessible_names.py APPLICATION SECONDS NAME...
"""
import sys
import time

import pyatspi


def Names(node, depth=0):
    found = set()
    if depth > 12:
        return found
    try:
        if node.name:
            found.add(node.name)
            if node.description:
                found.add(node.name + ": " + node.description)
        for child in node:
            if child is not None:
                found |= Names(child, depth + 1)
    except Exception:  # a window that went away while it was read
        pass
    return found


def Main():
    application, seconds, wanted = sys.argv[1], float(sys.argv[2]), set(sys.argv[3:])
    deadline = time.monotonic() + seconds
    seen = set()
    while time.monotonic() < deadline:
        seen = set()
        for node in pyatspi.Registry.getDesktop(0):
            if node is not None and node.name == application:
                seen |= Names(node)
        if wanted <= seen:
            return 0
        time.sleep(0.2)
    print("missing: " + ", ".join(sorted(wanted - seen)), file=sys.stderr)
    print("seen: " + ", ".join(sorted(seen)), file=sys.stderr)
    return 1


sys.exit(Main())
