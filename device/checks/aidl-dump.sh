#!/usr/bin/env bash
# What `m vendor.xol.memory.pasrmanager-update-api` and `-freeze-api` do,
# with Android 14's aidl built from AOSP_AIDL, for a tree without Android:
#   current   aidl_api/…/current/ becomes the dump of the sources;
#   N         aidl_api/…/N/ becomes the dump of the sources, and the hash
#             of it (N-1 echoed, latest-version for 1) is appended to its
#             .hash, as hash_gen.sh appends. A version frozen before keeps
#             its earlier lines: aidl-api.sh then compares it with the
#             commit that brings the new last line. Only for a version no
#             device has.
# The NDK header stand-in's version and hash are then to be set by hand
# (platform/include/aidl/…/IPasrManager.h); the line is printed.
#
# Usage: device/checks/aidl-dump.sh current|N
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
: "${AOSP_AIDL:=$(cd "$repo/.." && pwd)/shared/aosp/aidl-android14}"
: "${PASR_PLATFORM_BUILD:=$repo/build-platform-checks}"
target=${1:?usage: aidl-dump.sh current|N}
[[ "$target" == current || "$target" =~ ^[1-9][0-9]*$ ]] || { echo "aidl-dump: $target: not current nor a version" >&2; exit 1; }
[[ -d "$AOSP_AIDL" ]] || { echo "aidl-dump: $AOSP_AIDL is missing (AOSP_AIDL)" >&2; exit 1; }
aidl=$(bash "$repo/device/checks/build-aidl.sh" "$AOSP_AIDL" "$PASR_PLATFORM_BUILD")
root=$repo/interface/aidl
dir=$root/aidl_api/vendor.xol.memory.pasrmanager/$target
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

mapfile -t sources < <(cd "$root" && find vendor -name '*.aidl' | LC_ALL=C sort)
(cd "$root" && "$aidl" --dumpapi --structured --stability vintf --out "$out" -I . "${sources[@]}")
mkdir -p "$dir"
find "$dir" -name '*.aidl' -delete
cp -r "$out"/. "$dir"/
if [[ "$target" != current ]]; then
  echoed=latest-version
  ((target > 1)) && echoed=$((target - 1))
  hash=$( (cd "$dir" && find ./ -name "*.aidl" -print0 | LC_ALL=C sort -z | xargs -0 sha1sum && echo "$echoed") |
          sha1sum | cut -d " " -f 1)
  [[ "$(tail -n1 "$dir/.hash" 2>/dev/null)" == "$hash" ]] || echo "$hash" >>"$dir/.hash"
  echo "aidl-dump: version $target frozen; the NDK header carries"
  echo "  static inline const int32_t version = $target;"
  echo "  static inline const std::string hash = \"$hash\";"
fi
