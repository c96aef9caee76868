#!/usr/bin/env python3
"""The host's NDK-shaped headers of the AIDL interface against those the
platform's aidl generates: for every header of ours, the same enumerators
with the same values, the same parcelable fields with their types and
defaults, the same pure virtual methods (signatures), and the same version
and hash constants. A header of ours that the compiler does not write, or
one it writes for a type that we lack, is a fault too (its Bn and Bp
headers aside: the host needs only the server's base class). Prints one line per disagreement
and exits 1 when there is any.

Usage: device/checks/ndk-headers-agree.py GENERATED_INCLUDE OUR_INCLUDE
"""
import os
import re
import sys

PACKAGE = os.path.join("aidl", "vendor", "xol", "memory", "pasrmanager")


def code(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"^\s*#[^\n]*", " ", text, flags=re.M)
    return re.sub(r"\s+", " ", text)


def api(path):
    """What a header declares that its users depend on, as a set of lines."""
    text = code(path)
    found = set()
    for name, body in re.findall(r"enum class (\w+) : \w+ \{(.*?)\}", text):
        for enumerator in body.split(","):
            if enumerator.strip():
                found.add("enum %s %s" % (name, re.sub(r"\s+", "", enumerator)))
    for signature in re.findall(r"virtual (::ndk::ScopedAStatus \w+\(.*?\)) = 0;", text):
        found.add("method " + re.sub(r"\s*([(),*&<>])\s*", r"\1", signature))
    for name, value in re.findall(r"static (?:inline )?const (?:int32_t|std::string) (version|hash) = ([^;]+);", text):
        found.add("constant %s = %s" % (name, value.strip()))
    # Parcelable fields: "TYPE NAME = DEFAULT;" at class level.
    for field in re.findall(r"(?:^|(?<=[;{}:] ))((?:int32_t|int64_t|bool|std::string|std::vector<[\w:<>]+>) \w+(?: = [^;]+)?);",
                            text):
        found.add("field " + field)
    return found


def main(generated, ours):
    faults = []
    gen_dir, our_dir = os.path.join(generated, PACKAGE), os.path.join(ours, PACKAGE)
    written = set(os.listdir(gen_dir))
    # The Bn and Bp headers declare no API of their own.
    gen_headers = {h for h in written if not re.match(r"B[np]", h)}
    our_headers = set(os.listdir(our_dir))
    for header in sorted(our_headers - written):
        faults.append("%s: aidl writes no such header" % header)
    for header in sorted(gen_headers - our_headers):
        faults.append("%s: aidl writes it, the host has none" % header)
    for header in sorted(our_headers & gen_headers):
        want, have = api(os.path.join(gen_dir, header)), api(os.path.join(our_dir, header))
        for line in sorted(want - have):
            faults.append("%s: lacks %s" % (header, line))
        for line in sorted(have - want):
            faults.append("%s: has %s, which aidl does not write" % (header, line))
    for fault in faults:
        print("ndk-headers-agree: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
