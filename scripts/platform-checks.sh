#!/usr/bin/env bash
# Checks of the device side with the platform's own tools and files:
#   hidl      hidl-gen -L check and -L hash of every version, with the
#             platform's android.hidl .hal files as root; the hashes against
#             interface/current.txt; -L androidbp against interface/*/Android.bp;
#   sepolicy  device/sepolicy compiled with the platform policy of Android 11
#             and of Android 14 (m4, checkpolicy, the platform's neverallow
#             rules), and with its aidl/ folder too with that of Android 14;
#             every type our contexts files name declared with the
#             attribute its file requires (seinfo), and what the service,
#             a client domain compiled in for the checks and the governor
#             must be allowed granted (setools);
#   aidl      the platform's AIDL compiler (built from its sources, kept in
#             the build folder): every frozen version and current/ exactly
#             what its --dumpapi writes; --checkapi between consecutive
#             versions and between the latest and the sources;
#   api       device/checks/aidl-api.sh: the frozen versions' hashes as Soong
#             verifies them, and each as the commit that froze it holds it;
#   compile   the system's sources, the services, pasr-client and the
#             governor compiled (syntax and types, no link) with clang
#             against libhidl's, libhwbinder's and libbinder_ndk's headers,
#             the headers hidl-gen makes from the platform's .hal files and
#             the NDK code that aidl makes of every frozen version and of
#             current (itself compiled too), with Soong's global flags; the
#             host's NDK-shaped headers against aidl's;
#   rc        every *.rc of the tree against init's (or ueventd's) grammar,
#             user and group names against the platform's AID table and
#             capabilities against Linux's;
#   agree     the interface named alike by the .hal versions, the manifest,
#             the .rc, the matrix, hwservice_contexts, the install path and
#             file_contexts; and the AIDL one by its frozen version, each
#             AIDL service variant's manifest, .rc and install path, the
#             AIDL matrix, service_contexts and file_contexts; the paths
#             genfs_contexts labels and ueventd's lines give modes to
#             against the paths the code opens.
#
# The platform's files come from the environment, each defaulting to
# ../shared/aosp beside the checkout: AOSP_SEPOLICY_11, AOSP_SEPOLICY_14,
# AOSP_LIBHIDL (system/libhidl), AOSP_LIBHWBINDER (system/libhwbinder),
# AOSP_LIBBINDER_NDK (frameworks/native), AOSP_AIDL (system/tools/aidl),
# AOSP_LIBCUTILS (system/core's libcutils, for its AID table). A
# check whose input is missing is skipped with a note, unless CI=true. The
# compiler built from AOSP_AIDL is kept in PASR_PLATFORM_BUILD (default
# build-platform-checks).
#
# Usage: scripts/platform-checks.sh [CHECK...]   (default: all of them)
#        scripts/platform-checks.sh --self-test
#          plants faults one at a time in scratch copies of the tree and
#          fails unless every one of them is caught (PASR_SELF_TEST_ONLY=TEXT:
#          only the plants whose name holds TEXT; PASR_SELF_TEST_JOBS: how
#          many at a time, default 3).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
aosp_default=$(cd "$repo/.." && pwd)/shared/aosp
: "${AOSP_SEPOLICY_11:=$aosp_default/sepolicy-android11}"
: "${AOSP_SEPOLICY_14:=$aosp_default/sepolicy-android14}"
: "${AOSP_LIBHIDL:=$aosp_default/libhidl-android10}"
: "${AOSP_LIBHWBINDER:=$aosp_default/libhwbinder-android14}"
: "${AOSP_LIBBINDER_NDK:=$aosp_default/libbinder_ndk-android14}"
: "${AOSP_AIDL:=$aosp_default/aidl-android14}"
: "${AOSP_LIBCUTILS:=$aosp_default/libcutils-android14}"
export AOSP_SEPOLICY_11 AOSP_SEPOLICY_14 AOSP_LIBHIDL AOSP_LIBHWBINDER AOSP_LIBBINDER_NDK AOSP_AIDL AOSP_LIBCUTILS
# The AIDL compiler built from AOSP_AIDL is kept here between runs.
: "${PASR_PLATFORM_BUILD:=$repo/build-platform-checks}"
export PASR_PLATFORM_BUILD

# A self-test's run on a scratch copy finds them installed by the run that
# started it.
[[ -n "${PASR_CHECK_TREE:-}" ]] || bash "$repo/scripts/deps.sh" --platform-checks

# The tree checked: this checkout, or a scratch copy in the self-test.
tree=${PASR_CHECK_TREE:-$repo}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

note() { echo "platform-checks: $*" >&2; }
skipped=()

# needs NAME DIR...: true when every DIR exists; else skips (or, under CI,
# fails) the check NAME.
needs() {
  local name=$1 dir
  shift
  for dir in "$@"; do
    if [[ ! -d "$dir" ]]; then
      if [[ "${CI:-}" == "true" ]]; then
        note "$name: $dir is missing, and CI requires it"
        return 2
      fi
      note "$name: skipped: $dir is missing"
      skipped+=("$name")
      return 1
    fi
  done
}

