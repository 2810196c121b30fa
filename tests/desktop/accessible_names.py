#!/usr/bin/python3
"""Waits until the accessibility tree of the running program holds controls
of each name given, and prints the names it found when it does not in time.
A control with a description counts under its name and, as well, under
"NAME: DESCRIPTION", so that a value read beside its name can be asked for.
A window counts as well under "NAME [busy]" or "NAME [idle]", by its state;
each time the states are read afresh, not from what the reader kept of them.
When only windows' states are asked for, only the windows are read: during a
run the program answers a reader's calls only between its steps.

Usage: accessible_names.py APPLICATION SECONDS NAME...
"""
import sys
import time

import pyatspi


def Names(node, deepest, depth=0):
    found = set()
    try:
        if node.name:
            found.add(node.name)
            if node.description:
                found.add(node.name + ": " + node.description)
            if depth == 1:  # a window of the application
                node.clearCache()
                busy = node.getState().contains(pyatspi.STATE_BUSY)
                found.add(node.name + (" [busy]" if busy else " [idle]"))
        if depth < deepest:
            for child in node:
                if child is not None:
                    found |= Names(child, deepest, depth + 1)
    except Exception:  # a window that went away while it was read
        pass
    return found


def Main():
    application, seconds, wanted = sys.argv[1], float(sys.argv[2]), set(sys.argv[3:])
    deadline = time.monotonic() + seconds
    states = all(name.endswith((" [busy]", " [idle]")) for name in wanted)
    deepest = 1 if states else 12
    seen = set()
    while time.monotonic() < deadline:
        seen = set()
        for node in pyatspi.Registry.getDesktop(0):
            if node is not None and node.name == application:
                seen |= Names(node, deepest)
        if wanted <= seen:
            return 0
        time.sleep(0.2)
    print("missing: " + ", ".join(sorted(wanted - seen)), file=sys.stderr)
    print("seen: " + ", ".join(sorted(seen)), file=sys.stderr)
    return 1


sys.exit(Main())
