#!/usr/bin/env python3
"""One interface, named alike in every file that names it: the .hal
versions, the device manifest fragment, the .rc's interface lines, the
framework compatibility matrix, hwservice_contexts, the service binary's
install path (device/service/Android.bp), the .rc's service path and
file_contexts. Prints one line per disagreement and exits 1 when there is
any.

Usage: device/checks/vendor-files-agree.py [TREE]   (default: this checkout)
"""
import glob
import os
import re
import sys
import xml.etree.ElementTree as ET


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def hidl_hals(path):
    """The <hal> entries of a VINTF file that are HIDL (the default format)."""
    return [hal for hal in ET.parse(path).getroot().iter("hal")
            if hal.get("format", "hidl") == "hidl"]


def main(tree):
    faults = []
    fault = faults.append

    # The .hal files: package, versions, interface names.
    versions, package, names = [], None, set()
    for hal in sorted(glob.glob(os.path.join(tree, "interface", "*", "*.hal"))):
        m = re.search(r"^\s*package\s+([\w.]+)@(\d+)\.(\d+)\s*;", read(hal), re.M)
        if not m:
            fault("%s: no package line" % hal)
            continue
        if package not in (None, m.group(1)):
            fault("%s: package %s, but another .hal says %s" % (hal, m.group(1), package))
        package = m.group(1)
        version = (int(m.group(2)), int(m.group(3)))
        if os.path.basename(os.path.dirname(hal)) != "%d.%d" % version:
            fault("%s: declares @%d.%d outside its version folder" % ((hal,) + version))
        versions.append(version)
        if os.path.basename(hal).startswith("I"):
            names.add(os.path.basename(hal)[:-4])
    if not package or len(names) != 1:
        fault("interface/: expected one package with one interface, found %s %s" % (package, sorted(names)))
        return faults
    (name,) = names
    major, newest = max(versions)
    minors = sorted({v[1] for v in versions if v[0] == major})

    # The service module: its binary, .rc and manifest fragment.
    bp_path = os.path.join(tree, "device", "service", "Android.bp")
    bp = read(bp_path)
    m = re.search(r"cc_binary\s*\{(.*?)\n\}", bp, re.S)
    if not m:
        fault("%s: no cc_binary" % bp_path)
        return faults
    module = m.group(1)
    def prop(key):
        found = re.search(r"\b%s:\s*(\"[^\"]*\"|\[[^\]]*\]|true|false)" % key, module)
        return found.group(1) if found else None
    binary = (prop("name") or '""').strip('"')
    if prop("vendor") != "true" or prop("relative_install_path") != '"hw"':
        fault("%s: %s must be vendor: true with relative_install_path \"hw\"" % (bp_path, binary))
    install_path = "/vendor/bin/hw/" + binary
    rc_files = re.findall(r'"([^"]+)"', prop("init_rc") or "")
    xml_files = re.findall(r'"([^"]+)"', prop("vintf_fragments") or "")
    if len(rc_files) != 1 or len(xml_files) != 1:
        fault("%s: expected one init_rc and one vintf_fragments, found %s and %s" % (bp_path, rc_files, xml_files))
        return faults
    rc_path = os.path.join(tree, "device", "service", rc_files[0])
    manifest_path = os.path.join(tree, "device", "service", xml_files[0])

    # The device manifest: the newest minor version only.
    instance = None
    for hal in hidl_hals(manifest_path):
        if hal.findtext("name") != package:
            fault("%s: names %s, not %s" % (manifest_path, hal.findtext("name"), package))
            continue
        if hal.findtext("transport") != "hwbinder":
            fault("%s: transport must be hwbinder" % manifest_path)
        fqnames = [f.text for f in hal.iter("fqname")]
        want = r"@%d\.%d::%s/(\S+)$" % (major, newest, name)
        matches = [re.match(want, f or "") for f in fqnames]
        if len(fqnames) != 1 or not matches[0]:
            fault("%s: fqname %s, want @%d.%d::%s/<instance>" % (manifest_path, fqnames, major, newest, name))
        else:
            instance = matches[0].group(1)
    if instance is None:
        fault("%s: declares no instance of %s" % (manifest_path, package))
        return faults

    # The .rc: the service at the install path, one interface line per version.
    rc = read(rc_path)
    services = re.findall(r"^service\s+(\S+)\s+(\S+)", rc, re.M)
    if [s[1] for s in services] != [install_path]:
        fault("%s: service path %s, but Android.bp installs %s" % (rc_path, [s[1] for s in services], install_path))
    declared = set(re.findall(r"^\s*interface\s+(\S+)\s+(\S+)\s*$", rc, re.M))
    wanted = {("%s@%d.%d::%s" % (package, major, minor, name), instance) for minor in minors}
    for missing in sorted(wanted - declared):
        fault("%s: no line \"interface %s %s\"" % ((rc_path,) + missing))
    for extra in sorted(declared - wanted):
        fault("%s: \"interface %s %s\" is not a version the manifest serves" % ((rc_path,) + extra))

    # The framework matrix: the package, a range that reaches the newest minor.
    matrices = sorted(glob.glob(os.path.join(tree, "device", "vintf", "*.xml")))
    if not any(hal.findtext("name") == package for m in matrices for hal in hidl_hals(m)):
        fault("device/vintf: no framework matrix lists %s" % package)
    for matrix_path in matrices:
        for hal in hidl_hals(matrix_path):
            if hal.findtext("name") != package:
                continue  # another HAL's entry
            version = hal.findtext("version") or ""
            m = re.match(r"(\d+)\.(\d+)(?:-(\d+))?$", version)
            if not m or int(m.group(1)) != major or int(m.group(3) or m.group(2)) != newest:
                fault("%s: version %r, want %d.x-%d" % (matrix_path, version, major, newest))
            iface = hal.find("interface")
            if iface is None or iface.findtext("name") != name or iface.findtext("instance") != instance:
                fault("%s: interface must be %s/%s" % (matrix_path, name, instance))

    sepolicy = os.path.join(tree, "device", "sepolicy")
    # hwservice_contexts: the interface, without a version.
    hw_path = os.path.join(sepolicy, "hwservice_contexts")
    if not re.search(r"^%s::%s\s+u:object_r:\w+:s0\s*$" % (re.escape(package), name), read(hw_path), re.M):
        fault("%s: no label for %s::%s" % (hw_path, package, name))
    # file_contexts: a label for the installed binary.
    fc_path = os.path.join(sepolicy, "file_contexts")
    labelled = False
    for line in read(fc_path).splitlines():
        words = line.split()
        if len(words) >= 2 and not words[0].startswith("#") and re.fullmatch(words[0], install_path):
            labelled = re.fullmatch(r"u:object_r:\w+_exec:s0", words[-1]) is not None
    if not labelled:
        fault("%s: no *_exec label matches %s" % (fc_path, install_path))
    return faults


if __name__ == "__main__":
    tree = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    found = main(tree)
    for line in found:
        print("vendor-files-agree: " + line, file=sys.stderr)
    sys.exit(1 if found else 0)
