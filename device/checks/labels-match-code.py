#!/usr/bin/env python3
"""The kernel paths the vendor files name against those the code opens:
every genfs_contexts line of device/sepolicy must label a path the device's
code opens (genfscon matches by prefix), and every /sys path the code opens
must be labelled by one of them (else it keeps the type sysfs, which the
service may not touch); every /sys line of a ueventd*.rc must give its mode
to an attribute the code opens. The code's paths are its string literals
under /sys and /proc, a printf conversion standing for any number.
Prints one line per disagreement and exits 1 when there is any.

Usage: device/checks/labels-match-code.py [TREE]   (default: this checkout)
"""
import fnmatch
import glob
import os
import re
import sys

# What runs in the domains of device/sepolicy: the system in the service
# processes, and the governor (pasr-client runs as root, on userdebug
# builds; tests, the simulated device and host tools aside).
CODE_DIRS = ["state", "kernel", "segments", "hotplug", "sources", "report", "service", "libpasrutils",
             "device/service", "device/aidl-service", "device/driver_wait", "governor"]
FS_ROOTS = {"sysfs": "/sys", "proc": "/proc"}
LITERAL = re.compile(r'"(/(?:sys|proc)/[^"\s]*)"')
CONVERSION = re.compile(r"%[-+ #0]*\d*(?:hh|h|ll|l|z|j|t)?[diouxX]")


def code_paths(tree):
    """{example path: where}: each literal with its numbers made 0."""
    paths = {}
    for folder in CODE_DIRS:
        for source in sorted(glob.glob(os.path.join(tree, folder, "**", "*.[ch]*"), recursive=True)):
            if not re.search(r"\.(cpp|cc|c|h)$", source):
                continue
            with open(source, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    for literal in LITERAL.findall(line):
                        example = CONVERSION.sub("0", literal)
                        paths.setdefault(example, "%s:%d" % (os.path.relpath(source, tree), number))
    return paths


def main(tree):
    faults = []
    paths = code_paths(tree)
    sysfs_paths = [p for p in paths if p.startswith("/sys/")]
    if not sysfs_paths:
        faults.append("no /sys path found in the code")

    genfs_path = os.path.join(tree, "device", "sepolicy", "genfs_contexts")
    labelled = []
    with open(genfs_path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            where = "%s:%d" % (os.path.relpath(genfs_path, tree), number)
            if words[0] != "genfscon" or len(words) < 4 or words[1] not in FS_ROOTS:
                faults.append("%s: not a genfscon line of sysfs or proc" % where)
                continue
            prefix = FS_ROOTS[words[1]] + words[2]
            labelled.append(prefix)
            if not any(p.startswith(prefix) for p in paths):
                faults.append("%s: labels %s, which no path the code opens begins with" % (where, prefix))
    for path in sorted(sysfs_paths):
        if not any(path.startswith(prefix) for prefix in labelled):
            faults.append("%s: opens %s, which genfs_contexts leaves unlabelled" % (paths[path], path))

    for rc in sorted(glob.glob(os.path.join(tree, "**", "ueventd*.rc"), recursive=True)):
        if os.path.relpath(rc, tree).startswith("build"):
            continue
        with open(rc, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                words = line.split()
                if len(words) != 5 or not words[0].startswith("/sys/"):
                    continue
                attribute = words[0] + "/" + words[1]
                if not any(fnmatch.fnmatchcase(p, attribute) for p in sysfs_paths):
                    faults.append("%s:%d: sets the mode of %s, which the code never opens"
                                  % (os.path.relpath(rc, tree), number, attribute))
    for fault in faults:
        print("labels-match-code: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))))
