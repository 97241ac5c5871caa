#!/usr/bin/env python3
"""The layer check (README: Layout) on what a build really did, not on how files spell it.

Facts, all from a configured Ninja build folder:
- the headers each object file of the layer folders included: the compiler's dependency files,
  as ninja keeps them (ninja -t deps); the objects not yet compiled are compiled first;
- the sources of each target and the targets it depends on: CMake's file API;
- what each target links, Qt's own libraries among them: CMake's link graph (--graphviz).
Each is mapped to the folder it lies in (generated files to the folder of their build
subfolder) and checked against the order of the README's layout table: a folder uses only
folders of a lower order, a folder's targets build only its own files, and the folders that
stand on QtCore only, with everything they link, reach neither Qt Gui nor Qt Widgets.
"""
import glob
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from collections import defaultdict

# These folders, and all that they link, stand on QtCore without Qt's windows.
CORE_ONLY = ("station",)
# Qt Gui and Widgets as a link names them: target, library name or library file.
QT_GUI_LIBRARY = re.compile(r"^(Qt\d*::|(.*/)?(lib)?Qt\d*)(Gui|Widgets)(\.so[.\d]*|\.a)?$")
QT_GUI_HEADER = re.compile(r"/Qt(Gui|Widgets)/")
# What CMake's link graph leaves out or adds: every link, no file per target.
GRAPH_OPTIONS = """\
set(GRAPHVIZ_EXTERNAL_LIBS TRUE)
set(GRAPHVIZ_IGNORE_TARGETS "")
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
"""


def fail(text):
    print(f"layers: {text}")
    sys.exit(2)


def run(args, what):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        print(done.stdout[-6000:])
        fail(f"{what} failed ({' '.join(args[:3])} ...)")
    return done.stdout


def read_order(readme):
    """Folder -> order number, from the table in the README's Layout section."""
    try:
        text = open(readme, encoding="utf-8").read()
    except OSError:
        fail(f"{readme} cannot be read")
    section = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    rows = re.findall(r"^\|\s*(\d+)\s*\|\s*`([^`/]+)/?`\s*\|", section.group(1) if section else "", re.M)
    if not rows:
        fail(f"{readme}: no layout table (| order | `folder/` | ...) under '## Layout'")
    return {folder: int(order) for order, folder in rows}


class Tree:
    """Maps paths to the layer folders of the source tree and the build folder."""

    def __init__(self, source, build, order):
        self.source, self.build, self.order = source, build, order

    def shown(self, path, base):
        """`path` (relative to `base`) from the top of the build folder or the tree, else absolute.
        The build folder may lie inside the tree: its files belong to the folder they are built for."""
        p = os.path.realpath(os.path.join(base, path))
        for top in (self.build, self.source):
            rel = os.path.relpath(p, top)
            if rel != ".." and not rel.startswith("../"):
                return rel
        return p

    def folder(self, path, base):
        """The layer folder `path` (relative to `base`) lies in, or None."""
        first = self.shown(path, base).split("/")[0]
        return first if first in self.order else None

    def allowed(self, user, used):
        return used is None or user == used or self.order[used] < self.order[user]


def read_codemodel(build):
    """Target name -> its type, home folder (where it is defined), sources and dependencies."""
    replies = sorted(glob.glob(os.path.join(build, ".cmake/api/v1/reply/index-*.json")))
    if not replies:
        fail("CMake wrote no file API answer")
    reply_dir = os.path.dirname(replies[-1])
    index = json.load(open(replies[-1]))
    model = json.load(open(os.path.join(reply_dir, index["reply"]["codemodel-v2"]["jsonFile"])))
    targets, names = {}, {}
    for ref in model["configurations"][0]["targets"]:
        t = json.load(open(os.path.join(reply_dir, ref["jsonFile"])))
        names[t["id"]] = t["name"]
        targets[t["name"]] = t
    for t in targets.values():
        t["dependencies"] = [names[d["id"]] for d in t.get("dependencies", [])]
    return model["paths"]["source"], targets


