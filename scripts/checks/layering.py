#!/usr/bin/env python3
"""Fails on an include of the program's own code that the layering forbids, naming the file and
line, and on program code in a top-level folder that has no layer.

    layering.py ROOT

Layers, from the ground up; each is a folder or a named set of folders, a file is of the layer
of the deepest of them that holds it, and each layer may include its own and those below it:
    platform          platform/: interfaces and display-free parts; platform/desktop/ and
                      platform/headless/ only for app/ (and each for its own files)
    foundation        foundation/: primitives
    commands          commands/: commands, the worker, events, timers
    engines           in this order, each seeing the ones before it: net service presence
                      services calls im transfer deskshare, each its own folder
    hub               core/
    ui                shell/ and <engine>/ui/; the screens see the hub through
                      core/core_for_shell.h and read views, never core/app_core.h or the set of
                      the hub's subsystems (core/subsystem_refs.h), itself or through another
                      header of the hub that includes it
    app               app/: the program's main, the screens' registration and their adapters
                      to the hub
tests/, tools/ and build/ are not checked, and the program includes none of them.

Every #include "..." and #include <...> in code (not in comments or strings) is read as the
compiler reads it, its continuation lines joined and its comments left out; #include_next and
#import too. A quoted path is looked up beside the including file first (so "../x.h" and "x.h" are
taken from there when they exist), then below ROOT; a path in angle brackets is the program's own
only when it exists below ROOT, so <net/if.h> stays the system's header. Each file of the program
that an include reaches is read in turn, whatever its name ends with (a ".inl" or ".def" file). An
include of a macro's value is named, as the check cannot follow it.
"""

import collections
import os
import posixpath
import re
import sys

from cpp_source import Source, source_files

ENGINES = ["net", "service", "presence", "services", "calls", "im", "transfer", "deskshare"]
IMPLEMENTATIONS = ["platform/desktop", "platform/headless"]
# The layers from the ground up, each with its folders.
LAYERS = (
    [("platform", ["platform"])]
    + [(implementation, [implementation]) for implementation in IMPLEMENTATIONS]
    + [("foundation", ["foundation"]), ("commands", ["commands"])]
    + [(engine, [engine]) for engine in ENGINES]
    + [
        ("hub", ["core"]),
        ("ui", ["shell"] + [engine + "/ui" for engine in ENGINES]),
        ("app", ["app"]),
    ]
)
UNCHECKED = {"tests", "tools", "build"}
WITHOUT_CODE = {"cmake", "resources", "scripts"}
# The hub's headers that no screen may read, and what the check calls each.
HUB_HEADERS = {
    "core/app_core.h": "the hub's header",
    "core/subsystem_refs.h": "the hub's subsystems",
}
INCLUDE = re.compile(r"\s*#\s*(?:include|include_next|import)\b\s*(.*)")
PATH = re.compile(r"\"([^\"]+)\"|<([^>]+)>")


class Layer:
    def __init__(self, name, rank):
        self.name = name
        self.rank = rank


UNCHECKED_RANK = 100
FOLDER_LAYERS = {
    folder: Layer(name, rank) for rank, (name, folders) in enumerate(LAYERS) for folder in folders
}
FOLDER_LAYERS.update({folder: Layer(folder, UNCHECKED_RANK) for folder in UNCHECKED})


def layer_of(path):
    """The layer of a path relative to ROOT; None outside every layer."""
    folder = posixpath.dirname(path)
    while folder:
        if folder in FOLDER_LAYERS:
            return FOLDER_LAYERS[folder]
        folder = posixpath.dirname(folder)
    return None


def may_include(source, target):
    if target.rank == UNCHECKED_RANK:
        return False
    if target.name in IMPLEMENTATIONS:
        return source.name in (target.name, "app")
    return target.rank <= source.rank


def barred(layer, target, hub_chain):
    """What the target is when the layer may not include it; None when it may. hub_chain gives
    the files by which a file of the hub reaches the hub's header, or None."""
    target_layer = layer_of(target)
    if target_layer is None:
        return None
    if layer.name == "ui" and target in HUB_HEADERS:
        return HUB_HEADERS[target]
    if layer.name == "ui" and target_layer.name == "hub":
        chain = hub_chain(target)
        if chain:
            return HUB_HEADERS[chain[-1]] + ": " + " includes ".join(chain)
    return None if may_include(layer, target_layer) else target_layer.name