package=vendor.xol.memory.pasrmanager
versions() { (cd "$tree/interface" && ls -d [0-9]*.[0-9]* | sort -V); }

# hidl-gen with our interface/ and the platform's android.hidl root.
hidl_gen() {
  hidl-gen -r "$package:$tree/interface" -r "android.hidl:$AOSP_LIBHIDL/transport" "$@"
}

# What of an Android.bp is compared: comments and blank lines go; hidl-gen
# writes product_specific: true for every vendor package, which we leave out
# (the service is a vendor module, and an interface library on /product
# would be out of its reach); the order of the interfaces list is not
# Soong's concern, so it is sorted.
normalise_bp() {
  python3 - "$1" <<'PY'
import re, sys
text = re.sub(r"//[^\n]*", "", open(sys.argv[1]).read())
lines = [l for l in text.splitlines() if l.strip() and l.strip() != "product_specific: true,"]
out, items = [], None
for line in lines:
    if items is not None:
        if line.strip() == "],":
            out += sorted(items) + [line]
            items = None
        else:
            items.append(line)
    else:
        out.append(line)
        if line.strip() == "interfaces: [":
            items = []
print("\n".join(out))
PY
}

check_hidl() {
  needs hidl "$AOSP_LIBHIDL/transport" || return $(( $? == 2 ))
  local failed=0 version hashes line
  for version in $(versions); do
    hidl_gen -L check "$package@$version" || { note "hidl: hidl-gen refuses $package@$version"; failed=1; continue; }
    hashes=$(hidl_gen -L hash "$package@$version") || { note "hidl: no hash of $package@$version"; failed=1; continue; }
    while read -r line; do
      if ! grep -qxF "$line" "$tree/interface/current.txt"; then
        note "hidl: hidl-gen hashes \"$line\", which interface/current.txt does not release"
        failed=1
      fi
    done <<<"$hashes"
    hidl_gen -o "$work/bp" -L androidbp "$package@$version" || { failed=1; continue; }
    local generated
    generated=$(find "$work/bp" -path "*/$version/Android.bp")
    if ! diff -u <(normalise_bp "$generated") <(normalise_bp "$tree/interface/$version/Android.bp") >&2; then
      note "hidl: interface/$version/Android.bp differs from what hidl-gen -L androidbp writes"
      failed=1
    fi
    rm -rf "$work/bp"
  done
  return $failed
}

# The stable AIDL interface: its sources and its frozen dumps.
aidl_root=$tree/interface/aidl
aidl_api=$aidl_root/aidl_api/$package
frozen_aidl_versions() { (cd "$aidl_api" && ls -d [0-9]* 2>/dev/null | grep -xE '[0-9]+' | sort -n); }
latest_aidl_version() { frozen_aidl_versions | tail -n1; }
aidl_frozen() { grep -qE '^\s*frozen:\s*true' "$aidl_root/Android.bp"; }

# aidl_compiler: the platform's compiler from AOSP_AIDL, built once into
# the build folder; its path in $aidl_bin.
aidl_bin=""
aidl_compiler() {
  [[ -n "$aidl_bin" ]] && return 0
  aidl_bin=$(bash "$repo/device/checks/build-aidl.sh" "$AOSP_AIDL" "$PASR_PLATFORM_BUILD") ||
    { note "aidl: the compiler does not build from $AOSP_AIDL"; return 1; }
}

# dump_api IN OUT [frozen]: what aidl --dumpapi writes of the .aidl files
# under IN, as `m …-update-api` writes current/. A frozen dump given back to
# it would keep its header as the package's comment, so that goes first.
dump_api() {
  local in=$1 out=$2 copy=$work/dump-input rel
  local files=()
  rm -rf "$copy" "$out"
  mkdir -p "$out"
  while IFS= read -r -d '' rel; do
    mkdir -p "$copy/$(dirname "$rel")"
    if [[ "${3:-}" == frozen ]]; then
      sed -n '/^package /,$p' "$in/$rel" >"$copy/$rel"
    else
      cp "$in/$rel" "$copy/$rel"
    fi
    files+=("$copy/$rel")
  done < <(cd "$in" && find . -name '*.aidl' -not -path './aidl_api/*' -print0 | LC_ALL=C sort -z)
  "$aidl_bin" --dumpapi --structured --stability vintf --out "$out" -I "$copy" "${files[@]}"
}

# checkapi LEVEL OLD NEW
checkapi() { "$aidl_bin" --checkapi="$1" --stability vintf "$2" "$3"; }

