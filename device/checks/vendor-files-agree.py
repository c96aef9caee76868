#!/usr/bin/env python3
"""One interface, named alike in every file that names it: the .hal
versions, the device manifest fragment, the .rc's interface lines, the
framework compatibility matrix, hwservice_contexts, the service binary's
install path (device/service/Android.bp), the .rc's service path and
file_contexts. And its stable AIDL form alike: the .aidl package and its
latest frozen version, each variant of the AIDL service
(device/aidl-service/Android.bp) with its manifest fragment's
<hal format="aidl"> (and HIDL entry, for the variant that serves both), its
.rc's interface lines and service path, the AIDL framework matrix,
sepolicy/aidl's service_contexts and file_contexts. Prints one line per
disagreement and exits 1 when there is any.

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


def aidl_hals(path):
    return [hal for hal in ET.parse(path).getroot().iter("hal") if hal.get("format") == "aidl"]


def bp_modules(bp, kind):
    """The bodies of the top-level modules of one kind in an Android.bp."""
    return re.findall(r"^%s\s*\{(.*?)\n\}" % kind, bp, re.S | re.M)


def bp_prop(module, key):
    found = re.search(r"\b%s:\s*(\"[^\"]*\"|\[[^\]]*\]|true|false)" % key, module)
    return found.group(1) if found else None


def bp_strings(module, key):
    return re.findall(r'"([^"]+)"', bp_prop(module, key) or "")


def exec_label_matches(fc_path, install_path):
    """Whether the last line of file_contexts that matches the path gives it an *_exec label."""
    labelled = False
    for line in read(fc_path).splitlines():
        words = line.split()
        if len(words) >= 2 and not words[0].startswith("#") and re.fullmatch(words[0], install_path):
            labelled = re.fullmatch(r"u:object_r:\w+_exec:s0", words[-1]) is not None
    return labelled


def check_aidl(tree, hidl, fault):
    """The stable AIDL interface and its service variants. hidl holds the HIDL
    package, interface name, major and newest minor, and the minors served."""
    src_dir = os.path.join(tree, "interface", "aidl")
    sources = sorted(glob.glob(os.path.join(src_dir, "**", "I*.aidl"), recursive=True))
    sources = [f for f in sources if "aidl_api" not in os.path.relpath(f, src_dir).split(os.sep)]
    # The interface a service publishes is the one no other interface hands out.
    code = {f: re.sub(r"/\*.*?\*/|//[^\n]*", "", read(f), flags=re.S) for f in sources}
    sources = [f for f in sources
               if not any(re.search(r"\b%s\b" % os.path.basename(f)[:-5], code[g]) for g in code if g != f)]
    if len(sources) != 1:
        fault("interface/aidl: expected one published interface, found %s" % sources)
        return
    text = read(sources[0])
    m = re.search(r"^\s*package\s+([\w.]+)\s*;", text, re.M)
    name = os.path.basename(sources[0])[:-5]
    if not m or not re.search(r"\binterface\s+%s\b" % name, text):
        fault("%s: no package line or no interface %s" % (sources[0], name))
        return
    package = m.group(1)
    if os.path.dirname(os.path.relpath(sources[0], src_dir)).replace(os.sep, ".") != package:
        fault("%s: package %s outside its folder" % (sources[0], package))
    descriptor = "%s.%s" % (package, name)

    # The module's frozen versions: the latest is what the service serves.
    aidl_bp_path = os.path.join(src_dir, "Android.bp")
    modules = bp_modules(read(aidl_bp_path), "aidl_interface")
    if len(modules) != 1 or (bp_prop(modules[0], "name") or "").strip('"') != package:
        fault("%s: expected one aidl_interface named %s" % (aidl_bp_path, package))
        return
    frozen = sorted(int(v) for v in re.findall(r'version:\s*"(\d+)"', modules[0]))
    dumps = sorted(int(d) for d in os.listdir(os.path.join(src_dir, "aidl_api", package)) if d.isdigit()) \
        if os.path.isdir(os.path.join(src_dir, "aidl_api", package)) else []
    if not frozen or frozen != dumps:
        fault("%s: versions_with_info %s, but aidl_api/%s holds %s" % (aidl_bp_path, frozen, package, dumps))
        return
    version = frozen[-1]

    sepolicy = os.path.join(tree, "device", "sepolicy", "aidl")
    sc_path = os.path.join(sepolicy, "service_contexts")
    fc_path = os.path.join(sepolicy, "file_contexts")
    service_bp_path = os.path.join(tree, "device", "aidl-service", "Android.bp")
    service_bp = read(service_bp_path)
    defaults = {(bp_prop(d, "name") or "").strip('"'): d for d in bp_modules(service_bp, "cc_defaults")}
    binaries = bp_modules(service_bp, "cc_binary")
    if not binaries:
        fault("%s: no cc_binary" % service_bp_path)
    instances = set()
    for module in binaries:
        binary = (bp_prop(module, "name") or '""').strip('"')
        inherited = "".join(defaults.get(d, "") for d in bp_strings(module, "defaults"))
        def prop(key):
            return bp_prop(module, key) or bp_prop(inherited, key)
        if prop("vendor") != "true" or prop("relative_install_path") != '"hw"':
            fault("%s: %s must be vendor: true with relative_install_path \"hw\"" % (service_bp_path, binary))
        install_path = "/vendor/bin/hw/" + (prop("stem") or '"%s"' % binary).strip('"')
        rc_files, xml_files = bp_strings(module, "init_rc"), bp_strings(module, "vintf_fragments")
        if len(rc_files) != 1 or len(xml_files) != 1:
            fault("%s: %s: expected one init_rc and one vintf_fragments, found %s and %s"
                  % (service_bp_path, binary, rc_files, xml_files))
            continue
        rc_path = os.path.join(tree, "device", "aidl-service", rc_files[0])
        manifest_path = os.path.join(tree, "device", "aidl-service", xml_files[0])

        # The manifest: the AIDL instance at the latest version; a HIDL entry
        # only as the HIDL service declares it.
        aidl_instance = None
        for hal in aidl_hals(manifest_path):
            if hal.findtext("name") != package:
                fault("%s: names %s, not %s" % (manifest_path, hal.findtext("name"), package))
                continue
            if hal.find("transport") is not None:
                fault("%s: an AIDL <hal> has no transport" % manifest_path)
            if (hal.findtext("version") or "1") != str(version):
                fault("%s: version %r, but the latest frozen version is %d"
                      % (manifest_path, hal.findtext("version"), version))
            fqnames = [f.text for f in hal.iter("fqname")]
            matches = [re.match(r"%s/(\S+)$" % name, f or "") for f in fqnames]
            if len(fqnames) != 1 or not matches[0]:
                fault("%s: fqname %s, want %s/<instance>" % (manifest_path, fqnames, name))
            else:
                aidl_instance = matches[0].group(1)
        if aidl_instance is None:
            fault("%s: declares no AIDL instance of %s" % (manifest_path, package))
            continue
        instances.add(aidl_instance)
        wanted = {("aidl", "%s/%s" % (descriptor, aidl_instance))}
        for hal in hidl_hals(manifest_path):
            fqnames = [f.text for f in hal.iter("fqname")]
            m = re.match(r"@%d\.%d::%s/(\S+)$" % (hidl["major"], hidl["newest"], hidl["name"]),
                         fqnames[0] if len(fqnames) == 1 else "")
            if hal.findtext("name") != hidl["package"] or hal.findtext("transport") != "hwbinder" or not m:
                fault("%s: the HIDL entry must be %s over hwbinder, fqname @%d.%d::%s/<instance>"
                      % (manifest_path, hidl["package"], hidl["major"], hidl["newest"], hidl["name"]))
                continue
            wanted |= {("%s@%d.%d::%s" % (hidl["package"], hidl["major"], minor, hidl["name"]), m.group(1))
                       for minor in hidl["minors"]}

        # The .rc: the service at the install path (with its arguments),
        # an interface line for each instance the manifest declares.
        rc = read(rc_path)
        services = re.findall(r"^service\s+(\S+)\s+(\S+)", rc, re.M)
        if [s[1] for s in services] != [install_path]:
            fault("%s: service path %s, but Android.bp installs %s" % (rc_path, [s[1] for s in services], install_path))
        declared = set(re.findall(r"^\s*interface\s+(\S+)\s+(\S+)\s*$", rc, re.M))
        for missing in sorted(wanted - declared):
            fault("%s: no line \"interface %s %s\"" % ((rc_path,) + missing))
        for extra in sorted(declared - wanted):
            fault("%s: \"interface %s %s\" is not an instance the manifest declares" % ((rc_path,) + extra))

        if not exec_label_matches(fc_path, install_path):
            fault("%s: no *_exec label matches %s" % (fc_path, install_path))

    # The framework matrix: the package, a version range that reaches the latest.
    matrices = sorted(glob.glob(os.path.join(tree, "device", "vintf", "*.xml")))
    if not any(hal.findtext("name") == package for m in matrices for hal in aidl_hals(m)):
        fault("device/vintf: no framework matrix lists the AIDL %s" % package)
    for matrix_path in matrices:
        for hal in aidl_hals(matrix_path):
            if hal.findtext("name") != package:
                continue
            text = hal.findtext("version") or "1"
            m = re.match(r"(\d+)(?:-(\d+))?$", text)
            if not m or int(m.group(2) or m.group(1)) != version:
                fault("%s: version %r, want a range up to %d" % (matrix_path, text, version))
            iface = hal.find("interface")
            if iface is None or iface.findtext("name") != name or iface.findtext("instance") not in instances:
                fault("%s: interface must be %s/%s" % (matrix_path, name, "|".join(sorted(instances))))

    # service_contexts (the device's vendor_service_contexts): each instance labelled.
    for instance in sorted(instances):
        if not re.search(r"^%s/%s\s+u:object_r:\w+:s0\s*$" % (re.escape(descriptor), re.escape(instance)),
                         read(sc_path), re.M):
            fault("%s: no label for %s/%s" % (sc_path, descriptor, instance))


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
    if not exec_label_matches(fc_path, install_path):
        fault("%s: no *_exec label matches %s" % (fc_path, install_path))

    if os.path.isdir(os.path.join(tree, "interface", "aidl")):
        check_aidl(tree, {"package": package, "name": name, "major": major, "newest": newest,
                          "minors": minors}, fault)
    return faults


if __name__ == "__main__":
    tree = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    found = main(tree)
    for line in found:
        print("vendor-files-agree: " + line, file=sys.stderr)
    sys.exit(1 if found else 0)
