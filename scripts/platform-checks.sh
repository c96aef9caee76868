#!/usr/bin/env bash
# Checks of the device side with the platform's own tools and files:
#   hidl      hidl-gen -L check and -L hash of every version, with the
#             platform's android.hidl .hal files as root; the hashes against
#             interface/current.txt; -L androidbp against interface/*/Android.bp;
#   sepolicy  device/sepolicy compiled with the platform policy of Android 11
#             and of Android 14 (m4, checkpolicy, the platform's neverallow
#             rules), and with its aidl/ folder too with that of Android 14;
#             every type our contexts files name declared with the
#             attribute its file requires (seinfo), and what the service
#             must be allowed granted (sesearch);
#   compile   the system's sources, the services and pasr-client compiled
#             (syntax and types, no link) with clang against libhidl's,
#             libhwbinder's and libbinder_ndk's headers and the headers
#             hidl-gen makes from the platform's .hal files, with Soong's
#             global flags;
#   rc        every *.rc under device/ against init's (or ueventd's) grammar;
#   agree     the interface named alike by the .hal versions, the manifest,
#             the .rc, the matrix, hwservice_contexts, the install path and
#             file_contexts; and the AIDL one by its frozen version, each
#             AIDL service variant's manifest, .rc and install path, the
#             AIDL matrix, service_contexts and file_contexts.
#
# The platform's files come from the environment, each defaulting to
# ../shared/aosp beside the checkout: AOSP_SEPOLICY_11, AOSP_SEPOLICY_14,
# AOSP_LIBHIDL (system/libhidl), AOSP_LIBHWBINDER (system/libhwbinder),
# AOSP_LIBBINDER_NDK (frameworks/native). A check whose input is missing is
# skipped with a note, unless CI=true.
#
# Usage: scripts/platform-checks.sh [CHECK...]   (default: all of them)
#        scripts/platform-checks.sh --self-test
#          plants one fault per check in a scratch copy of the tree and
#          fails unless every one of them is caught.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
aosp_default=$(cd "$repo/.." && pwd)/shared/aosp
: "${AOSP_SEPOLICY_11:=$aosp_default/sepolicy-android11}"
: "${AOSP_SEPOLICY_14:=$aosp_default/sepolicy-android14}"
: "${AOSP_LIBHIDL:=$aosp_default/libhidl-android10}"
: "${AOSP_LIBHWBINDER:=$aosp_default/libhwbinder-android14}"
: "${AOSP_LIBBINDER_NDK:=$aosp_default/libbinder_ndk-android14}"
export AOSP_SEPOLICY_11 AOSP_SEPOLICY_14 AOSP_LIBHIDL AOSP_LIBHWBINDER AOSP_LIBBINDER_NDK

bash "$repo/scripts/deps.sh" hidl-gen checkpolicy m4 setools clang python3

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
# stdin granted in the compiled policy (sesearch prints the rules that
# grant a permission).
check_rights() {
  local policy=$1 failed=0 source target class permission
  while read -r source target class permission; do
    if [[ -z "$(sesearch -A -s "$source" -t "$target" -c "$class" -p "$permission" "$policy" 2>/dev/null)" ]]; then
      note "sepolicy: $source may not $permission $target:$class"
      failed=1
    fi
  done
  return $failed
}

# What the service must be allowed: publish its hwservice, call the
# allocator, read and write the kernel's files and read its property.
check_service_rights() {
  check_rights "$1" <<'RIGHTS'
hal_pasr_default hal_pasr_hwservice hwservice_manager add
hal_pasr_default hwservicemanager binder call
hal_pasr_default hal_allocator_server binder call
hal_pasr_default sysfs_pasr_memory file write
hal_pasr_default sysfs_pasr_memory file read
hal_pasr_default sysfs_pasr_mem_offline file read
hal_pasr_default proc_meminfo file read
hal_pasr_default proc_zoneinfo file read
hal_pasr_default vendor_pasr_prop file read
hal_pasr_client hal_pasr_hwservice hwservice_manager find
hal_pasr_client hal_pasr_server binder call
RIGHTS
}

# What the AIDL service adds: publish its service with servicemanager over
# /dev/binder, and a client finding it there.
check_aidl_service_rights() {
  check_rights "$1" <<'RIGHTS'
hal_pasr_default hal_pasr_service service_manager add
hal_pasr_default servicemanager binder call
hal_pasr_client hal_pasr_service service_manager find
hal_pasr_client hal_pasr_server binder call
RIGHTS
}