check_aidl() {
  needs aidl "$AOSP_AIDL" || return $(( $? == 2 ))
  aidl_compiler || return 1
  local failed=0 version previous="" level
  if ! dump_api "$aidl_root" "$work/tot"; then
    note "aidl: aidl --dumpapi refuses interface/aidl"
    return 1
  fi
  if ! diff -ru "$work/tot" "$aidl_api/current" >&2; then
    note "aidl: aidl_api/$package/current is not what aidl --dumpapi writes of the sources (m $package-update-api)"
    failed=1
  fi
  for version in $(frozen_aidl_versions); do
    if ! dump_api "$aidl_api/$version" "$work/dump-$version" frozen; then
      note "aidl: aidl --dumpapi refuses version $version"
      failed=1
      continue
    fi
    if ! diff -ru -x .hash "$work/dump-$version" "$aidl_api/$version" >&2; then
      note "aidl: version $version is not what aidl --dumpapi writes"
      failed=1
    fi
    if [[ -n "$previous" ]] && ! checkapi compatible "$aidl_api/$previous" "$aidl_api/$version"; then
      note "aidl: version $version is not a compatible extension of version $previous"
      failed=1
    fi
    previous=$version
  done
  [[ -n "$previous" ]] || { note "aidl: aidl_api/$package holds no frozen version"; return 1; }
  # frozen: true says the sources are the latest version; else they may
  # only extend it.
  level=compatible
  aidl_frozen && level=equal
  if ! checkapi "$level" "$aidl_api/$previous" "$work/tot"; then
    note "aidl: the sources are not $level to version $previous (aidl --checkapi=$level)"
    failed=1
  fi
  return $failed
}

# ndk_backend VERSION: the NDK code aidl generates for a frozen version (as
# Soong's …-V<N>-ndk does, from its dump with its hash) or for current
# (from the sources: the latest version again while the module is frozen,
# the next one otherwise), under $work/ndk/VERSION/{include,src}.
ndk_backend() {
  local version=$1 out=$work/ndk/$1 in number hash
  [[ -d "$out/include" ]] && return 0
  if [[ "$version" == current ]]; then
    in=$aidl_root
    number=$(latest_aidl_version)
    if aidl_frozen; then
      hash=$(tail -n1 "$aidl_api/$number/.hash")
    else
      number=$((number + 1)) hash=notfrozen
    fi
  else
    in=$aidl_api/$version number=$version hash=$(tail -n1 "$aidl_api/$version/.hash")
  fi
  local files=()
  mapfile -t files < <(find "$in" -name '*.aidl' -not -path "$in/aidl_api/*" | LC_ALL=C sort)
  mkdir -p "$out/include" "$out/src"
  "$aidl_bin" --lang=ndk --structured --stability vintf --version "$number" --hash "$hash" \
    --min_sdk_version current -I "$in" -h "$out/include" -o "$out/src" "${files[@]}" ||
    { note "ndk: aidl --lang=ndk refuses ${version}"; rm -rf "$out"; return 1; }
}

