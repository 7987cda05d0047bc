#!/usr/bin/python3
# Reads an application's accessible tree on the desktop's accessibility bus, as a screen reader does, for the
# end-to-end window test. One line per accessible, parents first: depth, role, name, description, states and
# extents on the screen ("x,y,w,h"), joined by tabs. Exit status 3 while the application is not on the bus yet.
#   atspi_reader.py tree APP            print the tree once
#   atspi_reader.py watch APP FILE      read the tree again and again, appending every line not seen before to
#                                       FILE, so that short-lived texts (notices) are caught; runs until killed
#   atspi_reader.py press APP ROLE NAME carry out the first action (Press) of the first accessible of that role
#                                       and name, as a screen reader's user does; exit status 4 when there is none
import sys
import time

import pyatspi


def line(node, depth):
    states = ",".join(sorted(pyatspi.stateToString(s) for s in node.getState().getStates()))
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = "%d,%d,%d,%d" % (box.x, box.y, box.width, box.height)
    except NotImplementedError:
        extents = ""
    name = node.name.replace("\t", " ").replace("\n", " ")
    description = node.description.replace("\t", " ").replace("\n", " ")
    return "%d\t%s\t%s\t%s\t%s\t%s" % (depth, node.getRoleName(), name, description, states, extents)


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def walk(node, depth, out):
    out.append(line(node, depth))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def tree(name):
    app = application(name)
    if app is None:
        return None
    out = []
    walk(app, 0, out)
    return out


def find(node, role, name):
    if node.getRoleName() == role and node.name == name:
        return node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        found = find(child, role, name) if child is not None else None
        if found is not None:
            return found
    return None


def press(name, role, accessible_name):
    app = application(name)
    if app is None:
        return 3
    node = find(app, role, accessible_name)
    if node is None:
        return 4
    return 0 if node.queryAction().doAction(0) else 5


def watch(name, path):
    seen = set()
    while True:
        try:
            lines = tree(name) or []
        except Exception:
            # The tree was rebuilt while it was read: read it again.
            lines = []
        fresh = [l for l in lines if l not in seen]
        if fresh:
            seen.update(fresh)
            with open(path, "a", encoding="utf-8") as file:
                file.write("\n".join(fresh) + "\n")
        time.sleep(0.2)


def main(args):
    if args[0] == "tree":
        lines = tree(args[1])
        if lines is None:
            return 3
        print("\n".join(lines))
        return 0
    if args[0] == "press":
        return press(args[1], args[2], args[3])
    if args[0] == "watch":
        watch(args[1], args[2])
        return 0
    return 2


sys.exit(main(sys.argv[1:]))
