#!/usr/bin/env python3
"""Checks init .rc files against init's grammar: the sections (service, on,
import), every service option and every action command by name, with the
number of arguments init accepts for it. ueventd's files (ueventd*.rc) are
checked against ueventd's grammar instead: permission lines of a /dev node
(path, mode, user, group) or of a /sys attribute (path, attribute, mode,
user, group). Prints one line per fault and exits 1 when there is any.

With --aids, the user and group names init and ueventd resolve (service
user and group, socket, chown, mkdir, ueventd's owner and group) must be
numbers or names of the platform's AID table (AID_<NAME> in libcutils'
android_filesystem_config.h, lowercased); a name init cannot resolve makes
it run the service as root (vendor API 34 and before) or refuse it. With
--caps, every capabilities name must be one of Linux's (CAP_<NAME> in
linux/capability.h), without which init refuses the service.

Usage: device/checks/init-rc-grammar.py [--aids HEADER] [--caps HEADER] FILE.rc...
"""
import os
import re
import sys

# The AID table's names that are no user or group: ranges and offsets.
AID_NOT_NAMES = re.compile(r"_(START|END|OFFSET)$|^(APP|USER)$")
# Friendly names that differ from their define (the header says so).
AID_RENAMED = {"media_codec": "mediacodec", "media_ex": "mediaex", "media_drm": "mediadrm"}


def aid_names(header):
    names = set()
    with open(header, encoding="utf-8") as f:
        for define in re.findall(r"^#define AID_(\w+)\s+\d+", f.read(), re.M):
            if not AID_NOT_NAMES.search(define):
                name = define.lower()
                names.add(AID_RENAMED.get(name, name))
    return names


def capability_names(header):
    with open(header, encoding="utf-8") as f:
        return set(re.findall(r"^#define CAP_(\w+)\s+\d+\s*$", f.read(), re.M))


class Names:
    """The names to resolve against (None: not checked)."""
    aids = None
    caps = None

    @classmethod
    def ids(cls, where, what, words):
        if cls.aids is None:
            return []
        return ["%s: %s %r is not a number nor a name of the AID table" % (where, what, word)
                for word in words if not word.isdigit() and word not in cls.aids]

    @classmethod
    def capabilities(cls, where, words):
        if cls.caps is None:
            return []
        return ["%s: %r is not a Linux capability" % (where, word) for word in words if word not in cls.caps]

INF = None  # no upper bound

# Service options: (fewest, most) arguments after the keyword.
SERVICE_OPTIONS = {
    "capabilities": (0, INF), "class": (1, INF), "console": (0, 1), "critical": (0, 2),
    "disabled": (0, 0), "enter_namespace": (2, 2), "file": (2, 2), "gentle_kill": (0, 0),
    "group": (1, INF), "interface": (2, 2), "ioprio": (2, 2), "keycodes": (1, INF),
    "memcg.limit_in_bytes": (1, 1), "memcg.limit_percent": (1, 1),
    "memcg.limit_property": (1, 1), "memcg.soft_limit_in_bytes": (1, 1),
    "memcg.swappiness": (1, 1), "namespace": (1, 1), "oneshot": (0, 0),
    "onrestart": (1, INF), "oom_score_adjust": (1, 1), "override": (0, 0),
    "priority": (1, 1), "reboot_on_failure": (1, 1), "restart_period": (1, 1),
    "rlimit": (3, 3), "seclabel": (1, 1), "setenv": (2, 2), "shutdown": (1, 1),
    "sigstop": (0, 0), "socket": (3, 6), "stdio_to_kmsg": (0, 0),
    "task_profiles": (1, INF), "timeout_period": (1, 1), "updatable": (0, 0),
    "user": (1, 1), "writepid": (1, INF),
}

# Action commands.
COMMANDS = {
    "bootchart": (1, 1), "chmod": (2, 2), "chown": (2, 3), "class_reset": (1, 1),
    "class_restart": (1, 2), "class_start": (1, 1), "class_start_post_data": (1, 1),
    "class_stop": (1, 1), "copy": (2, 2), "copy_per_line": (2, 2), "domainname": (1, 1),
    "enable": (1, 1), "exec": (1, INF), "exec_background": (1, INF), "exec_start": (1, 1),
    "export": (2, 2), "hostname": (1, 1), "ifup": (1, 1), "insmod": (1, INF),
    "interface_restart": (1, 1), "interface_start": (1, 1), "interface_stop": (1, 1),
    "load_exports": (1, 1), "load_persist_props": (0, 0), "load_system_props": (0, 0),
    "loglevel": (1, 1), "mark_post_data": (0, 0), "mkdir": (1, 6), "mount": (3, INF),
    "mount_all": (0, INF), "perform_apex_config": (0, 0), "readahead": (1, 2),
    "restart": (1, 2), "restorecon": (1, INF), "restorecon_recursive": (1, INF),
    "rm": (1, 1), "rmdir": (1, 1), "setprop": (2, 2), "setrlimit": (3, 3),
    "start": (1, 1), "stop": (1, 1), "swapon_all": (0, 1), "symlink": (2, 2),
    "sysclktz": (1, 1), "trigger": (1, 1), "umount": (1, 1), "umount_all": (0, 1),
    "verity_update_state": (0, 0), "wait": (1, 2), "wait_for_prop": (2, 2),
    "write": (2, 2),
}

