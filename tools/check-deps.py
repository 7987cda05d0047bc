#!/usr/bin/env python3
"""Checks the include graph the compiler recorded against the libraries' declared dependencies.

Reads <build>/zuno-libraries.txt (written by CMake: "target folder dep dep ...") and the dependency records
ninja keeps for every object (`ninja -t deps`), and fails when
  - a library's declared dependencies form a cycle;
  - an object of a library includes a header of a folder that library neither is nor depends on (however the
    include was written: quoted, angle brackets, relative, through a link);
  - a header of lib/, platform/ or src/ lies in a folder that is no library;
  - a library declares a dependency on a library it is kept apart from (KEPT_APART), or one of its objects
    includes a header of such a library, even when one of its dependencies may include that header;
  - an object outside the platform's Qt folders includes a Qt header.
Prints one line per breach and exits 1 when there is any.
"""
import os
import subprocess
import sys

QT_TARGETS = {"platform_vesk_ui_qt", "platform_vesk_ui_media", "platform_vesk_portal_xdg"}
TREES = ("lib/", "platform/", "src/")
# The toolkit's widget, widgets, window and Qt folders reach the mergeable document only through
# widget::DocumentHook: none of their objects includes a lib/crdt header, directly or through another header.
# They still link lib/crdt, through the action library (its executor replays actions on the document) and,
# for the window, the store, which implement the hook's other side.
KEPT_APART = {
    target: {"lib_crdt"}
    for target in ("platform_vesk_ui_widget", "platform_vesk_ui_widgets", "platform_vesk_ui_window",
                   "platform_vesk_ui_qt")
}


def read_libraries(build):
    libraries = {}
    with open(os.path.join(build, "zuno-libraries.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 2:
                libraries[fields[0]] = (fields[1], [d for d in fields[2:]])
    return libraries


def find_cycle(libraries):
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for dep in libraries.get(node, ("", []))[1]:
            if dep not in libraries:
                continue
            if state.get(dep) == "open":
                return stack[stack.index(dep):] + [dep]
            if dep not in state:
                found = visit(dep)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(libraries):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def closure(libraries, target):
    seen = {target}
    todo = [target]
    while todo:
        for dep in libraries.get(todo.pop(), ("", []))[1]:
            if dep in libraries and dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def object_deps(build):
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True, text=True).stdout
    current = None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            current = line.split(":", 1)[0]
        elif current is not None:
            yield current, line.strip()


def target_of(obj):
    marker = "CMakeFiles/"
    at = obj.find(marker)
    if at < 0:
        return None
    name = obj[at + len(marker):].split("/", 1)[0]
    return name[:-4] if name.endswith(".dir") else None


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/test")
    root = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    libraries = read_libraries(build)
    libraries.setdefault("zuno", ("", ["src_main"]))  # the executable: main.cpp alone
    owner_of_folder = {folder: target for target, (folder, _) in libraries.items() if folder}
    breaches = []
    for target, apart in sorted(KEPT_APART.items()):
        declared = apart & set(libraries.get(target, ("", []))[1])
        if declared:
            names = ", ".join(sorted(declared))
            breaches.append(f"{target} declares a dependency on {names}, which it is kept apart from")

    cycle = find_cycle(libraries)
    if cycle:
        breaches.append("the declared dependencies form a cycle: " + " -> ".join(cycle))

    allowed = {}
    reported = set()
    for obj, dep in object_deps(build):
        target = target_of(obj)
        if target not in libraries:
            continue  # tests, benchmarks and their support code may include what they test
        path = os.path.realpath(dep if os.path.isabs(dep) else os.path.join(build, dep))
        if "/qt6/" in path and target not in QT_TARGETS:
            key = (target, "qt")
            if key not in reported:
                reported.add(key)
                breaches.append(f"{obj}: includes the Qt header {path} (Qt only in {', '.join(sorted(QT_TARGETS))})")
            continue
        if not path.startswith(root + os.sep):
            continue
        rel = os.path.relpath(path, root)
        if not rel.startswith(TREES) or rel.startswith("build"):
            continue
        folder = os.path.dirname(rel)
        owner = owner_of_folder.get(folder)
        key = (target, rel)
        if key in reported:
            continue
        if owner is None:
            if rel.endswith((".h", ".hpp")):
                reported.add(key)
                breaches.append(f"{obj}: includes {rel}, which lies in no library's folder")
            continue
        if target not in allowed:
            allowed[target] = closure(libraries, target)
        if owner not in allowed[target]:
            reported.add(key)
            breaches.append(f"{obj}: includes {rel} of {owner}, which {target} does not depend on")
        elif owner in KEPT_APART.get(target, ()):
            reported.add(key)
            breaches.append(f"{obj}: includes {rel} of {owner}, which {target} is kept apart from")

    for line in breaches:
        print("deps: " + line, file=sys.stderr)
    if breaches:
        return 1
    print("deps: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
