#!/usr/bin/env bash
# Checks the frozen AIDL versions against the sources, as the build of a
# frozen aidl_interface does:
#   - every frozen version's .hash is the hash of its dump;
#   - every dump file of a frozen version starts with the immutable header;
#   - the sources, current/ and the latest frozen version declare the same
#     API (compared with comments, imports and the package's own
#     qualification of names left out), file by file;
#   - the generated NDK header carries the latest version and its hash.
# A frozen version is never edited: a change goes into a new version.
#
# The hash of version N, whose last line of .hash must hold it:
#   (cd aidl_api/MODULE/N && find ./ -name "*.aidl" -print0 | LC_ALL=C sort -z |
#    xargs -0 sha1sum && echo PREVIOUS) | sha1sum | cut -d " " -f 1
# where PREVIOUS is N-1, or "latest-version" for version 1.
#
# Usage: device/checks/aidl-api.sh [AIDL_DIR [GENERATED_HEADER]]
set -euo pipefail
here=$(dirname "$0")
root=${1:-"$here/../../interface/aidl"}
header=${2:-"$here/../../platform/include/aidl/vendor/xol/memory/pasrmanager/IPasrManager.h"}
module=vendor.xol.memory.pasrmanager
package_dir=vendor/xol/memory/pasrmanager
api="$root/aidl_api/$module"
failed=0
fail() { echo "aidl-api: $*" >&2; failed=1; }

[[ -d "$root/$package_dir" ]] || { echo "aidl-api: $root/$package_dir: missing" >&2; exit 1; }
[[ -d "$api" ]] || { echo "aidl-api: $api: missing" >&2; exit 1; }

version_hash() {
  local previous=latest-version
  if [[ "$2" -gt 1 ]]; then previous=$(($2 - 1)); fi
  (cd "$1" && find ./ -name "*.aidl" -print0 | LC_ALL=C sort -z | xargs -0 sha1sum && echo "$previous") |
    sha1sum | cut -d " " -f 1
}

# The declarations of one file as a line of tokens; a number in brackets,
# as the compiler's dump writes a negative one, is the number.
declarations() {
  perl -0777 -pe '
    s{/\*.*?\*/}{}gs; s{//[^\n]*}{}g;
    s/\(\s*(-?\d+)\s*\)/$1/g;
    s/^\s*import\s+[^;]+;//mg;
    s/\bvendor\.xol\.memory\.pasrmanager\.(?=[A-Z])//g;
    s/([{}();,=\[\]<>])/ $1 /g; s/\s+/ /g; s/^ //; s/ $//;
  ' "$1"
}

# same_api A B: the .aidl files under A and B (each relative to its
# package folder) pair up and declare the same.
same_api() {
  local a=$1 b=$2 rel
  local -A files=()
  while IFS= read -r -d '' rel; do files[${rel#"$a"/}]=1; done < <(find "$a" -name '*.aidl' -print0)
  while IFS= read -r -d '' rel; do files[${rel#"$b"/}]=1; done < <(find "$b" -name '*.aidl' -print0)
  for rel in $(printf '%s\n' "${!files[@]}" | LC_ALL=C sort); do
    if [[ ! -f "$a/$rel" ]]; then
      fail "${b#"$root"/}/$rel: has no counterpart in ${a#"$root"/}"
    elif [[ ! -f "$b/$rel" ]]; then
      fail "${a#"$root"/}/$rel: has no counterpart in ${b#"$root"/}"
    elif [[ "$(declarations "$a/$rel")" != "$(declarations "$b/$rel")" ]]; then
      fail "${a#"$root"/}/$rel: declares otherwise than ${b#"$root"/}/$rel"
    fi
  done
}

latest=""
for dir in "$api"/*/; do
  dir=${dir%/}
  version=$(basename "$dir")
  [[ "$version" == current ]] && continue
  if [[ ! "$version" =~ ^[0-9]+$ ]]; then
    fail "aidl_api/$module/$version: not a version number"
    continue
  fi
  [[ -z "$latest" || "$version" -gt "$latest" ]] && latest=$version
  if [[ ! -f "$dir/.hash" ]]; then
    fail "aidl_api/$module/$version/.hash: missing"
  else
    want=$(version_hash "$dir" "$version")
    have=$(tail -n1 "$dir/.hash")
    [[ "$have" == "$want" ]] ||
      fail "aidl_api/$module/$version/.hash: holds $have, but the dump hashes to $want"
  fi
  while IFS= read -r -d '' dump; do
    grep -q '^// THIS FILE IS IMMUTABLE. DO NOT EDIT IN ANY CASE.' "$dump" ||
      fail "${dump#"$root"/}: lacks the immutable header"
  done < <(find "$dir" -name '*.aidl' -print0)
done
[[ -n "$latest" ]] || { echo "aidl-api: aidl_api/$module: no frozen version" >&2; exit 1; }

same_api "$root/$package_dir" "$api/$latest/$package_dir"
if [[ -d "$api/current" ]]; then
  same_api "$api/current/$package_dir" "$api/$latest/$package_dir"
else
  fail "aidl_api/$module/current: missing"
fi

if [[ ! -f "$header" ]]; then
  fail "$header: missing"
else
  hash=$(tail -n1 "$api/$latest/.hash" 2>/dev/null || true)
  grep -q "static inline const std::string hash = \"$hash\";" "$header" ||
    fail "$(basename "$header"): does not carry the hash $hash of version $latest"
  grep -q "static inline const int32_t version = $latest;" "$header" ||
    fail "$(basename "$header"): does not carry the version $latest"
fi
exit $failed
