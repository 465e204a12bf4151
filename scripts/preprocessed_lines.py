#!/usr/bin/env python3
"""Prints how many lines of code the preprocessor hands the compiler per library unit.

Usage: scripts/preprocessed_lines.py [BUILD_DIR] [--top N] [--jobs N] [--headers N] [--ceilings FILE]
                                    [--cache FILE]

Reads BUILD_DIR/compile_commands.json (default build/asan, configured by `make test`), runs each
library source's own compile command with -E, counts the lines that are not blank and not line
markers, and prints the average, the average of each folder and the heaviest units. A batch of a
library's files (the unity build's batch_N.cpp, or a Unity/unity_N.cxx) counts as its sources, each
as if preprocessed alone with the batch's command, so the figures are the same with and without
batches. With clang the batch is preprocessed once: its include trace (-H, skipped includes too)
and the lines each file gave where it was first read make up each source's figure (a header a
batch mate read first counts for every source that includes it). Other compilers preprocess each
source alone.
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


def compile_args(entry):
    """The entry's command without its compiler launcher (ccache)."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    while args and os.path.basename(args[0]) in ("ccache", "sccache"):
        args.pop(0)
    return args


def preprocess_command(entry):
    # Without the output and compile-only flags.
    out, skip = [], False
    for a in compile_args(entry):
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


HEADER_TRACE = re.compile(rb'^(\.+) (.+)$')
MARKER_FLAGS = re.compile(rb'^# \d+ "([^"]*)"((?: \d)*)\s*$')


class Read:
    """A file as the preprocessor read it once: its own lines of code, and what it includes, in order
    (a Read where the include was entered, the path where an include guard skipped it)."""

    def __init__(self, path):
        self.path, self.code, self.includes = path, 0, []


def trace_batch(entry):
    """Preprocesses the entry once, with the include trace. Answers the main file's Read, whose
    includes are Reads or paths, every Read by path in order, and the files read with their stamps;
    None when the trace and the line markers do not agree."""
    command = preprocess_command(entry)
    res = subprocess.run(command[:-3] + ["-H", "-fshow-skipped-includes"] + command[-3:], cwd=entry["directory"],
                         capture_output=True)
    if res.returncode != 0:
        sys.exit(f"preprocessing {entry['file']} failed:\n{res.stderr.decode(errors='replace')}")
    norm = lambda raw: os.path.normpath(os.path.join(entry["directory"], raw.decode(errors="replace")))
    # Lines of code per entered file, from the line markers (flag 1 enters a file, 2 returns to one).
    main = Read(os.path.normpath(os.path.join(entry["directory"], entry["file"])))
    stack, entered = [main], []
    for line in res.stdout.splitlines():
        if line.startswith(b"# "):
            m = MARKER_FLAGS.match(line)
            if not m or m.group(1).startswith(b"<"):
                continue
            flags = m.group(2).split()
            if b"1" in flags:
                read = Read(norm(m.group(1)))
                entered.append(read)
                stack.append(read)
            elif b"2" in flags:
                path = norm(m.group(1))
                while len(stack) > 1 and stack[-1].path != path:
                    stack.pop()
        elif line.strip():
            stack[-1].code += 1
    # The include trace, one line an include, its depth in dots; entered includes match the markers
    # in order, the others were skipped by their guards.
    parents, next_entered, reads = [main], 0, collections.defaultdict(list)
    for line in res.stderr.splitlines():
        m = HEADER_TRACE.match(line)
        if not m:
            continue
        depth, path = len(m.group(1)), norm(m.group(2))
        if depth > len(parents):
            return None
        del parents[depth:]
        parent = parents[-1]
        if next_entered < len(entered) and entered[next_entered].path == path:
            read = entered[next_entered]
            next_entered += 1
            reads[path].append(read)
            if isinstance(parent, Read):
                parent.includes.append(read)
            parents.append(read)
        else:
            if isinstance(parent, Read):
                parent.includes.append(path)
            parents.append(None)  # a skipped include shows nothing below it
    if next_entered != len(entered):
        return None
    stamps = {}
    for path in [main.path] + list(reads):
        stamp = file_stamp(path)
        if stamp is not None:
            stamps[path] = stamp
    return main, reads, stamps


def unit_figure(source, reads, root):
    """A source of a traced batch as if preprocessed alone: its own lines, then each include's. A file
    the source has not read yet counts as the batch first read it; a later include of it counts as
    the batch read it there (nothing when its guard skipped it: a file whose guard leaves part of it
    outside is entered again and gives that part). Each read of the batch counts once at most."""
    seen, headers = {source.path}, set()

    def walk(read):
        total = read.code
        for include in read.includes:
            path = include.path if isinstance(include, Read) else include
            if path in seen:
                again = isinstance(include, Read) and include is not reads[path][0]
                target = include if again else None
            else:
                seen.add(path)
                if path.startswith(root + os.sep) and path.endswith(".h"):
                    headers.add(os.path.relpath(path, root))
                target = (reads.get(path) or [None])[0]
            if target is not None:
                total += walk(target)
        return total

    return walk(source), sorted(headers)


def measure_batch(entry, sources, root):
    """[(lines of code, project headers it includes, files it reads with their mtimes)] for the
    sources of one compile entry (a batch, or one source): one run with clang, else one per source."""
    traced = trace_batch(entry) if "clang" in os.path.basename(compile_args(entry)[0]) else None
    if traced is None:
        return [measure(one, root) for one in sources]
    main, reads, stamps = traced
    by_path = {include.path: include for include in main.includes if isinstance(include, Read)}
    out = []
    for one in sources:
        path = os.path.normpath(os.path.join(one["directory"], one["file"]))
        source = main if path == main.path else by_path.get(path)
        if source is None:
            return [measure(one, root) for one in sources]
        code, headers = unit_figure(source, reads, root)
        out.append((code, headers, stamps))
    return out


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
    groups = []  # (compile entry, [(rel, source entry)])
    for entry in entries:
        group = []
        for e in source_entries(entry, root):
            rel = os.path.relpath(os.path.normpath(os.path.join(e["directory"], e["file"])), root)
            if rel.split(os.sep)[0] in folders and rel.endswith(".cpp"):
                group.append((rel, e))
        if group:
            groups.append((entry, group))
    units = [unit for _, group in groups for unit in group]
    if not units:
        sys.exit(f"no library units in {a.build_dir}/compile_commands.json")

    cache = Cache(a.cache)

    def group_results(group_entry):
        entry, group = group_entry
        hits = [cache.lookup(*unit) for unit in group]
        if all(hits):
            return hits
        return measure_batch(entry, [e for _, e in group], root)

    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        results = [r for rs in pool.map(group_results, groups) for r in rs]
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
