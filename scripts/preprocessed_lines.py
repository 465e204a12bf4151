#!/usr/bin/env python3
"""Prints how many lines of code the preprocessor hands the compiler per library unit.

Usage: scripts/preprocessed_lines.py [BUILD_DIR] [--top N] [--jobs N] [--headers N] [--ceilings FILE]
                                    [--cache FILE]

Reads BUILD_DIR/compile_commands.json (default build/asan, configured by `make test`), runs each
library source's own compile command with -E, counts the lines that are not blank and not line
markers, and prints the average, the average of each folder and the heaviest units. A batch of a
library's files (the unity build's batch_N.cpp, or a Unity/unity_N.cxx) counts as its sources, each
preprocessed alone with the batch's command, so the figures are the same with and without batches.
With --headers N it also prints the N headers of the project that the most units include (directly
or not), which is where a cut pays most. Only the engine's libraries count: tests, tools, benchmarks
and fuzz targets are left out.

With --ceilings FILE ("FOLDER AVERAGE" a line, '#' starts a comment) it exits 1 when a folder's
average passes its ceiling, naming the folder, or when a listed folder has no unit. With --cache
FILE it keeps each unit's figure with the stamps of the files it read and measures again only the
units whose command or files changed (the CTest's way of staying cheap after the first run).
"""

import argparse
import collections
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

LINE_MARKER = re.compile(rb'^# \d+ "([^"]+)"')


def library_order(root):
    """The library folders in the order of cmake/LibraryOrder.txt."""
    order = []
    with open(os.path.join(root, "cmake", "LibraryOrder.txt")) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if len(words) >= 2 and words[0] != "folders":
                order.extend(w for w in words[1:] if w not in order)
    return order


def preprocess_command(entry):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    # Drop the compiler launcher (ccache) and the output and compile-only flags.
    while args and os.path.basename(args[0]) in ("ccache", "sccache"):
        args.pop(0)
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a.startswith("-ftime-trace"):
            continue
        out.append(a)
    return out + ["-E", "-o", "-"]


def read_output(text):
    """The unit's lines of code (not blank, not a line marker) and the files its markers name."""
    code, files = 0, set()
    for line in text.splitlines():
        if line.startswith(b"# "):
            m = LINE_MARKER.match(line)
            if m:
                files.add(m.group(1))
        elif line.strip():
            code += 1
    return code, files


def measure(entry, root):
    """(lines of code, project headers it includes, every file it reads with its mtime)."""
    res = subprocess.run(preprocess_command(entry), cwd=entry["directory"], capture_output=True)
    if res.returncode != 0:
        sys.exit(f"preprocessing {entry['file']} failed:\n{res.stderr.decode(errors='replace')}")
    code, files = read_output(res.stdout)
    headers, stamps = set(), {}
    for marked in files:
        name = marked.decode(errors="replace")
        if name.startswith("<"):
            continue  # <built-in>, <command line>
        path = os.path.normpath(os.path.join(entry["directory"], name))
        stamp = file_stamp(path)
        if stamp is not None:
            stamps[path] = stamp
        if path.startswith(root + os.sep) and path.endswith(".h"):
            headers.add(os.path.relpath(path, root))
    return code, sorted(headers), stamps


def file_stamp(path):
    try:
        st = os.stat(path)
    except OSError:
        return None
    return [st.st_mtime_ns, st.st_size]


def command_key(entry):
    return " ".join(preprocess_command(entry)) + " @ " + entry["directory"]


class Cache:
    """The figures of the last run (--cache FILE): a unit is preprocessed again only when its
    command or one of the files it read changed, so that a check after a small edit stays cheap."""

    def __init__(self, path):
        self.path, self.units = path, {}
        if path and os.path.exists(path):
            try:
                with open(path) as f:
                    self.units = json.load(f)
            except (OSError, ValueError):
                self.units = {}

    def lookup(self, rel, entry):
        hit = self.units.get(rel)
        if not hit or hit["command"] != command_key(entry):
            return None
        for path, stamp in hit["files"].items():
            if file_stamp(path) != stamp:
                return None
        return hit["code"], hit["headers"], hit["files"]

    def save(self, units, results):
        if not self.path:
            return
        self.units = {rel: {"command": command_key(e), "code": code, "headers": headers, "files": files}
                      for (rel, e), (code, headers, files) in zip(units, results)}
        tmp = self.path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(self.units, f)
        os.replace(tmp, self.path)


UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"')


def is_batch(path):
    """A file the build writes to compile several sources as one: the project's own batches
    (cmake/QvHelpers.cmake, <target>_batches/batch_N.cpp) or CMake's unity files."""
    parent, name = os.path.split(path)
    if os.path.basename(parent).endswith("_batches") and name.startswith("batch_"):
        return True
    return os.path.basename(parent) == "Unity" and name.startswith("unity_")


def source_entries(entry, root):
    """The entry itself, or for a batch one entry per source of the batch, compiled with the batch's
    command: the figure stays per source file. Batches include their sources by path from the
    source root (or by absolute path)."""
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if not is_batch(path):
        return [entry]
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    sources = []
    with open(path) as f:
        for line in f:
            m = UNITY_INCLUDE.match(line)
            if m:
                sources.append(os.path.normpath(os.path.join(root, m.group(1))))
    out = []
    for source in sources:
        one = {k: v for k, v in entry.items() if k not in ("command", "arguments")}
        one["file"] = source
        one["arguments"] = [source if a in (entry["file"], path) else a for a in args]
        out.append(one)
    return out


def read_ceilings(path):
    ceilings = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) != 2 or not words[1].isdigit():
                sys.exit(f"{path}:{number}: expected \"FOLDER AVERAGE\"")
            ceilings[words[0]] = int(words[1])
    return ceilings


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build_dir", nargs="?", default="build/asan")
    p.add_argument("--top", type=int, default=10)
    p.add_argument("--jobs", type=int, default=3)
    p.add_argument("--headers", type=int, default=0)
    p.add_argument("--ceilings")
    p.add_argument("--cache")
    a = p.parse_args()

    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    with open(os.path.join(a.build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    folders = set(library_order(root))
    units = []
    for e in [one for entry in entries for one in source_entries(entry, root)]:
        rel = os.path.relpath(os.path.normpath(os.path.join(e["directory"], e["file"])), root)
        if rel.split(os.sep)[0] in folders and rel.endswith(".cpp"):
            units.append((rel, e))
    if not units:
        sys.exit(f"no library units in {a.build_dir}/compile_commands.json")

    cache = Cache(a.cache)
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        results = list(pool.map(lambda u: cache.lookup(*u) or measure(u[1], root), units))
    cache.save(units, results)
    counts = [(n, rel) for (rel, _), (n, _, _) in zip(units, results)]
    total = sum(n for n, _ in counts)
    print(f"library units: {len(counts)}")
    print(f"preprocessed lines per unit: average {total // len(counts)}, "
          f"median {sorted(n for n, _ in counts)[len(counts) // 2]}, total {total}")
    by_folder = collections.defaultdict(list)
    for n, rel in counts:
        by_folder[rel.split(os.sep)[0]].append(n)
    print("per folder (units, average):")
    order = [f for f in library_order(root) if f in by_folder]
    for folder in order:
        ns = by_folder[folder]
        print(f"  {folder:12s} {len(ns):4d} {sum(ns) // len(ns):8d}")
    for n, rel in sorted(counts, reverse=True)[:a.top]:
        print(f"  {n:8d}  {rel}")
    if a.headers:
        users = collections.Counter()
        for _, hs, _ in results:
            users.update(hs)
        print(f"project headers by the number of units that include them:")
        for h, n in users.most_common(a.headers):
            print(f"  {n:5d}  {h}")
    if a.ceilings:
        over = []
        for folder, ceiling in read_ceilings(a.ceilings).items():
            ns = by_folder.get(folder)
            if not ns:
                over.append(f"{folder}: no library unit measured")
            elif sum(ns) // len(ns) > ceiling:
                over.append(f"{folder}: average {sum(ns) // len(ns)} passes its ceiling {ceiling}")
        for line in over:
            print(f"preprocessed lines: {line}")
        if over:
            sys.exit(1)


if __name__ == "__main__":
    main()
