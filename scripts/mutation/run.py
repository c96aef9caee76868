#!/usr/bin/env python3
"""Mutation testing of the system's sources: each mutant is put into a copy of
the tree, rebuilt incrementally, and run against the test suite. A mutant is
killed when the suite fails (or outlasts its time), survives when the suite
passes, and is invalid when it does not build. With -j N there are N copies
(clones), each with its own build, and each runs one mutant at a time.
Started by scripts/mutate.sh, which picks the mutation tool; see that script
for the options.
"""

import argparse
import difflib
import os
import random
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DEFAULT_DIRS = ["state", "kernel", "segments", "hotplug", "sources", "report", "service"]
SOURCE_SUFFIXES = (".cpp", ".h")

sys.path.insert(0, HERE)
import mutator  # noqa: E402  (the built-in rule-based mutator)


def parse_args(argv):
    p = argparse.ArgumentParser(prog="scripts/mutate.sh", description=__doc__)
    p.add_argument("paths", nargs="*", metavar="DIR|FILE",
                   help="sources to mutate, relative to the repository (default: %s)" % " ".join(DEFAULT_DIRS))
    p.add_argument("--tool", choices=["universalmutator", "builtin"], default="builtin")
    p.add_argument("--universal-mutate", default="mutate", help="the universalmutator command")
    p.add_argument("--build-dir", default=os.path.join(REPO, "build-mutate"))
    p.add_argument("--max", type=int, default=0, metavar="N", help="at most N mutants in all (a random pick)")
    p.add_argument("--per-file", type=int, default=0, metavar="N", help="at most N mutants of each file")
    p.add_argument("--sample", type=float, default=1.0, metavar="FRACTION",
                   help="keep this fraction of the mutants (0..1), picked at random")
    p.add_argument("--seed", type=int, default=1, help="seed of the random picks (default 1)")
    p.add_argument("--lines", metavar="FROM-TO", help="only mutate these lines (with a single file)")
    p.add_argument("--timeout", type=int, default=30, metavar="SECONDS", help="per test (default 30)")
    p.add_argument("--mutant-timeout", type=int, default=300, metavar="SECONDS",
                   help="per mutant, build and suite together (default 300)")
    p.add_argument("-j", "--jobs", type=int, default=1, metavar="N",
                   help="clones run at once, one mutant each (default 1)")
    p.add_argument("--build-jobs", type=int, default=0, metavar="M",
                   help="build jobs and parallel tests in each clone (default: the CPUs shared out "
                        "among the clones, at most 6)")
    p.add_argument("--exclude", default="^stress_test\\.", metavar="REGEX",
                   help="ctest -E: tests left out (default: the stress test); '' runs all")
    p.add_argument("--tests", default="", metavar="REGEX", help="ctest -R: only these tests")
    p.add_argument("--sanitize", choices=["address", "thread"], default="",
                   help="run the mutants against an ASan+UBSan or a TSan build of the copy")
    p.add_argument("--list", action="store_true", help="list the chosen mutants and stop")
    p.add_argument("--report", metavar="FILE", help="also write the summary here (default BUILD_DIR/report.txt)")
    return p.parse_args(argv)


def log(text=""):
    print(text, flush=True)


def repo_files():
    out = subprocess.run(["git", "-C", REPO, "ls-files", "-co", "--exclude-standard", "-z"],
                         check=True, capture_output=True).stdout.decode()
    return sorted(f for f in out.split("\0") if f and os.path.isfile(os.path.join(REPO, f)))


