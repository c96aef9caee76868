#!/usr/bin/env bash
# Checks the frozen AIDL versions against the sources, as the build of a
# frozen aidl_interface does:
#   - every frozen version's .hash ends with the hash of its dump;
#   - every frozen version is byte for byte what the commit that froze it
#     holds (git history; skipped, with a note, in a shallow clone or
#     outside git);
#   - every dump file of a frozen version starts with the immutable header;
#   - the sources, current/ and the latest frozen version declare the same
#     API (compared with comments, imports and the package's own
#     qualification of names left out), file by file;
#   - the generated NDK header carries the latest version and its hash.
# A frozen version is never edited: a change goes into a new version.
#
# The hash of version N, as Soong verifies it against the last line of
# .hash (hash_gen.sh appends a line at each freeze):
#   (cd aidl_api/MODULE/N && find ./ -name "*.aidl" -print0 | LC_ALL=C sort -z |
#    xargs -0 sha1sum && echo P) | sha1sum | cut -d " " -f 1
# where P is N-1, or latest-version for version 1.
#
# A version is frozen once; should it be frozen again before any device has
# it, its new hash is appended to .hash as hash_gen.sh does, the earlier
# lines kept: the dump is then compared with the commit that first held the
# last line, and every committed .hash must begin the present one. A dump
# rewritten with its hash replaced fails.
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

# version_hash DIR VERSION
version_hash() {
  local echoed=latest-version
  (($2 > 1)) && echoed=$(($2 - 1))
  (cd "$1" && find ./ -name "*.aidl" -print0 | LC_ALL=C sort -z | xargs -0 sha1sum && echo "$echoed") |
    sha1sum | cut -d " " -f 1
}

# The history of the frozen versions, where there is one.
history=""
if ! top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null); then
  echo "aidl-api: $root is not in a git checkout: the frozen versions are not compared with their commits" >&2
elif [[ "$(git -C "$top" rev-parse --is-shallow-repository)" == true ]]; then
  echo "aidl-api: a shallow clone: the frozen versions are not compared with their commits" >&2
else
  history=$top
fi

# frozen_as_committed DIR VERSION: DIR holds what the commit that froze it
# holds, and its .hash keeps the lines it was first frozen with.
frozen_as_committed() {
  local dir=$1 version=$2 rel commits commit committed_hash last reference="" file
  rel=$(cd "$dir" && pwd)
  rel=${rel#"$(cd "$history" && pwd)"/}
  mapfile -t commits < <(git -C "$history" log --format=%H --reverse -- "$rel/.hash")
  if [[ ${#commits[@]} -eq 0 ]]; then
    echo "aidl-api: version $version is not committed yet: nothing to compare it with" >&2
    return 0
  fi
  # Lines are only ever appended: each commit's .hash begins the present one.
  last=$(tail -n1 "$dir/.hash")
  for commit in "${commits[@]}"; do
    committed_hash=$(git -C "$history" show "$commit:$rel/.hash")
    if [[ "$(head -n "$(wc -l <<<"$committed_hash")" "$dir/.hash")" != "$committed_hash" ]]; then
      fail "aidl_api/$module/$version/.hash: does not begin with the lines ${commit:0:12} gave it"
      return
    fi
    [[ -z "$reference" && "$(tail -n1 <<<"$committed_hash")" == "$last" ]] && reference=$commit
  done
  if [[ -z "$reference" ]]; then
    echo "aidl-api: version $version is frozen again, not committed yet: nothing to compare it with" >&2
    return 0
  fi
  [[ "$(wc -l <"$dir/.hash")" -gt 1 ]] &&
    echo "aidl-api: version $version was frozen again; compared with ${reference:0:12}, which did" >&2
  local -A committed=()
  # .hash itself only grows (above).
  while IFS= read -r file; do committed[${file#"$rel"/}]=1; done < <(git -C "$history" ls-tree -r --name-only "$reference" -- "$rel")
  unset "committed[.hash]"
  while IFS= read -r -d '' file; do
    file=${file#"$dir"/}
    if [[ -z "${committed[$file]:-}" ]]; then
      fail "aidl_api/$module/$version/$file: not in ${reference:0:12}, which froze the version"
    elif ! cmp -s <(git -C "$history" show "$reference:$rel/$file") "$dir/$file"; then
      fail "aidl_api/$module/$version/$file: differs from ${reference:0:12}, which froze the version"
    fi
    unset "committed[$file]"
  done < <(find "$dir" -type f -not -path "$dir/.hash" -print0)
  for file in "${!committed[@]}"; do
    fail "aidl_api/$module/$version/$file: in ${reference:0:12}, which froze the version, but gone"
  done
}

# The declarations of one file as a line of tokens.
declarations() {
  perl -0777 -pe '
    s{/\*.*?\*/}{}gs; s{//[^\n]*}{}g;
    s/^\s*import\s+[^;]+;//mg;
    s/\bvendor\.xol\.memory\.pasrmanager\.(?=[A-Z])//g;
    s/\(\s*(-?\d+)\s*\)/$1/g;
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
      fail "aidl_api/$module/$version/.hash: ends with $have, but the dump hashes to $want"
    [[ -z "$history" ]] || frozen_as_committed "$dir" "$version"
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
