#!/usr/bin/env python3
"""Prints how many lines of code the preprocessor hands the compiler per library unit.

Usage: scripts/preprocessed_lines.py [BUILD_DIR] [--top N] [--jobs N] [--headers N]

Reads BUILD_DIR/compile_commands.json (default build/asan, configured by `make test`), runs each
library source's own compile command with -E, counts the lines that are not blank and not line
markers, and prints the average and the heaviest units. With
--headers N it also prints the N headers of the project that the most units include (directly or
not), which is where a cut pays most. Only the engine's libraries count: tests, tools, benchmarks
and fuzz targets are left out.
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


def library_folders(root):
    """The folders the engine's libraries build from, as cmake/LibraryOrder.txt lists them."""
    folders = set()
    with open(os.path.join(root, "cmake", "LibraryOrder.txt")) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if len(words) >= 2 and words[0] != "folders":
                folders.update(words[1:])
    return folders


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
    res = subprocess.run(preprocess_command(entry), cwd=entry["directory"], capture_output=True)
    if res.returncode != 0:
        sys.exit(f"preprocessing {entry['file']} failed:\n{res.stderr.decode(errors='replace')}")
    code, files = read_output(res.stdout)
    headers = set()
    for marked in files:
        path = os.path.normpath(marked.decode(errors="replace"))
        if path.startswith(root + os.sep) and path.endswith(".h"):
            headers.add(os.path.relpath(path, root))
    return code, headers


UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"')


def source_entries(entry):
    """The entry itself, or for a unity batch (a library built in batches of files) one entry per
    source of the batch, compiled with the batch's command: the figure stays per source file."""
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if os.sep + "Unity" + os.sep not in path or not os.path.basename(path).startswith("unity_"):
        return [entry]
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    sources = []
    with open(path) as f:
        for line in f:
            m = UNITY_INCLUDE.match(line)
            if m:
                sources.append(m.group(1))
    out = []
    for source in sources:
        one = {k: v for k, v in entry.items() if k not in ("command", "arguments")}
        one["file"] = source
        one["arguments"] = [source if a in (entry["file"], path) else a for a in args]
        out.append(one)
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build_dir", nargs="?", default="build/asan")
    p.add_argument("--top", type=int, default=10)
    p.add_argument("--jobs", type=int, default=3)
    p.add_argument("--headers", type=int, default=0)
    a = p.parse_args()

    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    with open(os.path.join(a.build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    folders = library_folders(root)
    units = []
    for e in [one for entry in entries for one in source_entries(entry)]:
        rel = os.path.relpath(os.path.normpath(os.path.join(e["directory"], e["file"])), root)
        if rel.split(os.sep)[0] in folders and rel.endswith(".cpp"):
            units.append((rel, e))
    if not units:
        sys.exit(f"no library units in {a.build_dir}/compile_commands.json")

    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        results = list(pool.map(lambda u: measure(u[1], root), units))
    counts = [(n, rel) for (rel, _), (n, _) in zip(units, results)]
    total = sum(n for n, _ in counts)
    print(f"library units: {len(counts)}")
    print(f"preprocessed lines per unit: average {total // len(counts)}, "
          f"median {sorted(n for n, _ in counts)[len(counts) // 2]}, total {total}")
    for n, rel in sorted(counts, reverse=True)[:a.top]:
        print(f"  {n:8d}  {rel}")
    if a.headers:
        users = collections.Counter()
        for _, hs in results:
            users.update(hs)
        print(f"project headers by the number of units that include them:")
        for h, n in users.most_common(a.headers):
            print(f"  {n:5d}  {h}")


if __name__ == "__main__":
    main()