def sync_copy(files, src):
    """Makes src hold the working tree's files; only changed ones are written,
    so that the build in the copy stays incremental."""
    written = 0
    for rel in files:
        origin = os.path.join(REPO, rel)
        target = os.path.join(src, rel)
        with open(origin, "rb") as f:
            data = f.read()
        if os.path.exists(target):
            with open(target, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        shutil.copymode(origin, target)
        written += 1
    return written


def chosen_sources(paths, files):
    paths = paths or DEFAULT_DIRS
    chosen = []
    for path in paths:
        path = os.path.normpath(path)
        if os.path.isabs(path):
            path = os.path.relpath(path, REPO)
        matches = [f for f in files if (f == path or f.startswith(path + os.sep)) and f.endswith(SOURCE_SUFFIXES)]
        if not matches:
            raise SystemExit(f"mutate: no C++ source under '{path}'")
        chosen.extend(m for m in matches if m not in chosen)
    return chosen


# Process groups running now, so that an interrupt can end them all.
_running = set()
_running_lock = threading.Lock()


def run(cmd, timeout, cwd=None, env=None):
    """Runs cmd in its own process group; returns (exit status or None on
    timeout, output)."""
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    with _running_lock:
        _running.add(proc.pid)
    try:
        out, _ = proc.communicate(timeout=timeout)
        return proc.returncode, out.decode(errors="replace")
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        return None, out.decode(errors="replace")
    except BaseException:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        raise
    finally:
        with _running_lock:
            _running.discard(proc.pid)


def kill_running():
    with _running_lock:
        for pid in _running:
            try:
                os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class Clone:
    """One copy of the tree and its build. Clone 0 is BUILD_DIR/src and
    BUILD_DIR/build (or build-SANITIZER); clone k is src.k and build.k."""

    def __init__(self, build_root, index, sanitize):
        suffix = "" if index == 0 else f".{index}"
        self.index = index
        self.src = os.path.join(build_root, "src" + suffix)
        self.build = os.path.join(build_root, ("build-" + sanitize if sanitize else "build") + suffix)


def universal_mutants(args, source_path, mutant_dir):
    """Mutants made by universalmutator, as (path, line) pairs."""
    os.makedirs(mutant_dir, exist_ok=True)
    status, out = run([args.universal_mutate, source_path, "cpp", "--noCheck", "--mutantDir", mutant_dir], 600)
    if status != 0:
        raise RuntimeError(f"{args.universal_mutate} failed on {source_path}:\n{out}")
    base, ext = os.path.splitext(os.path.basename(source_path))
    mutants = []
    with open(source_path, encoding="utf-8") as f:
        original = f.read().split("\n")
    for name in sorted(os.listdir(mutant_dir)):
        if name.startswith(base + ".mutant.") and name.endswith(ext):
            path = os.path.join(mutant_dir, name)
            with open(path, encoding="utf-8") as f:
                changed = f.read().split("\n")
            line = next((k + 1 for k, (a, b) in enumerate(zip(original, changed)) if a != b), 0)
            mutants.append((path, line))
    return mutants


def make_mutants(args, rel, src, mutants_root, rules):
    mutant_dir = os.path.join(mutants_root, rel.replace(os.sep, "__"))
    shutil.rmtree(mutant_dir, ignore_errors=True)
    source_path = os.path.join(src, rel)
    if args.tool == "universalmutator":
        return universal_mutants(args, source_path, mutant_dir)
    return [(path, line) for path, line, _ in mutator.write_mutants(source_path, rules, mutant_dir)]


def pick(args, per_file):
    rng = random.Random(args.seed)
    picked = []
    for rel, mutants in per_file:
        if args.lines:
            low, high = (int(x) for x in args.lines.split("-"))
            mutants = [m for m in mutants if low <= m[1] <= high]
        if args.per_file and len(mutants) > args.per_file:
            mutants = sorted(rng.sample(mutants, args.per_file), key=lambda m: m[1])
        if args.sample < 1.0:
            mutants = [m for m in mutants if rng.random() < args.sample]
        picked.extend((rel, path, line) for path, line in mutants)
    if args.max and len(picked) > args.max:
        keep = set(rng.sample(range(len(picked)), args.max))
        picked = [m for k, m in enumerate(picked) if k in keep]
    return picked


def mutant_diff(rel, original, mutant_path):
    with open(mutant_path, encoding="utf-8") as f:
        changed = f.read()
    return "".join(difflib.unified_diff(original.splitlines(True), changed.splitlines(True),
                                        fromfile="a/" + rel, tofile="b/" + rel, n=1))


def stop_on_term(signum, frame):
    raise KeyboardInterrupt


def main(argv):
    args = parse_args(argv)
    signal.signal(signal.SIGTERM, stop_on_term)
    if args.lines and len(args.paths) != 1:
        raise SystemExit("mutate: --lines needs exactly one file")
    if args.jobs < 1:
        raise SystemExit("mutate: -j needs at least 1 clone")
    build_jobs = args.build_jobs or min(6, max(1, (os.cpu_count() or 6) // args.jobs))
    build_root = os.path.abspath(args.build_dir)
    clones = [Clone(build_root, k, args.sanitize) for k in range(args.jobs)]
    src = clones[0].src
    mutants_root = os.path.join(build_root, "mutants")

    files = repo_files()
    sources = chosen_sources(args.paths, files)
    for clone in clones:
        os.makedirs(clone.src, exist_ok=True)
        written = sync_copy(files, clone.src)
        log(f"mutate: the copy in {clone.src} took {written} changed files")
    log(f"mutate: {len(sources)} source files; {len(clones)} clone(s), each building with -j {build_jobs}")
    if args.sanitize:
        log(f"mutate: the mutants run against the {args.sanitize} sanitizer build of each clone")

    rules = mutator.load_rules(os.path.join(HERE, "cpp.rules"))
    per_file = [(rel, make_mutants(args, rel, src, mutants_root, rules)) for rel in sources]
    total = sum(len(m) for _, m in per_file)
    picked = pick(args, per_file)
    log(f"mutate: {total} mutants made by {args.tool}, {len(picked)} chosen")
    if args.list:
        for rel, path, line in picked:
            log(f"{rel}:{line} {os.path.basename(path)}")
        return 0

    env = dict(os.environ)
    # As scripts/test.sh runs the sanitizer builds: a failed allocation is
    # part of the behaviour under test, and every report ends the test.
    env.setdefault("ASAN_OPTIONS", "allocator_may_return_null=1:detect_leaks=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    env.setdefault("TSAN_OPTIONS", "allocator_may_return_null=1:halt_on_error=1")
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []

    def build_cmd(clone):
        return ["cmake", "--build", clone.build, "-j", str(build_jobs)]

    def ctest_cmd(clone):
        cmd = ["ctest", "--test-dir", clone.build, "-j", str(build_jobs), "--timeout", str(args.timeout),
               "--stop-on-failure", "--output-on-failure"]
        if args.exclude:
            cmd += ["-E", args.exclude]
        if args.tests:
            cmd += ["-R", args.tests]
        return cmd

    def prepare(clone, failures):
        if not os.path.exists(os.path.join(clone.build, "CMakeCache.txt")):
            status, out = run(["cmake", "-S", clone.src, "-B", clone.build, "-DCMAKE_BUILD_TYPE=Debug",
                               "-DPASR_WERROR=OFF", "-DPASR_SANITIZE=" + args.sanitize] + generator, 600)
            if status != 0:
                failures.append((clone, "cmake failed", out))
                return
        status, out = run(build_cmd(clone), 3600)
        if status != 0:
            failures.append((clone, "the unmutated sources do not build", out))

    log("mutate: building the unmutated clones and running the suite once")
    failures = []
    preparing = [threading.Thread(target=prepare, args=(clone, failures)) for clone in clones]
    for thread in preparing:
        thread.start()
    try:
        for thread in preparing:
            while thread.is_alive():
                thread.join(0.5)
    except KeyboardInterrupt:
        kill_running()
        raise SystemExit("mutate: interrupted while building the clones")
    if failures:
        clone, why, out = failures[0]
        log(out[-5000:])
        raise SystemExit(f"mutate: {why} in {clone.build}")
    started = time.monotonic()
    status, out = run(ctest_cmd(clones[0]), 3600, env=env)
    if status != 0:
        log(out[-5000:])
        raise SystemExit("mutate: the suite fails without any mutant; fix that first")
    log(f"mutate: the suite passes in {time.monotonic() - started:.0f} s")

    originals = {}
    for rel, _, _ in picked:
        if rel not in originals:
            with open(os.path.join(src, rel), encoding="utf-8") as f:
                originals[rel] = f.read()
    results = {}  # rel -> {"killed": n, "survived": n, "invalid": n, "timeout": n}
    survivors = []
    pending = list(enumerate(picked, 1))
    lock = threading.Lock()  # guards pending, results, survivors and the log
    stopping = threading.Event()

    def run_mutant(clone, rel, mutant_path):
        target = os.path.join(clone.src, rel)
        shutil.copyfile(mutant_path, target)
        started = time.monotonic()
        try:
            status, _ = run(build_cmd(clone), args.mutant_timeout)
            if status is None:
                return "timeout"
            if status != 0:
                return "invalid"
            left = max(1, args.mutant_timeout - int(time.monotonic() - started))
            status, _ = run(ctest_cmd(clone), left, env=env)
            return "timeout" if status is None else ("survived" if status == 0 else "killed")
        finally:
            with open(target, "w", encoding="utf-8") as f:
                f.write(originals[rel])  # a fresh time stamp: the next build recompiles it

    def work(clone):
        while not stopping.is_set():
            with lock:
                if not pending:
                    return
                count, (rel, mutant_path, line) = pending.pop(0)
            started = time.monotonic()
            verdict = run_mutant(clone, rel, mutant_path)
            if stopping.is_set():
                return  # ended by the interrupt: no verdict
            with lock:
                tally = results.setdefault(rel, {"killed": 0, "survived": 0, "invalid": 0, "timeout": 0})
                tally[verdict] += 1
                if verdict == "survived":
                    survivors.append((rel, line, mutant_diff(rel, originals[rel], mutant_path)))
                clone_note = f" [clone {clone.index}]" if len(clones) > 1 else ""
                log(f"[{count}/{len(picked)}] {rel}:{line} {os.path.basename(mutant_path)} {verdict} "
                    f"({time.monotonic() - started:.1f} s){clone_note}")

    interrupted = False
    run_started = time.monotonic()
    workers = [threading.Thread(target=work, args=(clone,)) for clone in clones]
    for worker in workers:
        worker.start()
    try:
        for worker in workers:
            while worker.is_alive():
                worker.join(0.5)
    except KeyboardInterrupt:
        interrupted = True
        stopping.set()
        kill_running()
        for worker in workers:
            worker.join()
        log("mutate: interrupted; the summary covers the mutants run so far")
    elapsed = time.monotonic() - run_started
    survivors.sort(key=lambda s: (s[0], s[1]))

    lines = ["", "Mutation summary (killed includes timeouts; invalid mutants do not build and are not counted)",
             f"{'file':40} {'killed':>7} {'survived':>9} {'invalid':>8}"]
    killed_all = survived_all = invalid_all = 0
    for rel in sources:
        if rel not in results:
            continue
        t = results[rel]
        killed = t["killed"] + t["timeout"]
        killed_all += killed
        survived_all += t["survived"]
        invalid_all += t["invalid"]
        lines.append(f"{rel:40} {killed:7} {t['survived']:9} {t['invalid']:8}")
    valid = killed_all + survived_all
    score = f"{100.0 * killed_all / valid:.1f}%" if valid else "n/a"
    lines.append(f"{'total':40} {killed_all:7} {survived_all:9} {invalid_all:8}   score {score}")
    done = sum(sum(t.values()) for t in results.values())
    if done:
        lines.append(f"{done} mutants in {elapsed / 60:.1f} min with {len(clones)} clone(s): "
                     f"{elapsed / done:.1f} s a mutant, {3600 * done / elapsed:.0f} an hour")
    if survivors:
        lines += ["", f"Survivors ({len(survivors)}):"]
        for rel, line, diff in survivors:
            lines += ["", f"--- {rel}:{line}", diff.rstrip("\n")]
    report = "\n".join(lines) + "\n"
    log(report)
    report_path = args.report or os.path.join(build_root, "report.txt")
    with open(report_path, "w", encoding="utf-8") as f:
        f.write(report)
    log(f"mutate: summary written to {report_path}")
    return 130 if interrupted else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