SERVICE_NAME = re.compile(r"^[A-Za-z0-9_.\-]+$")


def count_ok(bounds, n):
    low, high = bounds
    return n >= low and (high is INF or n <= high)


def wanted(bounds):
    low, high = bounds
    if high is INF:
        return "at least %d" % low
    return "%d" % low if low == high else "%d to %d" % (low, high)


UEVENTD_KEYWORDS = {
    "subsystem": (1, 1), "firmware_directories": (1, INF), "external_firmware_handler": (3, 3),
    "modalias_handling": (1, 1), "uevent_socket_rcvbuf_size": (1, 1),
    "parallel_restorecon": (1, 1), "parallel_restorecon_dir": (1, 1),
}
MODE = re.compile(r"^0?[0-7]{3}$")


def check_ueventd(path):
    faults = []
    in_subsystem = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            where = "%s:%d" % (path, number)
            keyword = words[0]
            if keyword.startswith("/"):
                in_subsystem = False
                fields = 5 if keyword.startswith("/sys/") else 4
                if len(words) != fields:
                    faults.append("%s: a %s permission line has %d fields, not %d"
                                  % (where, keyword.split("/")[1], fields, len(words)))
                elif not MODE.match(words[fields - 3]):
                    faults.append("%s: %r is not an octal mode" % (where, words[fields - 3]))
                else:
                    faults += Names.ids(where, "owner", words[fields - 2:fields - 1])
                    faults += Names.ids(where, "group", words[fields - 1:])
            elif keyword in ("devname", "dirname") and in_subsystem:
                if len(words) != 2:
                    faults.append("%s: %s takes 1 argument" % (where, keyword))
            elif keyword in UEVENTD_KEYWORDS:
                in_subsystem = keyword == "subsystem"
                if not count_ok(UEVENTD_KEYWORDS[keyword], len(words) - 1):
                    faults.append("%s: %s takes %s arguments, not %d"
                                  % (where, keyword, wanted(UEVENTD_KEYWORDS[keyword]), len(words) - 1))
            else:
                faults.append("%s: %r is not a ueventd line" % (where, keyword))
    return faults


def check(path):
    if os.path.basename(path).startswith("ueventd"):
        return check_ueventd(path)
    faults = []
    section = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    joined = []
    pending, start = "", 0
    for number, line in enumerate(lines, 1):
        if not pending:
            start = number
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        joined.append((start, pending + line))
        pending = ""
    for number, line in joined:
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        where = "%s:%d" % (path, number)
        keyword, args = words[0], words[1:]
        if keyword == "service":
            section = "service"
            if len(args) < 2:
                faults.append("%s: service needs a name and a path" % where)
            elif not SERVICE_NAME.match(args[0]):
                faults.append("%s: service name %r has characters init refuses" % (where, args[0]))
            elif not args[1].startswith("/"):
                faults.append("%s: service %s: %r is not an absolute path" % (where, args[0], args[1]))
        elif keyword == "on":
            section = "on"
            if not args:
                faults.append("%s: on needs a trigger" % where)
        elif keyword == "import":
            section = None
            if len(args) != 1:
                faults.append("%s: import takes 1 argument, not %d" % (where, len(args)))
        elif section == "service":
            bounds = SERVICE_OPTIONS.get(keyword)
            if bounds is None:
                faults.append("%s: %r is not a service option" % (where, keyword))
            elif not count_ok(bounds, len(args)):
                faults.append("%s: service option %s takes %s arguments, not %d"
                              % (where, keyword, wanted(bounds), len(args)))
            elif keyword in ("user", "group"):
                faults += Names.ids(where, keyword, args)
            elif keyword == "socket":
                faults += Names.ids(where, "socket owner", args[3:5])
            elif keyword == "capabilities":
                faults += Names.capabilities(where, args)
        elif section == "on":
            bounds = COMMANDS.get(keyword)
            if bounds is None:
                faults.append("%s: %r is not an action command" % (where, keyword))
            elif not count_ok(bounds, len(args)):
                faults.append("%s: command %s takes %s arguments, not %d"
                              % (where, keyword, wanted(bounds), len(args)))
            elif keyword == "chown":
                faults += Names.ids(where, "owner", args[:-1])
            elif keyword == "mkdir":
                faults += Names.ids(where, "owner", [a for a in args[2:4] if not a.startswith("encryption=")])
        else:
            faults.append("%s: %r outside a service or on section" % (where, keyword))
    return faults


def main(paths):
    while paths and paths[0] in ("--aids", "--caps"):
        if paths[0] == "--aids":
            Names.aids = aid_names(paths[1])
        else:
            Names.caps = capability_names(paths[1])
        paths = paths[2:]
    if not paths:
        print("init-rc-grammar: no .rc file given", file=sys.stderr)
        return 1
    faults = [fault for path in paths for fault in check(path)]
    for fault in faults:
        print("init-rc-grammar: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
