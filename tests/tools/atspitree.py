#!/usr/bin/env python3
"""Prints an application's accessible tree as a screen reader reads it (AT-SPI).

    atspitree.py APP_NAME

Finds the application called APP_NAME on the accessibility bus of the session
bus in DBUS_SESSION_BUS_ADDRESS and prints one line per showing object of
its windows:

    WINDOW<TAB>ROLE<TAB>NAME<TAB>DESCRIPTION<TAB>STATES

WINDOW the name of the window it is in, ROLE as AT-SPI names it ("push button", "label", ...), STATES the ones a
test asks about among checked, editable (comma-separated). A table or tree
table is followed by a line for each of its columns, ROLE "column header"
and NAME what a reader announces for the column (its AT-SPI column
description). Tabs and
line breaks inside a text are printed as spaces. Exits 1 when there is no
such application (yet), 2 when the accessibility bus cannot be reached.
"""
import sys

try:
    import pyatspi
except ImportError as error:  # python3-pyatspi is missing
    print(f"pyatspi: {error}", file=sys.stderr)
    sys.exit(2)

INTERESTING_STATES = [
    ("checked", pyatspi.STATE_CHECKED),
    ("editable", pyatspi.STATE_EDITABLE),
]


def flat(text):
    return " ".join((text or "").replace("\t", " ").splitlines())


def walk(node, window, depth, out):
    # A broken or vanishing object ends its branch, not the listing.
    if depth > 40:
        return
    try:
        states = node.getState()
        if not states.contains(pyatspi.STATE_SHOWING):
            return
        marks = [name for name, state in INTERESTING_STATES if states.contains(state)]
        out.append("\t".join([window, node.getRoleName(), flat(node.name), flat(node.description), ",".join(marks)]))
        try:
            table = node.queryTable()
        except NotImplementedError:
            table = None
        if table is not None:
            for column in range(table.nColumns):
                out.append("\t".join([window, "column header", flat(table.getColumnDescription(column)), "", ""]))
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception as error:  # noqa: BLE001 - a dying object
        print(f"skipped: {error}", file=sys.stderr)
        return
    for child in children:
        if child is not None:
            walk(child, window, depth + 1, out)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    except Exception as error:  # noqa: BLE001 - no bus
        print(f"no accessibility bus: {error}", file=sys.stderr)
        return 2
    for app in apps:
        if app is not None and app.name == sys.argv[1]:
            out = []
            for i in range(app.childCount):
                window = app.getChildAtIndex(i)
                if window is not None:
                    walk(window, flat(window.name), 0, out)
            print("\n".join(out))
            return 0
    print("no application " + sys.argv[1] + " among: " + ", ".join(a.name for a in apps if a is not None),
          file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