def read_graph(dot):
    """Target -> the targets and libraries it links directly (CMake's link graph)."""
    label, edges = {}, defaultdict(set)
    for line in open(dot):
        node = re.match(r'\s*"(\w+)" \[ label = "([^"]*)"', line)
        if node:
            label[node.group(1)] = node.group(2)
        edge = re.match(r'\s*"(\w+)" -> "(\w+)"', line)
        if edge:
            edges[edge.group(1)].add(edge.group(2))
    return {label[a]: {label[b] for b in bs} for a, bs in edges.items() if a in label}


def read_objects(build, tree, home):
    """Object file -> (its target, its source, its compile command, where it runs), for every
    object of a layer folder's source or target (`home`: each target's layer folder, or None)."""
    try:
        commands = json.load(open(os.path.join(build, "compile_commands.json")))
    except OSError:
        fail("the build has no compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS)")
    objects = {}
    for c in commands:
        args = shlex.split(c["command"]) if "command" in c else c["arguments"]
        out = args[args.index("-o") + 1]
        out = os.path.relpath(os.path.join(c["directory"], out), build)
        target = re.search(r"CMakeFiles/(.+?)\.dir/", out)
        target = target.group(1) if target else None
        if tree.folder(c["file"], build) or home.get(target):
            objects[out] = (target, c["file"], args, c["directory"])
    return objects


def read_includes(build, objects):
    """Object file -> every file its compile read, as ninja recorded the dependency file."""
    text = run(["ninja", "-C", build, "-t", "deps", *objects], "ninja -t deps")
    includes, current = {}, None
    for line in text.splitlines():
        head = re.match(r"(\S.*?): #deps \d+", line)
        if head:
            current = includes.setdefault(head.group(1), [])
        elif line.startswith("    ") and current is not None:
            current.append(line.strip())
        elif not line.strip():
            current = None
    missing = [o for o in objects if o not in includes]
    if missing:
        fail(f"ninja holds no include record of {missing[0]} (and {len(missing) - 1} more)")
    return includes


def read_includes_unbuilt(args, directory):
    """What the compile `args` reads, from the compiler's preprocessor alone (-M -MG: a header
    it does not find is named as written), for an object that does not compile."""
    skip_next = {"-o", "-MT", "-MF", "-MQ"}
    kept, skipping = [], False
    for a in args:
        if skipping:
            skipping = False
        elif a in skip_next:
            skipping = True
        elif a not in ("-c", "-MD", "-MMD"):
            kept.append(a)
    done = subprocess.run([*kept, "-M", "-MG"], cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True)
    rule = done.stdout.replace("\\\n", " ")
    return [os.path.join(directory, p) for p in rule.partition(":")[2].split()]


def reach(start, edges, through=lambda node: True):
    """Every node reachable from `start` (going on only from nodes `through` accepts), with the
    node it was first reached from."""
    seen, todo = {start: None}, [start]
    while todo:
        node = todo.pop(0)
        if not through(node):
            continue
        for nxt in sorted(edges.get(node, ())):
            if nxt not in seen:
                seen[nxt] = node
                todo.append(nxt)
    return seen


def path(seen, node):
    steps = [node]
    while seen[steps[-1]] is not None:
        steps.append(seen[steps[-1]])
    return steps[::-1]


def generate(build):
    """Generates the build again: CMake writes its file API answer and its link graph."""
    os.makedirs(os.path.join(build, ".cmake/api/v1/query"), exist_ok=True)
    open(os.path.join(build, ".cmake/api/v1/query/codemodel-v2"), "w").close()
    with open(os.path.join(build, "CMakeGraphVizOptions.cmake"), "w") as f:
        f.write(GRAPH_OPTIONS)
    with tempfile.TemporaryDirectory() as facts:
        dot = os.path.join(facts, "links.dot")
        run(["cmake", f"--graphviz={dot}", build], "cmake")
        return read_graph(dot)