# compile_policy PLATFORM OUT [DIR...]: the platform policy with
# device/sepolicy (and each further vendor policy DIR), as a device's build
# puts it together, into the binary policy OUT.
compile_policy() {
  local p=$1 out=$2 v=$tree/device/sepolicy dir
  shift 2
  local vendor_te=("$v"/*.te)
  for dir in "$@"; do vendor_te+=("$dir"/*.te); done
  local macros=("$p/private/security_classes" "$p/private/initial_sids" "$p/private/access_vectors"
                "$p/public/global_macros" "$p/public/neverallow_macros" "$p/private/mls_macros"
                "$p/private/mls_decl" "$p/private/mls" "$p/private/policy_capabilities"
                "$p/public/te_macros")
  [[ -f "$p/flagging/te_macros" ]] && macros+=("$p/flagging/te_macros")
  macros+=("$p/public/ioctl_defines" "$p/public/ioctl_macros")
  local rules=("$p/public/attributes" "$p/private/attributes" "$p"/public/*.te "$p"/private/*.te
               "$p"/vendor/*.te "${vendor_te[@]}" "$p/private/roles_decl" "$p/public/roles" "$p/private/users"
               "$p/private/initial_sid_contexts" "$p/private/fs_use" "$p/private/genfs_contexts")
  [[ -f "$v/genfs_contexts" ]] && rules+=("$v/genfs_contexts")
  rules+=("$p/private/port_contexts")
  # The target variables the platform's macros test, for a user build of a
  # full-Treble device.
  m4 --fatal-warnings -s -D mls_num_sens=1 -D mls_num_cats=1024 -D target_build_variant=user \
    -D target_with_dexpreopt=false -D target_arch=arm64 -D target_with_native_coverage=false \
    -D target_full_treble=true -D target_compatible_property=true -D target_exclude_build_test=false \
    -D target_requires_insecure_execmem_for_swiftshader=false -D target_enforce_debugfs_restriction=true \
    -D target_recovery=false -D target_board_api_level=34 \
    "${macros[@]}" "${rules[@]}" >"$out.conf" &&
    checkpolicy -M -c 30 -o "$out" "$out.conf" >"$out.log" 2>&1 || { cat "$out.log" >&2; return 1; }
}

# has_attributes POLICY TYPE ATTRIBUTE... (seinfo's "type T, a, b;").
has_attributes() {
  local policy=$1 type=$2 declared attribute
  shift 2
  declared=$(seinfo "$policy" -x -t "$type" 2>/dev/null | sed -n "s/^ *type $type,\(.*\);/\1/p" | tr -d ' ')
  if [[ -z "$declared" ]]; then
    note "sepolicy: type $type is not declared"
    return 1
  fi
  for attribute in "$@"; do
    [[ ",$declared," == *",$attribute,"* ]] || { note "sepolicy: type $type lacks attribute $attribute"; return 1; }
  done
}

# check_contexts POLICY DIR: the types every contexts file of DIR names,
# and what each must be; a file there that no rule covers is a fault, not
# a pass. Folders (aidl/) are checked on their own, with their policy.
check_contexts() {
  local policy=$1 dir=$2 failed=0 file path type attributes
  for file in "$dir"/*; do
    [[ -d "$file" ]] && continue
    case "$(basename "$file")" in
      *.te | README.md) continue ;;
    esac
    while read -r path type; do
      case "$(basename "$file")" in
        file_contexts)
          attributes=(file_type)
          [[ "$path" == /vendor* || "$path" == "/(vendor|system/vendor)"* ]] && attributes+=(vendor_file_type)
          [[ "$type" == *_exec ]] && attributes+=(exec_type) ;;
        genfs_contexts)
          attributes=(fs_type)
          [[ "$path" == sysfs ]] && attributes+=(sysfs_type)
          [[ "$path" == proc ]] && attributes+=(proc_type) ;;
        hwservice_contexts) attributes=(hwservice_manager_type) ;;
        property_contexts) attributes=(property_type) ;;
        service_contexts) attributes=(service_manager_type) ;;
        vndservice_contexts) attributes=(vndservice_manager_type) ;;
        *) note "sepolicy: $(basename "$file"): no rule says what its types must be"; return 1 ;;
      esac
      has_attributes "$policy" "$type" "${attributes[@]}" || failed=1
    done < <(awk -v kind="$(basename "$file")" '
      /^[[:space:]]*(#|$)/ {next}
      {
        if (kind == "genfs_contexts") { where = $2; label = $4 }
        else { where = $1; label = (kind == "property_contexts") ? $2 : $NF }
        split(label, parts, ":"); print where, parts[3]
      }' "$file")
  done
  return $failed
}

# check_rights POLICY: every "source target class permission" line on
# stdin granted in the compiled policy.
check_rights() { /usr/bin/python3 "$repo/device/checks/policy-rights.py" "$1"; }

# What the service must be allowed: publish its hwservice, call the
# allocator, read and write the kernel's files and read its property; and
# what a client (pasr_check_client, a domain of the checks' own declared as
# the README tells a client to) may do: find the service and call it, map
# the allocator's memory. Rights are asked of domains, never of an
# attribute the binary policy expands (hal_pasr_client is empty there, and
# sesearch would take it for any source).
check_service_rights() {
  check_rights "$1" <<'RIGHTS'
hal_pasr_default hal_pasr_hwservice hwservice_manager add
hal_pasr_default hwservicemanager binder call
hal_pasr_default hal_allocator_default binder call
hal_pasr_default sysfs_pasr_memory file write
hal_pasr_default sysfs_pasr_memory file read
hal_pasr_default sysfs_pasr_mem_offline file read
hal_pasr_default proc_meminfo file read
hal_pasr_default proc_zoneinfo file read
hal_pasr_default vendor_pasr_prop file read
hal_pasr_default pasr_check_client binder call
pasr_check_client hal_pasr_hwservice hwservice_manager find
pasr_check_client hal_pasr_default binder call
pasr_check_client hal_allocator_default fd use
RIGHTS
}

# What the AIDL service adds: publish its service with servicemanager over
# /dev/binder; a client find it there, which takes a call to servicemanager.
check_aidl_service_rights() {
  check_rights "$1" <<'RIGHTS'
hal_pasr_default hal_pasr_service service_manager add
hal_pasr_default servicemanager binder call
pasr_check_client hal_pasr_service service_manager find
pasr_check_client servicemanager binder call
pasr_check_client hal_pasr_default binder call
RIGHTS
}

# The governor: PSI triggers on /proc/pressure/memory (read, and a write
# registers one) with a window below 2 s (SYS_RESOURCE), the figures it
# reads, its properties, and IPasrManager over hwbinder.
check_governor_rights() {
  check_rights "$1" <<'RIGHTS'
pasr_governor proc_pressure_mem file open
pasr_governor proc_pressure_mem file read
pasr_governor proc_pressure_mem file write
pasr_governor pasr_governor capability sys_resource
pasr_governor proc filesystem getattr
pasr_governor proc_meminfo file read
pasr_governor sysfs_pasr_memory file read
pasr_governor sysfs_pasr_mem_offline file read
pasr_governor vendor_pasr_governor_prop file read
pasr_governor hwservicemanager binder call
pasr_governor hal_pasr_hwservice hwservice_manager find
pasr_governor hal_pasr_default binder call
hal_pasr_default pasr_governor binder call
RIGHTS
}

# The governor as a client of the AIDL service, its first choice.
check_governor_aidl_rights() {
  check_rights "$1" <<'RIGHTS'
pasr_governor servicemanager binder call
pasr_governor hal_pasr_service service_manager find
servicemanager pasr_governor binder call
servicemanager pasr_governor process getattr
RIGHTS
}

check_sepolicy() {
  needs sepolicy "$AOSP_SEPOLICY_11" "$AOSP_SEPOLICY_14" || return $(( $? == 2 ))
  local failed=0 release
  local client=$tree/device/checks/client-policy aidl=$tree/device/sepolicy/aidl
  # The three policies compile side by side: device/sepolicy with the
  # platform policy of Android 11 and of 14, and with aidl/ too with 14's
  # alone: aidl/ declares its service type a hal_service_type, an attribute
  # the platform policy has only since Android 14 (11's refuses it), the
  # first release whose launching devices the AIDL service is for.
  local -A compiling=()
  compile_policy "$AOSP_SEPOLICY_11" "$work/policy11" "$client" & compiling[11]=$!
  compile_policy "$AOSP_SEPOLICY_14" "$work/policy14" "$client" & compiling[14]=$!
  compile_policy "$AOSP_SEPOLICY_14" "$work/policy14-aidl" "$aidl" "$client" & compiling[14-aidl]=$!
  for release in 11 14; do
    if ! wait "${compiling[$release]}"; then
      note "sepolicy: device/sepolicy does not compile with the platform policy of Android $release"
      failed=1
      continue
    fi
    check_contexts "$work/policy$release" "$tree/device/sepolicy" || failed=1
    check_service_rights "$work/policy$release" || failed=1
    check_governor_rights "$work/policy$release" || failed=1
  done
  if ! wait "${compiling[14-aidl]}"; then
    note "sepolicy: device/sepolicy with aidl/ does not compile with the platform policy of Android 14"
    return 1
  fi
  check_contexts "$work/policy14-aidl" "$tree/device/sepolicy" || failed=1
  check_contexts "$work/policy14-aidl" "$aidl" || failed=1
  check_service_rights "$work/policy14-aidl" || failed=1
  check_aidl_service_rights "$work/policy14-aidl" || failed=1
  check_governor_rights "$work/policy14-aidl" || failed=1
  check_governor_aidl_rights "$work/policy14-aidl" || failed=1
  return $failed
}

# compile_each FLAG... -- SRC...: every source with clang, in parallel;
# one line for each that does not compile.
compile_each() {
  local flags=()
  while [[ "$1" != -- ]]; do flags+=("$1"); shift; done
  shift
  [[ $# -gt 0 ]] || return 0
  printf '%s\0' "$@" | TREE=$tree xargs -0 -P 8 -I{} sh -c '
    clang++ "$@" "$0" || { echo "platform-checks: compile: ${0#"$TREE"/} does not compile" >&2; exit 1; }
  ' {} "${flags[@]}"
}

check_compile() {
  local ndk=$AOSP_LIBBINDER_NDK/libs/binder/ndk
  needs compile "$AOSP_LIBHIDL/base/include" "$AOSP_LIBHIDL/transport/include" "$AOSP_LIBHWBINDER/include" \
    "$ndk/include_ndk" "$ndk/include_cpp" "$ndk/include_platform" "$AOSP_AIDL" || return $(( $? == 2 ))
  aidl_compiler || return 1
  local gen=$work/hidl-headers pkg version
  for pkg in android.hidl.base@1.0 android.hidl.manager@1.0 android.hidl.allocator@1.0 android.hidl.memory@1.0; do
    hidl-gen -o "$gen" -L c++-headers -r "android.hidl:$AOSP_LIBHIDL/transport" "$pkg" || return 1
  done
  for version in $(versions); do
    hidl_gen -o "$gen" -L c++-headers "$package@$version" || return 1
  done
  # The AIDL interface's NDK code, as a device's build generates it for
  # every frozen version and for current. The code is built against the
  # latest version, which its Android.bp links (…-V<latest>-ndk); the
  # host's headers of the same shape (platform/include/aidl) must declare
  # what these do.
  local latest aidl_versions
  latest=$(latest_aidl_version)
  [[ -n "$latest" ]] || { note "compile: aidl_api/$package holds no frozen version"; return 1; }
  aidl_versions=($(frozen_aidl_versions) current)
  for version in "${aidl_versions[@]}"; do
    ndk_backend "$version" || return 1
  done
  local failed=0
  python3 "$tree/device/checks/ndk-headers-agree.py" "$work/ndk/$latest/include" "$tree/platform/include" || {
    note "compile: platform/include/aidl declares otherwise than aidl writes for version $latest"
    failed=1
  }
  # cutils/properties.h: the platform's needs bionic's headers; ours
  # declares the same function. The rest of platform/include would hide
  # the platform's headers.
  mkdir -p "$work/shim/cutils"
  cp "$tree/platform/include/cutils/properties.h" "$work/shim/cutils/"
  local includes=(-I"$tree" -I"$tree/service/include" -I"$tree/platform/sysroot/include"
                  -I"$tree/libpasrutils/include" -I"$tree/device/driver_wait/include"
                  -I"$tree/device/client" -I"$tree/device/service" -I"$tree/device/aidl-service"
                  -I"$tree/tools/method_commands" -I"$tree/platform/quoting/include"
                  -I"$gen" -I"$AOSP_LIBHIDL/base/include" -I"$AOSP_LIBHIDL/transport/include"
                  -I"$AOSP_LIBHIDL/libhidlmemory/include" -I"$AOSP_LIBHWBINDER/include" -I"$work/shim"
                  -I"$ndk/include_ndk" -I"$ndk/include_cpp" -I"$ndk/include_platform"
                  -isystem /usr/include/android)
  # Soong's global C++ flags for a vendor module; it turns
  # -Winconsistent-missing-override off for every module.
  local flags=(-std=gnu++17 -DANDROID -D__ANDROID_VNDK__ -fno-exceptions -fno-rtti -fvisibility=hidden
               -Wall -Wextra -Werror -Wno-unused-parameter -Wno-inconsistent-missing-override -fsyntax-only)
  # libhidl's transport headers (Android 10) and libhwbinder's (14) are of
  # two releases: the templates of the older for Parcel methods the newer
  # dropped are left unparsed unless used, and <memory> comes first, as the
  # headers of a device's release bring it.
  local transport_flags=(-fdelayed-template-parsing -include memory)
  local list=() src
  # What the device builds: the system's sources, pasr-client with the
  # command layer, the governor (its host main aside) and the services.
  for src in "$tree"/{state,kernel,segments,hotplug,sources,report,service,libpasrutils,platform/sysroot}/*.cpp \
             "$tree"/device/driver_wait/*.cpp "$tree"/device/client/*.cpp \
             "$tree"/tools/method_commands/*.cpp "$tree"/platform/quoting/quote.cpp "$tree"/governor/*.cpp; do
    [[ "$src" == */governor/host_main.cpp ]] && continue
    list+=("$src")
  done
  compile_each "${flags[@]}" "${includes[@]}" -I"$work/ndk/$latest/include" -- "${list[@]}" || failed=1
  compile_each "${flags[@]}" "${transport_flags[@]}" "${includes[@]}" -I"$work/ndk/$latest/include" -- \
    "$tree"/device/service/*.cpp "$tree"/device/aidl-service/*.cpp || failed=1
  # The generated code of every version compiles with libbinder_ndk's
  # headers; the code compiles against current too, where current is not
  # the latest version again.
  for version in "${aidl_versions[@]}"; do
    compile_each "${flags[@]}" -Wno-unused-parameter -I"$work/ndk/$version/include" -I"$ndk/include_ndk" \
      -I"$ndk/include_cpp" -I"$ndk/include_platform" -- "$work/ndk/$version"/src/vendor/xol/memory/pasrmanager/*.cpp ||
      { note "compile: the NDK code aidl generates for $version does not compile"; failed=1; }
  done
  if ! diff -rq "$work/ndk/current/include" "$work/ndk/$latest/include" >/dev/null; then
    compile_each "${flags[@]}" "${includes[@]}" -I"$work/ndk/current/include" -- "${list[@]}" || failed=1
    compile_each "${flags[@]}" "${transport_flags[@]}" "${includes[@]}" -I"$work/ndk/current/include" -- \
      "$tree"/device/service/*.cpp "$tree"/device/aidl-service/*.cpp || failed=1
  fi
  return $failed
}

check_rc() {
  local rc_files names=()
  # Every .rc of the tree wherever it lives, build folders aside.
  mapfile -t rc_files < <(cd "$tree" && find . -path './build*' -prune -o -path './.git' -prune -o -name '*.rc' -print |
                          sed "s|^\./|$tree/|" | sort)
  [[ ${#rc_files[@]} -gt 0 ]] || { note "rc: no .rc file in the tree"; return 1; }
  # The names init resolves: the platform's AID table, Linux's capabilities.
  if needs rc-names "$AOSP_LIBCUTILS/include/private"; then
    names+=(--aids "$AOSP_LIBCUTILS/include/private/android_filesystem_config.h")
  elif [[ "${CI:-}" == "true" ]]; then
    return 1
  fi
  names+=(--caps /usr/include/linux/capability.h)
  python3 "$tree/device/checks/init-rc-grammar.py" "${names[@]}" "${rc_files[@]}"
}

check_api() {
  bash "$tree/device/checks/aidl-api.sh" "$aidl_root" "$tree/platform/include/aidl/vendor/xol/memory/pasrmanager/IPasrManager.h"
}

check_agree() {
  local failed=0
  python3 "$tree/device/checks/vendor-files-agree.py" "$tree" || failed=1
  python3 "$tree/device/checks/labels-match-code.py" "$tree" || failed=1
  return $failed
}

run_checks() {
  local failed=0 check
  for check in "$@"; do
    echo "== $check"
    "check_$check" || { note "$check: FAILED"; failed=1; }
  done
  return $failed
}

# plant_one NAME CHECK COMMAND SCRATCH: in SCRATCH, a fresh copy of the
# tree, COMMAND plants a fault; CHECK must then fail.
plant_one() {
  local name=$1 check=$2 command=$3 scratch=$4 log=$4.log
  cp -a "$work/pristine" "$scratch"
  (cd "$scratch" && eval "$command")
  # A plant whose text the tree no longer holds would pass unnoticed.
  if diff -rq -x .git "$work/pristine" "$scratch" >/dev/null; then
    note "self-test: $name: the plant changed nothing"
    return 1
  fi
  if PASR_CHECK_TREE=$scratch "$repo/scripts/platform-checks.sh" "$check" >"$log" 2>&1; then
    note "self-test: $name: not caught by $check"
    cat "$log" >&2
    return 1
  fi
  if grep -q 'skipped' "$log"; then
    note "self-test: $name: $check was skipped"
    return 1
  fi
  # The first line that names the fault (aidl-api.sh's notes of what it
  # could not compare aside).
  echo "self-test: $name: caught by $check ($(grep -m1 -v -e '^==' -e 'not compared with their commits' \
    -e 'nothing to compare it with' -e 'was frozen again' "$log"))"
  rm -rf "$scratch" "$log"
}

# plant NAME CHECK COMMAND: plant_one in the background, PASR_SELF_TEST_JOBS
# (default 3) at a time; plants_caught waits for them all and reports each
# in order.
plants=0
plant() {
  [[ -z "${PASR_SELF_TEST_ONLY:-}" || "$1" == *"$PASR_SELF_TEST_ONLY"* ]] || return 0
  if [[ ! -d "$work/pristine" ]]; then
    mkdir -p "$work/pristine"
    (cd "$repo" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$work/pristine"
  fi
  while (( $(jobs -rp | wc -l) >= ${PASR_SELF_TEST_JOBS:-3} )); do wait -n || true; done
  local n=$((plants += 1))
  { plant_one "$1" "$2" "$3" "$work/scratch-$n"; echo $? >"$work/plant-$n.status"; } >"$work/plant-$n.out" 2>&1 &
}
plants_caught() {
  local n failed=0
  wait
  for ((n = 1; n <= plants; n++)); do
    cat "$work/plant-$n.out"
    [[ "$(cat "$work/plant-$n.status" 2>/dev/null)" == 0 ]] || failed=1
  done
  return $failed
}

self_test() {
  local failed=0
  # Each check on a fault of its own kind.
  # The hash line is updated too, so that only the compiler can tell.
  plant "a .hal with a missing import" hidl '
    sed -i "/^import @1.0::PasrStatus;/d" interface/1.1/IPasrManager.hal
    sed -i "s/^[0-9a-f]* \(.*@1.1::IPasrManager\)$/$(sha256sum interface/1.1/IPasrManager.hal | cut -d" " -f1) \1/" interface/current.txt' || failed=1
  plant "a changed enum value" hidl 'sed -i "s/PASR_ERROR = -10,/PASR_ERROR = -1,/" interface/1.0/types.hal' || failed=1
  plant "a misspelt type" sepolicy 'sed -i "s/sysfs_pasr_memory:file/sysfs_pasr_memroy:file/" device/sepolicy/hal_pasr_default.te' || failed=1
  plant "a neverallow violation" sepolicy 'echo "allow init sysfs:file { open write };" >>device/sepolicy/hal_pasr_default.te' || failed=1
  plant "a property labelled with a file type" sepolicy 'sed -i "s/:vendor_pasr_prop:/:sysfs_pasr_mem_offline:/" device/sepolicy/property_contexts' || failed=1
  plant "a missing rule" sepolicy 'sed -i "/sysfs_pasr_mem_offline:file r_file_perms/d" device/sepolicy/hal_pasr_default.te' || failed=1
  plant "an init keyword typo" rc 'sed -i "s/^    class hal$/    clas hal/" device/service/*-service.rc' || failed=1
  plant "a missing interface line" agree 'sed -i "/@1.0::IPasrManager default/d" device/service/*-service.rc' || failed=1
  plant "a misspelt AIDL service type" sepolicy 'sed -i "s/:hal_pasr_service:/:hal_pasr_servcie:/" device/sepolicy/aidl/service_contexts' || failed=1
  plant "an AIDL matrix version the service does not serve" agree 'sed -i "s|<version>1-2</version>|<version>1-3</version>|" device/vintf/pasrmanager_aidl_framework_matrix.xml' || failed=1
  plant "a use of a type the headers lack" compile 'sed -i "s/PasrStatus::PASR_ERROR/PasrStatus::PASR_FAILED/g" hotplug/*.cpp service/*.cpp' || failed=1
  # Rights asked of domains, so that they can fail; what an AIDL client
  # lacked; the governor's domain.
  plant "no client-to-server call" sepolicy 'sed -i "/binder_call(hal_pasr_client, hal_pasr_server)/d" device/sepolicy/hal_pasr.te' || failed=1
  plant "a client that may not call servicemanager" sepolicy \
    'sed -i "/binder_call(hal_pasr_client, servicemanager)/d" device/sepolicy/aidl/hal_pasr_aidl.te' || failed=1
  plant "a governor domain without PSI access" sepolicy 'sed -i "/proc_pressure_mem/d" device/sepolicy/pasr_governor.te' || failed=1
  # The governor's files and sources.
  plant "a governor .rc with disable" rc 'sed -i "s/^    disabled$/    disable/" governor/pasr-governor.rc' || failed=1
  plant "a governor source that does not compile" compile 'echo "int planted = undeclared_name;" >>governor/main.cpp' || failed=1
  # Names init resolves.
  plant "a misspelt user" rc 'sed -i "s/^    user system$/    user sytem/" governor/pasr-governor.rc' || failed=1
  plant "a misspelt group" rc 'sed -i "s/^    group system$/    group sytem/" device/aidl-service/vendor.xol.memory.pasrmanager-service.rc' || failed=1
  plant "a misspelt capability" rc 'sed -i "s/^    capabilities SYS_RESOURCE$/    capabilities SYS_RESOURCES/" governor/pasr-governor.rc' || failed=1
  plant "a misspelt ueventd owner" rc 'sed -i "s/0664   system   system/0664   sytem   system/" device/service/ueventd.pasrmanager.rc' || failed=1
  # Labels and modes against the paths the code opens.
  plant "a misspelt genfs_contexts path" agree 'sed -i "s|/devices/system/memory |/devices/system/memroy |" device/sepolicy/genfs_contexts' || failed=1
  plant "a misspelt ueventd attribute" agree 'sed -i "s|memory\*   state |memory*   stat |" device/service/ueventd.pasrmanager.rc' || failed=1
  # Frozen dumps as the platform writes, hashes and keeps them.
  # The form Android 13 and earlier wrote; the hash is recomputed, so only
  # the compiler can tell.
  plant "a frozen dump not as aidl --dumpapi writes it" aidl '
    dir=interface/aidl/aidl_api/vendor.xol.memory.pasrmanager
    sed -i "s|PASR_ERROR = (-10) /\* -10 \*/,|PASR_ERROR = -10,|" $dir/*/vendor/xol/memory/pasrmanager/PasrStatus.aidl
    (cd $dir/1 && { find ./ -name "*.aidl" -print0 | LC_ALL=C sort -z | xargs -0 sha1sum && echo latest-version; } | sha1sum | cut -d" " -f1) >$dir/1/.hash' || failed=1
  # hash_v N ECHOED: version N's hash made with ECHOED for its number;
  # $latest the latest frozen version, $next the one after it.
  local hash_v='hash_v() { (cd interface/aidl/aidl_api/vendor.xol.memory.pasrmanager/$1 && { find ./ -name "*.aidl" -print0 | LC_ALL=C sort -z | xargs -0 sha1sum && echo $2; } | sha1sum | cut -d" " -f1); }
    header=platform/include/aidl/vendor/xol/memory/pasrmanager/IPasrManager.h
    dir=interface/aidl/aidl_api/vendor.xol.memory.pasrmanager
    latest=$(ls $dir | grep -xE "[0-9]+" | sort -n | tail -n1) next=$(($(ls $dir | grep -xE "[0-9]+" | sort -n | tail -n1) + 1))'
  plant "an incompatible change frozen as a new version" aidl "$hash_v"'
    cp -r $dir/$latest $dir/$next
    sed -i "/getOfflineCount/d" $dir/$next/vendor/xol/memory/pasrmanager/IPasrManager.aidl' || failed=1
  plant "a new version hashed with latest-version for the number before it" api "$hash_v"'
    cp -r $dir/$latest $dir/$next && hash_v $next latest-version >$dir/$next/.hash
    sed -i "s/version = $latest;/version = $next;/; s/hash = \"[0-9a-f]*\"/hash = \"$(cat $dir/$next/.hash)\"/" $header' || failed=1
  plant "a .hash whose last line is not its dump's hash" api "$hash_v"'
    { hash_v 1 latest-version; echo 0123456789abcdef0123456789abcdef01234567; } >$dir/1/.hash' || failed=1
  plant "a frozen version rewritten, its hash recomputed" api "$hash_v"'
    commit() { git -c user.name=self-test -c user.email=self-test@localhost commit -qm "$1"; }
    git init -q && git add -A && commit frozen
    sed -i "s/LOW_ACTIVE = 3,/LOW_ACTIVE = 4,/" $dir/*/vendor/xol/memory/pasrmanager/PasrPriority.aidl \
      interface/aidl/vendor/xol/memory/pasrmanager/PasrPriority.aidl
    hash_v 1 latest-version >$dir/1/.hash
    sed -i "s/hash = \"[0-9a-f]*\"/hash = \"$(cat $dir/1/.hash)\"/" $header
    git add -A && commit rewritten' || failed=1
  plant "a host NDK header that says otherwise" compile \
    'sed -i "s/PASR_SUCCESS = 3,/PASR_SUCCESS = 4,/" platform/include/aidl/vendor/xol/memory/pasrmanager/PasrStatus.h' || failed=1
  # What Soong asks of an aidl_interface in a vendor tree.
  plant "an aidl_interface without an owner" agree "sed -i '/^    owner: /d' interface/aidl/Android.bp" || failed=1
  plants_caught || failed=1
  return $failed
}

if [[ "${1:-}" == "--self-test" ]]; then
  self_test || { note "self-test FAILED"; exit 1; }
  echo "platform-checks: self-test passed"
  exit 0
fi
checks=("$@")
[[ ${#checks[@]} -gt 0 ]] || checks=(hidl sepolicy aidl api compile rc agree)
run_checks "${checks[@]}" || { note "FAILED"; exit 1; }
if [[ ${#skipped[@]} -gt 0 ]]; then
  echo "platform-checks: passed, but skipped for want of the platform's files: ${skipped[*]}"
else
  echo "platform-checks: all passed"
fi
