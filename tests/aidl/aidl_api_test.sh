#!/usr/bin/env bash
# The frozen AIDL API check: passes on the tree as it is, and fails, naming
# the file, on copies with a source changed, a frozen dump edited, a source
# file never frozen, current/ gone stale, and a generated header that
# carries another hash; a next version hashed as the platform hashes it
# (with the one before echoed, and not); and, in a git history of its own, a frozen version
# rewritten with its hash replaced, frozen again with its hash appended, and
# a shallow clone.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
check="$repo/device/checks/aidl-api.sh"
header="$repo/platform/include/aidl/vendor/xol/memory/pasrmanager/IPasrManager.h"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkg=vendor/xol/memory/pasrmanager
api=aidl_api/vendor.xol.memory.pasrmanager
# The latest frozen version, which the sources and current/ must declare.
latest=$(find "$repo/interface/aidl/$api" -mindepth 1 -maxdepth 1 -name '[0-9]*' -printf '%f\n' | sort -n | tail -n1)
next=$((latest + 1))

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
expect "source changed" 1 "$pkg/IPasrManager.aidl: declares otherwise than $api/$latest/$pkg/IPasrManager.aidl" "$dir"

dir=$(copy value-changed)
sed -i 's/PASR_HAL = 3,/PASR_HAL = 4,/' "$dir/$pkg/PasrSrc.aidl"
expect "enumeration value changed" 1 "$pkg/PasrSrc.aidl: declares otherwise than $api/$latest/$pkg/PasrSrc.aidl" "$dir"

dir=$(copy dump-edited)
sed -i 's/  long minFree;/  int minFree;/' "$dir/$api/1/$pkg/PasrInfo.aidl"
expect "frozen dump edited" 1 "$api/1/.hash: ends with $(tail -n1 "$dir/$api/1/.hash"), but the dump hashes to" "$dir"

dir=$(copy never-frozen)
printf 'package vendor.xol.memory.pasrmanager;\n@VintfStability\nparcelable Extra {\n    int x;\n}\n' >"$dir/$pkg/Extra.aidl"
expect "file never frozen" 1 "$pkg/Extra.aidl: has no counterpart in $api/$latest/$pkg" "$dir"

dir=$(copy current-stale)
sed -i 's/  ONLINE = 0,/  ONLINE = 2,/' "$dir/$api/current/$pkg/PasrState.aidl"
expect "current/ stale" 1 "$api/current/$pkg/PasrState.aidl: declares otherwise than $api/$latest/$pkg/PasrState.aidl" "$dir"

dir=$(copy no-header)
sed -i '/THIS FILE IS IMMUTABLE/d' "$dir/$api/1/$pkg/PasrSrc.aidl"
(cd "$dir/$api/1" && find ./ -name "*.aidl" -print0 | LC_ALL=C sort -z | xargs -0 sha1sum && echo latest-version) |
  sha1sum | cut -d " " -f 1 >"$dir/$api/1/.hash"
expect "immutable header gone" 1 "$api/1/$pkg/PasrSrc.aidl: lacks the immutable header" "$dir"

sed 's/static inline const std::string hash = "[0-9a-f]*";/static inline const std::string hash = "0000";/' "$header" \
  >"$work/IPasrManager.h"
expect "generated header's hash" 1 "IPasrManager.h: does not carry the hash $(tail -n1 "$repo/interface/aidl/$api/$latest/.hash") of version $latest" \
  "$repo/interface/aidl" "$work/IPasrManager.h"

# hash_of DIR ECHOED: the hash of a version's dump with ECHOED for its number.
hash_of() {
  (cd "$1" && find ./ -name "*.aidl" -print0 | LC_ALL=C sort -z | xargs -0 sha1sum && echo "$2") | sha1sum | cut -d " " -f 1
}
# with_next_version DIR ECHOED: a next version frozen from the latest one,
# its hash made with ECHOED; the header carries it.
with_next_version() {
  cp -r "$1/$api/$latest" "$1/$api/$next"
  hash_of "$1/$api/$next" "$2" >"$1/$api/$next/.hash"
  sed "s/version = $latest;/version = $next;/; s/hash = \"[0-9a-f]*\"/hash = \"$(cat "$1/$api/$next/.hash")\"/" "$header" >"$1/IPasrManager.h"
}
dir=$(copy next-version)
with_next_version "$dir" "$latest"
expect "version $next hashed with $latest echoed" 0 "" "$dir" "$dir/IPasrManager.h"
dir=$(copy next-version-as-first)
with_next_version "$dir" latest-version
expect "version $next hashed with latest-version echoed" 1 "$api/$next/.hash: ends with" "$dir" "$dir/IPasrManager.h"

# A history: the tree's interface as one commit that freezes every version.
history=$work/history
commit() { git -C "$history" -c user.name=t -c user.email=t commit -qam "$1"; }
mkdir -p "$history/interface"
cp -r "$repo/interface/aidl" "$history/interface/aidl"
cp "$header" "$history/IPasrManager.h"
git -C "$history" init -q && git -C "$history" add -A && commit frozen
expect "history as committed" 0 "" "$history/interface/aidl" "$history/IPasrManager.h"
# refreeze HOW: the latest version with another enumerator, its hash written
# by HOW (">" replaces .hash, ">>" appends to it), committed.
refreeze() {
  local frozen=$history/interface/aidl/$api/$latest hash echoed=latest-version
  ((latest > 1)) && echoed=$((latest - 1))
  sed -i 's/LOW_ACTIVE = 3,/LOW_ACTIVE = 4,/' "$frozen/$pkg/PasrPriority.aidl" "$history/interface/aidl/$api/current/$pkg/PasrPriority.aidl" \
    "$history/interface/aidl/$pkg/PasrPriority.aidl"
  hash=$(hash_of "$frozen" "$echoed")
  if [[ $1 == ">" ]]; then echo "$hash" >"$frozen/.hash"; else echo "$hash" >>"$frozen/.hash"; fi
  sed -i "s/hash = \"[0-9a-f]*\"/hash = \"$hash\"/" "$history/IPasrManager.h"
  commit "$1"
}
refreeze ">"
expect "frozen version rewritten, hash replaced" 1 "$api/$latest/.hash: does not begin with the lines" \
  "$history/interface/aidl" "$history/IPasrManager.h"
git -C "$history" reset -q --hard HEAD~1
refreeze ">>"
expect "frozen again, hash appended" 0 "version $latest was frozen again; compared with" \
  "$history/interface/aidl" "$history/IPasrManager.h"
echo >>"$history/interface/aidl/$api/1/$pkg/PasrSrc.aidl"
expect "frozen version edited after its freeze" 1 "$api/1/$pkg/PasrSrc.aidl: differs from" \
  "$history/interface/aidl" "$history/IPasrManager.h"
git -C "$history" checkout -q .
git clone -q --depth 1 "file://$history" "$work/shallow"
expect "shallow clone" 0 "a shallow clone: the frozen versions are not compared with their commits" \
  "$work/shallow/interface/aidl" "$work/shallow/IPasrManager.h"

exit $((failures > 0))
