#!/usr/bin/env bash
# The frozen-interface check: passes on the tree as it is, and fails, naming
# the file, on a copy with a released file edited, a file never released,
# or a released file gone.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
check="$repo/device/checks/interface-hashes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$repo/tests/support/expect_check.sh"

expect() { expect_check "$1" "$2" "$3" "$check" "$4"; }  # expect NAME STATUS MESSAGE-PART DIR

copy() { rm -rf "$work/$1"; cp -r "$repo/interface" "$work/$1"; echo "$work/$1"; }

expect "tree as it is" 0 "" "$repo/interface"

dir=$(copy edited)
printf '\n' >>"$dir/1.0/types.hal"
expect "released file edited" 1 \
  "1.0/types.hal: sha256 $(sha256sum "$dir/1.0/types.hal" | cut -d' ' -f1), but current.txt releases vendor.xol.memory.pasrmanager@1.0::types as" "$dir"

dir=$(copy unreleased)
mkdir "$dir/1.2"
printf 'package vendor.xol.memory.pasrmanager@1.2;\n\ninterface IPasrManager extends @1.1::IPasrManager {\n};\n' \
  >"$dir/1.2/IPasrManager.hal"
expect "file never released" 1 "1.2/IPasrManager.hal: vendor.xol.memory.pasrmanager@1.2::IPasrManager is not in current.txt" "$dir"

dir=$(copy removed)
rm "$dir/1.1/IPasrManager.hal"
expect "released file gone" 1 \
  "current.txt releases vendor.xol.memory.pasrmanager@1.1::IPasrManager, but no .hal file declares it" "$dir"

exit $((failures > 0))