check_sepolicy() {
  needs sepolicy "$AOSP_SEPOLICY_11" "$AOSP_SEPOLICY_14" || return $(( $? == 2 ))
  local failed=0 release dir
  for release in 11 14; do
    dir=AOSP_SEPOLICY_$release
    if ! compile_policy "${!dir}" "$work/policy$release"; then
      note "sepolicy: device/sepolicy does not compile with the platform policy of Android $release"
      failed=1
      continue
    fi
    check_contexts "$work/policy$release" "$tree/device/sepolicy" || failed=1
    check_service_rights "$work/policy$release" || failed=1
  done
  # The AIDL service's folder declares its service type a hal_service_type,
  # an attribute the platform policy has only since Android 14 (that of 11
  # refuses it): so it is compiled, over the base policy, with 14 alone,
  # the first release whose launching devices the AIDL service is for.
  local aidl=$tree/device/sepolicy/aidl
  if ! compile_policy "$AOSP_SEPOLICY_14" "$work/policy14-aidl" "$aidl"; then
    note "sepolicy: device/sepolicy with aidl/ does not compile with the platform policy of Android 14"
    return 1
  fi
  check_contexts "$work/policy14-aidl" "$tree/device/sepolicy" || failed=1
  check_contexts "$work/policy14-aidl" "$aidl" || failed=1
  check_service_rights "$work/policy14-aidl" || failed=1
  check_aidl_service_rights "$work/policy14-aidl" || failed=1
  return $failed
}

check_compile() {
  local ndk=$AOSP_LIBBINDER_NDK/libs/binder/ndk
  needs compile "$AOSP_LIBHIDL/base/include" "$AOSP_LIBHIDL/transport/include" "$AOSP_LIBHWBINDER/include" \
    "$ndk/include_ndk" "$ndk/include_cpp" "$ndk/include_platform" || return $(( $? == 2 ))
  local gen=$work/hidl-headers pkg version
  for pkg in android.hidl.base@1.0 android.hidl.manager@1.0 android.hidl.allocator@1.0 android.hidl.memory@1.0; do
    hidl-gen -o "$gen" -L c++-headers -r "android.hidl:$AOSP_LIBHIDL/transport" "$pkg" || return 1
  done
  for version in $(versions); do
    hidl_gen -o "$gen" -L c++-headers "$package@$version" || return 1
  done
  # cutils/properties.h: the platform's needs bionic's headers; ours
  # declares the same function.
  # aidl/…: the AIDL interface's NDK code, which a device's aidl generates
  # and Debian's cannot; ours, in its shape, is checked against the real
  # libbinder_ndk headers (the rest of platform/include would hide them).
  mkdir -p "$work/shim/cutils"
  cp "$tree/platform/include/cutils/properties.h" "$work/shim/cutils/"
  cp -r "$tree/platform/include/aidl" "$work/shim/"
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
  local failed=0 src
  for src in "$tree"/{state,kernel,segments,hotplug,sources,report,service,libpasrutils,platform/sysroot}/*.cpp \
             "$tree"/device/driver_wait/*.cpp "$tree"/device/client/*.cpp \
             "$tree"/tools/method_commands/*.cpp "$tree"/platform/quoting/quote.cpp; do
    clang++ "${flags[@]}" "${includes[@]}" "$src" || { note "compile: ${src#"$tree"/} does not compile"; failed=1; }
  done
  for src in "$tree"/device/service/*.cpp "$tree"/device/aidl-service/*.cpp; do
    clang++ "${flags[@]}" "${transport_flags[@]}" "${includes[@]}" "$src" ||
      { note "compile: ${src#"$tree"/} does not compile"; failed=1; }
  done
  return $failed
}

check_rc() {
  local rc_files
  mapfile -t rc_files < <(find "$tree/device" -name '*.rc' | sort)
  python3 "$tree/device/checks/init-rc-grammar.py" "${rc_files[@]}"
}

check_agree() { python3 "$tree/device/checks/vendor-files-agree.py" "$tree"; }

run_checks() {
  local failed=0 check
  for check in "$@"; do
    echo "== $check"
    "check_$check" || { note "$check: FAILED"; failed=1; }
  done
  return $failed
}

# plant NAME CHECK COMMAND: in a fresh copy of the tree, COMMAND plants a
# fault; CHECK must then fail.
plant() {
  local name=$1 check=$2 command=$3 scratch=$work/scratch
  rm -rf "$scratch"
  mkdir -p "$scratch"
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$scratch"
  (cd "$scratch" && eval "$command")
  if PASR_CHECK_TREE=$scratch "$repo/scripts/platform-checks.sh" "$check" >"$work/planted.log" 2>&1; then
    note "self-test: $name: not caught by $check"
    cat "$work/planted.log" >&2
    return 1
  fi
  if grep -q 'skipped' "$work/planted.log"; then
    note "self-test: $name: $check was skipped"
    return 1
  fi
  echo "self-test: $name: caught by $check ($(grep -m1 -v '^==' "$work/planted.log"))"
}

self_test() {
  local failed=0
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
  return $failed
}

if [[ "${1:-}" == "--self-test" ]]; then
  self_test || { note "self-test FAILED"; exit 1; }
  echo "platform-checks: self-test passed"
  exit 0
fi
checks=("$@")
[[ ${#checks[@]} -gt 0 ]] || checks=(hidl sepolicy compile rc agree)
run_checks "${checks[@]}" || { note "FAILED"; exit 1; }
if [[ ${#skipped[@]} -gt 0 ]]; then
  echo "platform-checks: passed, but skipped for want of the platform's files: ${skipped[*]}"
else
  echo "platform-checks: all passed"
fi
