#!/usr/bin/env bash
# Checks of the device build that need no Android tree:
#   - every Android.bp parses and is in bpfmt's canonical form;
#   - the interface modules name bare sources and set no vendor: true;
#   - the implementation library's Android.bp lists the sources CMake builds;
#   - the XML fragments (VINTF) are well-formed;
#   - interface/current.txt holds the sha256 of every .hal file;
#   - the system's sources, the service process, pasr-client (with the
#     command layer it shares with pasrctl) and pasr-governor compile with
#     clang and a device build's default flags (no exceptions, no RTTI,
#     hidden visibility, warnings as errors);
#   - the stable AIDL interface: its frozen API, its structure through
#     Debian's aidl, and the AIDL service process with the same flags.
# scripts/platform-checks.sh checks the same files with the platform's own
# tools and files.
# Usage: scripts/device-checks.sh [BUILD_DIR]   (default build-device-checks)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-device-checks}
bash scripts/deps.sh blueprint-tools libxml2-utils clang aidl

failed=0
fail() { echo "device-checks: $*" >&2; failed=1; }

# Tracked files and new ones, never build output.
list() { git ls-files --cached --others --exclude-standard -- "$@" | sort -u; }

echo "== Android.bp: canonical form"
mapfile -t blueprints < <(list '*Android.bp')
[[ ${#blueprints[@]} -gt 0 ]] || fail "no Android.bp found"
for bp in "${blueprints[@]}"; do
  [[ -f "$bp" ]] || continue
  if ! diff=$(bpfmt -d "$bp" 2>&1); then
    fail "$bp: bpfmt failed: $diff"
  elif [[ -n "$diff" ]]; then
    fail "$bp: not in canonical form:"$'\n'"$diff"
  fi
done

echo "== interface modules"
for bp in interface/[0-9]*/Android.bp; do
  grep -n 'vendor:[[:space:]]*true' "$bp" && fail "$bp: hidl_interface must not set vendor: true"
  grep -n '"[^"]*/[^"]*\.hal"' "$bp" && fail "$bp: sources must be bare file names"
  for hal in "$(dirname "$bp")"/*.hal; do
    grep -q "\"$(basename "$hal")\"" "$bp" || fail "$bp: does not list $(basename "$hal")"
  done
done

echo "== libpasrmanager sources: Android.bp and CMake agree"
cmake_sources=$(sed -n '/^set(PASR_SYSTEM_SOURCES/,/^)/p' CMakeLists.txt | sed -n 's/^[[:space:]]*\([^[:space:]()]*\.cpp\)[[:space:]]*$/\1/p' | sort)
bp_sources=$(awk '/name: "libpasrmanager"/ {m = 1} m && /srcs: \[/ {s = 1; next} s && /\]/ {exit} s' Android.bp |
             sed -n 's/^[[:space:]]*"\([^"]*\)",$/\1/p' | sort)
if [[ -z "$cmake_sources" || "$cmake_sources" != "$bp_sources" ]]; then
  fail "Android.bp and CMakeLists.txt list different system sources:"$'\n'"$(diff <(echo "$bp_sources") <(echo "$cmake_sources") || true)"
fi

echo "== XML fragments"
mapfile -t fragments < <(list '*.xml')
for xml in "${fragments[@]}"; do
  [[ -f "$xml" ]] || continue
  xmllint --noout "$xml" || fail "$xml: not well-formed"
done

echo "== frozen interfaces"
device/checks/interface-hashes.sh interface || fail "interface/current.txt does not match the .hal files"

echo "== system sources and device programs with clang and the device flags"
cmake -S . -B "$build_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPASR_BUILD_TESTS=OFF -DPASR_BUILD_SIM=OFF >/dev/null
cmake --build "$build_dir" --target pasr_generate_interface_headers >/dev/null
# Soong turns -Winconsistent-missing-override off for every module; the
# generated 1.1 header needs that.
device_flags=(-std=c++17 -fno-exceptions -fno-rtti -Werror -Wall -Wextra -Wno-unused-parameter
              -Wno-inconsistent-missing-override -fvisibility=hidden -fPIC)
objects="$build_dir/device-flags"
mkdir -p "$objects"
# compile_group KIND PATTERN...: the sources with the include folders CMake
# gives KIND (system, client, service).
compile_group() {
  local kind=$1 src
  shift
  local flags
  mapfile -t flags < <(grep -v -x -e '-I' -e '-D' "$build_dir/device/$kind-compile-flags.txt")
  for src in $(list "$@"); do
    [[ -f "$src" ]] && printf '%s\0' "$src"
  done | xargs -0 -P "$(nproc)" -I{} sh -c '
    out="$1/$(echo "$2" | tr / _).o"; shift 2
    clang++ "$@" -c -o "$out" "$0" || { echo "device-checks: $0: does not compile with the device flags" >&2; exit 1; }
  ' {} "$objects" "{}" "${device_flags[@]}" "${flags[@]}"
}
compile_group system 'state/*.cpp' 'kernel/*.cpp' 'segments/*.cpp' 'hotplug/*.cpp' 'sources/*.cpp' \
  'report/*.cpp' 'service/*.cpp' 'libpasrutils/*.cpp' 'platform/sysroot/*.cpp' || failed=1
compile_group service 'device/service/*.cpp' || failed=1
compile_group driver_wait 'device/driver_wait/*.cpp' || failed=1
compile_group client 'device/client/*.cpp' 'tools/method_commands/*.cpp' \
  'platform/quoting/quote.cpp' || failed=1
compile_group governor 'governor/*.cpp' ':!governor/host_main.cpp' || failed=1

echo "== stable AIDL"
aidl_bp=interface/aidl/Android.bp
grep -q 'stability: "vintf"' "$aidl_bp" || fail "$aidl_bp: aidl_interface must set stability: \"vintf\""
grep -q 'frozen: true' "$aidl_bp" || fail "$aidl_bp: aidl_interface must set frozen: true"
grep -n 'vendor:[[:space:]]*true' "$aidl_bp" && fail "$aidl_bp: aidl_interface takes vendor_available, not vendor: true"
device/checks/aidl-api.sh interface/aidl || fail "interface/aidl: the sources and the frozen API disagree"
# Debian's aidl is Android 10's: no enumerations, no @VintfStability, no
# @Backing. It checks the interface and the parcelable on a copy with the
# annotations left out and each enumeration's uses turned into its int.
aidl_copy="$build_dir/aidl-structure"
rm -rf "$aidl_copy" && mkdir -p "$aidl_copy"
cp -r interface/aidl/vendor "$aidl_copy/"
aidl_pkg="$aidl_copy/vendor/xol/memory/pasrmanager"
mapfile -t aidl_enums < <(grep -l '^[[:space:]]*enum[[:space:]]' "$aidl_pkg"/*.aidl | xargs -n1 basename | sed 's/\.aidl$//')
for enum in "${aidl_enums[@]}"; do
  rm -f "$aidl_pkg/$enum.aidl"
  sed -i -E "/^import vendor\.xol\.memory\.pasrmanager\.$enum;/d; s/\b$enum\b/int/g" "$aidl_pkg"/*.aidl
done
sed -i -E '/^@VintfStability$/d; s/@VintfStability[[:space:]]*//; s/@Backing\([^)]*\)[[:space:]]*//' "$aidl_pkg"/*.aidl
for file in "$aidl_pkg"/*.aidl; do
  aidl --lang=cpp -I"$aidl_copy" -o "$aidl_copy/out" -h "$aidl_copy/out" "$file" ||
    fail "interface/aidl/vendor/xol/memory/pasrmanager/$(basename "$file"): refused by aidl"
done
compile_group aidl_service 'device/aidl-service/*.cpp' || failed=1

if [[ $failed -ne 0 ]]; then
  echo "device-checks: FAILED" >&2
  exit 1
fi
echo "device-checks: all passed"
