#!/usr/bin/env bash
# Checks interface/current.txt against the .hal files: every .hal file must
# have its line, with the sha256 of its bytes, and every line must name a
# file that exists. An edit of a released interface fails here until the
# interface is released again on purpose (its line rewritten).
#
# Usage: device/checks/interface-hashes.sh [INTERFACE_DIR]
set -euo pipefail
root=${1:-"$(dirname "$0")/../../interface"}
current="$root/current.txt"
[[ -f "$current" ]] || { echo "interface-hashes: $current: missing" >&2; exit 1; }

declare -A released  # fqname -> hash
while read -r hash name rest; do
  [[ -z "$hash" || "$hash" == \#* ]] && continue
  if [[ ! "$hash" =~ ^[0-9a-f]{64}$ || -z "$name" || -n "$rest" ]]; then
    echo "interface-hashes: $current: bad line: $hash $name $rest" >&2
    exit 1
  fi
  released[$name]=$hash
done <"$current"

failed=0
declare -A seen
while IFS= read -r -d '' hal; do
  rel=${hal#"$root"/}
  package=$(sed -n 's/^[[:space:]]*package[[:space:]]\+\([^;[:space:]]*\)[[:space:]]*;.*/\1/p' "$hal" | head -n1)
  if [[ -z "$package" ]]; then
    echo "interface-hashes: $rel: no package line" >&2
    failed=1
    continue
  fi
  name="$package::$(basename "$hal" .hal)"
  seen[$name]=1
  hash=$(sha256sum "$hal" | cut -d' ' -f1)
  if [[ -z "${released[$name]:-}" ]]; then
    echo "interface-hashes: $rel: $name is not in current.txt (sha256 $hash)" >&2
    failed=1
  elif [[ "${released[$name]}" != "$hash" ]]; then
    echo "interface-hashes: $rel: sha256 $hash, but current.txt releases $name as ${released[$name]}" >&2
    failed=1
  fi
done < <(find "$root" -name '*.hal' -print0 | sort -z)

for name in "${!released[@]}"; do
  if [[ -z "${seen[$name]:-}" ]]; then
    echo "interface-hashes: current.txt releases $name, but no .hal file declares it" >&2
    failed=1
  fi
done
exit $failed
