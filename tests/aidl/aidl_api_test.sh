#!/usr/bin/env bash
# The frozen AIDL API check: passes on the tree as it is, and fails, naming
# the file, on copies with a source changed, a frozen dump edited, a source
# file never frozen, current/ gone stale, a later version hashed as a first
# one, and a generated header that carries another hash.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
check="$repo/device/checks/aidl-api.sh"
header="$repo/platform/include/aidl/vendor/xol/memory/pasrmanager/IPasrManager.h"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkg=vendor/xol/memory/pasrmanager
api=aidl_api/vendor.xol.memory.pasrmanager

. "$repo/tests/support/expect_check.sh"

expect() { expect_check "$1" "$2" "$3" "$check" "$4" "${5:-$header}"; }  # expect NAME STATUS MESSAGE-PART DIR [HEADER]

copy() { rm -rf "$work/$1"; cp -r "$repo/interface/aidl" "$work/$1"; echo "$work/$1"; }

expect "tree as it is" 0 "" "$repo/interface/aidl"

# Comments and layout are no part of the API.
dir=$(copy reworded)
sed -i 's|/\*\* Refused, or failed. \*/|// Refused or failed.|; s/PASR_OFFLINED = 1,/PASR_OFFLINED =   1 ,/' "$dir/$pkg/PasrStatus.aidl"
expect "comment and spacing changed" 0 "" "$dir"

dir=$(copy method-added)
sed -i 's|^    int\[\] getSegmentAllocatedMemAll();|&\n    void reset();|' "$dir/$pkg/IPasrManager.aidl"
expect "source changed" 1 "$pkg/IPasrManager.aidl: declares otherwise than $api/2/$pkg/IPasrManager.aidl" "$dir"

dir=$(copy value-changed)
sed -i 's/PASR_HAL = 3,/PASR_HAL = 4,/' "$dir/$pkg/PasrSrc.aidl"
expect "enumeration value changed" 1 "$pkg/PasrSrc.aidl: declares otherwise than $api/2/$pkg/PasrSrc.aidl" "$dir"

dir=$(copy dump-edited)
sed -i 's/  long minFree;/  int minFree;/' "$dir/$api/1/$pkg/PasrInfo.aidl"
expect "frozen dump edited" 1 "$api/1/.hash: holds $(cat "$dir/$api/1/.hash"), but the dump hashes to" "$dir"

dir=$(copy never-frozen)
printf 'package vendor.xol.memory.pasrmanager;\n@VintfStability\nparcelable Extra {\n    int x;\n}\n' >"$dir/$pkg/Extra.aidl"
expect "file never frozen" 1 "$pkg/Extra.aidl: has no counterpart in $api/2/$pkg" "$dir"

dir=$(copy current-stale)
sed -i 's/  ONLINE = 0,/  ONLINE = 2,/' "$dir/$api/current/$pkg/PasrState.aidl"
expect "current/ stale" 1 "$api/current/$pkg/PasrState.aidl: declares otherwise than $api/2/$pkg/PasrState.aidl" "$dir"

# A later version's hash echoes the version before it, not "latest-version";
# the last line of .hash is the one compared.
dir=$(copy hashed-as-first)
platform_way=$(cat "$dir/$api/2/.hash")
(cd "$dir/$api/2" && find ./ -name "*.aidl" -print0 | LC_ALL=C sort -z | xargs -0 sha1sum && echo latest-version) |
  sha1sum | cut -d " " -f 1 >"$dir/$api/2/.hash"
expect "version 2 hashed as a first version" 1 "$api/2/.hash: holds $(cat "$dir/$api/2/.hash"), but the dump hashes to $platform_way" "$dir"
dir=$(copy older-hash-first)
printf '0000\n%s\n' "$platform_way" >"$dir/$api/2/.hash"
expect "an older hash above the version's own" 0 "" "$dir"

dir=$(copy no-header)
sed -i '/THIS FILE IS IMMUTABLE/d' "$dir/$api/1/$pkg/PasrSrc.aidl"
(cd "$dir/$api/1" && find ./ -name "*.aidl" -print0 | LC_ALL=C sort -z | xargs -0 sha1sum && echo latest-version) |
  sha1sum | cut -d " " -f 1 >"$dir/$api/1/.hash"
expect "immutable header gone" 1 "$api/1/$pkg/PasrSrc.aidl: lacks the immutable header" "$dir"

sed 's/static inline const std::string hash = "[0-9a-f]*";/static inline const std::string hash = "0000";/' "$header" \
  >"$work/IPasrManager.h"
expect "generated header's hash" 1 "IPasrManager.h: does not carry the hash $(cat "$repo/interface/aidl/$api/2/.hash") of version 2" \
  "$repo/interface/aidl" "$work/IPasrManager.h"

exit $((failures > 0))