def resolve(root, including, quoted, path):
    """The included file's path relative to ROOT, or None when it is not the program's."""
    candidates = []
    if quoted:
        candidates.append(posixpath.normpath(posixpath.join(posixpath.dirname(including), path)))
    candidates.append(posixpath.normpath(path))
    for candidate in candidates:
        if not candidate.startswith("../") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    if quoted and not path.startswith("."):
        # A quoted path that names no file yet is still read by its folder.
        return candidates[-1]
    return None


def includes(root, source):
    """(line, spelling, path relative to ROOT) of each include of the program's own files, and
    (line, spelling, None) of each include of a macro's value."""
    for position, text in source.directives:
        match = INCLUDE.match(text)
        if not match:
            continue
        operand = match.group(1).strip()
        named = PATH.match(operand)
        if not named:
            if operand:
                yield source.line_of(position), operand, None
            continue
        quoted = named.group(1) is not None
        path = named.group(1) if quoted else named.group(2)
        target = resolve(root, source.path, quoted, path)
        if target is not None:
            spelling = '"%s"' % path if quoted else "<%s>" % path
            yield source.line_of(position), spelling, target


def read_includes(root, files):
    """The includes of each file, for the files given and each file of the program below ROOT
    that their includes reach, whatever its name."""
    graph = {}
    waiting = list(files)
    while waiting:
        path = waiting.pop()
        if path in graph:
            continue
        graph[path] = list(includes(root, Source(root, path)))
        waiting += [
            target
            for _, _, target in graph[path]
            if target is not None
            and target.split("/")[0] not in UNCHECKED
            and os.path.isfile(os.path.join(root, target))
        ]
    return graph


def hub_chains(graph):
    """A function that gives the shortest chain of files (the file itself first) by which a file
    reaches one of the hub's headers through its includes, or None when it does not."""
    chains = {}

    def chain(start):
        if start not in chains:
            came_from = {start: None}
            waiting = collections.deque([start])
            reached = None
            while waiting and reached is None:
                path = waiting.popleft()
                for _, _, target in graph.get(path, []):
                    if target is not None and target not in came_from:
                        came_from[target] = path
                        waiting.append(target)
                        if target in HUB_HEADERS:
                            reached = target
                            break
            found = []
            at = reached
            while at is not None:
                found.insert(0, at)
                at = came_from[at]
            chains[start] = found or None
        return chains[start]

    return chain


def places_without_layer(files):
    """A message for each top-level folder (or file) of program code that has no layer."""
    places = {}
    for path in files:
        top = path.split("/")[0]
        if "/" not in path:
            places[path] = "program code outside every folder"
        elif top in WITHOUT_CODE:
            places[top + "/"] = "program code in a folder that holds none"
        elif layer_of(path) is None:
            places[top + "/"] = "program code in a folder that has no layer"
    return ["%s: %s" % (place, message) for place, message in sorted(places.items())]


def check(root):
    files = source_files(root, lambda folder: folder.rstrip("/") in UNCHECKED)
    graph = read_includes(root, files)
    hub_chain = hub_chains(graph)
    problems = places_without_layer(graph)
    for path in sorted(graph):
        layer = layer_of(path)
        if layer is None:
            continue
        for line, spelling, target in graph[path]:
            if target is None:
                problems.append(
                    "%s:%d: %s includes %s, which the check cannot follow"
                    % (path, line, layer.name, spelling)
                )
                continue
            barred_as = barred(layer, target, hub_chain)
            if barred_as is None:
                continue
            seen_as = target if spelling.strip('"<>') != target else ""
            named = "%s: %s" % (seen_as, barred_as) if seen_as else barred_as
            problems.append(
                "%s:%d: %s may not include %s (%s)" % (path, line, layer.name, spelling, named)
            )
    return problems


def main(arguments):
    if len(arguments) != 1 or arguments[0].startswith("--"):
        sys.stderr.write(__doc__)
        return 2
    problems = check(arguments[0])
    for problem in problems:
        print(problem)
    if problems:
        print("%d place(s) break the layering" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