def compile_objects(build, objects):
    """Compiles what is not compiled yet, as far as it compiles; returns the objects that did not."""
    if not objects:
        return set()
    done = subprocess.run(["cmake", "--build", build, "--target", *objects, "--", "-k", "0"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    failed = set(re.findall(r"^FAILED: (\S+)", done.stdout, re.M))
    if done.returncode != 0:
        print(done.stdout[-4000:])
        if not failed:
            fail("compiling the layer folders' objects failed")
    return failed


def check(build):
    build = os.path.realpath(build)
    if not os.path.isfile(os.path.join(build, "build.ninja")):
        fail(f"{build} is no configured Ninja build (cmake -S . -B {os.path.basename(build)} -G Ninja ...)")
    links = generate(build)
    source, targets = read_codemodel(build)
    order = read_order(os.path.join(source, "README.md"))
    tree = Tree(os.path.realpath(source), build, order)
    home = {}
    for name, t in targets.items():
        first = t["paths"]["source"].split("/")[0]
        home[name] = first if first in order else None
    found = set()

    # Sources: a folder's targets build only its own files.
    for name, t in targets.items():
        if home[name] is None:
            continue
        for s in t.get("sources", []):
            used = tree.folder(s["path"], source)
            if used != home[name]:
                found.add(f"{home[name]}/ builds {tree.shown(s['path'], source)} ({name})")

    # Links and dependencies: the link graph's edges, and the file API's dependencies (build order
    # among them) that the graph does not reach.
    edges = defaultdict(set, {n: set(e) for n, e in links.items()})
    for name, t in targets.items():
        linked = reach(name, links)
        edges[name].update(d for d in t["dependencies"] if d not in linked)
    # A target reaches only targets of lower folders; what lies in no layer folder (interface and
    # imported targets, tests, tools) is looked through.
    for name in targets:
        user = home[name]
        if user is None:
            continue
        seen = reach(name, edges, through=lambda n: n == name or home.get(n) is None)
        for nxt in seen:
            if nxt in targets and home[nxt] and not tree.allowed(user, home[nxt]):
                found.add(f"{user}/ links {nxt} of {home[nxt]}/ (above or beside it):"
                          f" {' -> '.join(path(seen, nxt))}")

    # Qt's windows: the folders on QtCore and all they link reach no Qt Gui or Widgets library.
    core_targets = {}
    for name in targets:
        if home[name] in CORE_ONLY:
            seen = reach(name, edges)
            gui = next((n for n in seen if QT_GUI_LIBRARY.match(n)), None)
            if gui:
                found.add(f"{home[name]}/ links {gui}: {' -> '.join(path(seen, gui))}")
            for n in seen:
                if n in targets:
                    core_targets.setdefault(n, (home[name], name))

    # Includes: what each object's compile read.
    objects = read_objects(build, tree, home)
    failed = compile_objects(build, objects)
    includes = read_includes(build, [o for o in objects if o not in failed])
    for obj in failed & objects.keys():
        includes[obj] = read_includes_unbuilt(*objects[obj][2:])
    for obj, headers in includes.items():
        target, src = objects[obj][:2]
        user = tree.folder(src, build)
        for header in headers:
            used = tree.folder(header, build)
            if user and not tree.allowed(user, used):
                found.add(f"{tree.shown(src, build)}: {user}/ includes {tree.shown(header, build)}"
                          f" of {used}/ (above or beside it)")
        if target in core_targets:
            folder, by = core_targets[target]
            gui = next((h for h in headers if QT_GUI_HEADER.search(os.path.realpath(os.path.join(build, h)))), None)
            if gui and home[target] == folder:
                found.add(f"{tree.shown(src, build)}: {folder}/ includes {gui} (Qt's windows)")
            elif gui:
                found.add(f"{tree.shown(src, build)}: {target}, which {folder}/ links ({by}), includes {gui}"
                          " (Qt's windows)")

    for line in sorted(found):
        print(line)
    if failed:
        print(f"layers: {len(failed)} objects did not compile ({sorted(failed)[0]} ...): their includes are"
              " the preprocessor's, as far as it found the headers")
    if found:
        return 1
    if failed:
        return 2
    print(f"layers: every folder uses only folders below it ({len(objects)} objects and "
          f"{len(targets)} targets of {build})")
    return 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build-test")))
