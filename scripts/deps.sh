#!/usr/bin/env bash
# Installs the Debian packages the build needs, or says which are missing.
# Usage: scripts/deps.sh [extra-package...]
set -euo pipefail

packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libfuse3-dev fuse3 nlohmann-json3-dev
          android-liblog-dev android-libutils-dev android-libbase-dev python3
          hidl-gen "$@")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing Debian packages. Install them with:" >&2
  echo "  as root: apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
