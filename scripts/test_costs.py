#!/usr/bin/env python3
"""The processor time each CTest entry costs, children included.

    scripts/test_costs.py [BUILD_DIR] [-j N] [--top N] [--tsv FILE] [ctest selection ...]

Runs the entries `ctest --show-only` lists for the selection (default `-LE slow`, as `make test`
runs them) N at a time, each with its own environment and folder, fixture setups first and entries
that share a resource lock one after another, and measures what each costs in user plus system
time of its process and every process it waited for (qvgame children of the integration tests, the
X server of xvfb-run). Processor time is what a machine of few cores pays for the suite, and it
holds far better than wall time when other work shares the machine. Prints the costliest entries,
the total and the total over two cores; exit status 1 when an entry failed.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import threading
import time


def list_tests(build, selection):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"] + selection,
                         check=True, capture_output=True, text=True).stdout
    tests = []
    for entry in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in entry.get("properties", [])}
        if "command" not in entry or props.get("DISABLED"):
            continue
        tests.append({"name": entry["name"], "command": entry["command"], "props": props})
    return tests


def run_one(test, timeout):
    env = dict(os.environ)
    for setting in test["props"].get("ENVIRONMENT", []):
        name, _, value = setting.partition("=")
        env[name] = value
    folder = test["props"].get("WORKING_DIRECTORY") or os.getcwd()
    start = time.monotonic()
    process = subprocess.Popen(test["command"], cwd=folder, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    output = []
    reader = threading.Thread(target=lambda: output.append(process.stdout.read()))
    reader.start()
    status = None
    usage = None
    deadline = start + timeout
    while status is None:
        pid, code, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            status = code
        elif time.monotonic() > deadline:
            os.killpg(process.pid, 9)
        else:
            time.sleep(0.05)
    reader.join()
    wall = time.monotonic() - start
    text = output[0].decode("utf-8", "replace") if output else ""
    passed = os.waitstatus_to_exitcode(status) == 0
    if test["props"].get("WILL_FAIL"):
        passed = not passed
    pattern = test["props"].get("PASS_REGULAR_EXPRESSION")
    if pattern:
        patterns = pattern if isinstance(pattern, list) else [pattern]
        passed = any(re.search(p, text) for p in patterns)
    return usage.ru_utime + usage.ru_stime, wall, passed, text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default="build/asan")
    parser.add_argument("-j", type=int, default=4, help="entries at once (default 4)")
    parser.add_argument("--top", type=int, default=30, help="costliest entries shown (default 30)")
    parser.add_argument("--tsv", help="also write every entry's name, cost and wall time here")
    parser.add_argument("--timeout", type=float, default=1500.0)
    args, selection = parser.parse_known_args()
    tests = list_tests(args.build, selection or ["-LE", "slow"])

    setups = {}
    for test in tests:
        for fixture in test["props"].get("FIXTURES_SETUP", []):
            setups.setdefault(fixture, []).append(test["name"])
    done = {}
    lock = threading.Lock()
    held = set()
    pending = list(tests)
    # Setups first: an entry waits for the setups of the fixtures it needs.
    pending.sort(key=lambda t: 0 if t["props"].get("FIXTURES_SETUP") else 1)

    def ready(test):
        for fixture in test["props"].get("FIXTURES_REQUIRED", []):
            if any(name not in done for name in setups.get(fixture, [])):
                return False
        return not (set(test["props"].get("RESOURCE_LOCK", [])) & held)

    def worker():
        while True:
            with lock:
                test = next((t for t in pending if ready(t)), None)
                if test is None and not pending:
                    return
                if test is not None:
                    pending.remove(test)
                    held.update(test["props"].get("RESOURCE_LOCK", []))
            if test is None:
                time.sleep(0.1)
                continue
            cost, wall, passed, text = run_one(test, args.timeout)
            with lock:
                held.difference_update(test["props"].get("RESOURCE_LOCK", []))
                done[test["name"]] = (cost, wall, passed)
                print(f"{'ok  ' if passed else 'FAIL'} {cost:8.1f} s cpu {wall:7.1f} s wall  {test['name']}",
                      flush=True)
                if not passed:
                    sys.stdout.write(text[-4000:] + "\n")

    started = time.monotonic()
    workers = [threading.Thread(target=worker) for _ in range(max(1, args.j))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    elapsed = time.monotonic() - started

    ranked = sorted(done.items(), key=lambda item: -item[1][0])
    total = sum(cost for cost, _, _ in done.values())
    print(f"\nThe {min(args.top, len(ranked))} costliest of {len(ranked)} entries (processor seconds):")
    for name, (cost, wall, passed) in ranked[:args.top]:
        print(f"{cost:8.1f}  {wall:7.1f} wall  {name}{'' if passed else '  FAILED'}")
    print(f"total {total:.0f} processor seconds ({total / 2:.0f} s over two cores), {elapsed:.0f} s wall at -j {args.j}")
    if args.tsv:
        with open(args.tsv, "w") as f:
            for name, (cost, wall, passed) in ranked:
                f.write(f"{name}\t{cost:.2f}\t{wall:.2f}\t{'ok' if passed else 'FAIL'}\n")
    return 0 if all(p for _, _, p in done.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
