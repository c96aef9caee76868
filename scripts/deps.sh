#!/usr/bin/env bash
# Installs the Debian packages the build and the test suite need, or says
# which are missing. With --guests also what the guest tests need: QEMU, a
# static busybox and the Debian kernels they boot, 5.10, 6.1 and 6.12
# (fetched into the guests' cache, see tests/kernel-vm/guest-cache.sh).
# Everything is in place before the first test starts: no test installs
# anything.
# With --platform-checks what scripts/platform-checks.sh needs: the
# platform's tools and what builds the AIDL compiler from its sources.
# Usage: scripts/deps.sh [--guests|--platform-checks] [extra-package...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# One package a line; add new needs of the build or of a test here.
build_packages=(
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfuse3-dev fuse3 nlohmann-json3-dev
  android-liblog-dev android-libutils-dev android-libbase-dev
  hidl-gen
  python3
)
guest_packages=(
  qemu-system-x86
  busybox-static
)
platform_check_packages=(
  hidl-gen checkpolicy m4 setools clang python3
  bison flex libfmt-dev libgtest-dev android-libbase-dev android-liblog-dev
)

guests=0
extra=()
if [[ "${1:-}" == "--guests" ]]; then
  guests=1
  shift
elif [[ "${1:-}" == "--platform-checks" ]]; then
  extra=("${platform_check_packages[@]}")
  shift
fi
extra+=("$@")
packages=("${build_packages[@]}" "${extra[@]}")
((guests)) && packages+=("${guest_packages[@]}")

say() { echo "deps: $*" >&2; }

missing_of() {
  local p status
  for p in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || echo "$p"
  done
}

# apt_get_install LOG PACKAGE...: apt's own output goes to LOG.
apt_get_install() {
  local log=$1
  shift
  apt-get update -qq >"$log" 2>&1 &&
    apt-get install -y -qq --no-install-recommends "$@" >>"$log" 2>&1
}

# Run under the guests' lock, so that a guest runner's own fallback install
# waits for this one instead of failing on apt's lock. The list is taken
# again inside: a caller that held the lock before may have installed them.
install_missing() {
  local missing log
  mapfile -t missing < <(missing_of "${packages[@]}")
  ((${#missing[@]})) || return 0
  log=$(mktemp "${TMPDIR:-/tmp}/pasr-deps.XXXXXX")
  say "installing ${missing[*]} …"
  export DEBIAN_FRONTEND=noninteractive
  if ! heartbeat "deps:   still installing" apt_get_install "$log" "${missing[@]}"; then
    say "apt-get failed:"
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  say "installed"
}

mapfile -t missing < <(missing_of "${packages[@]}")
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    # The guests are optional for a plain user: without them the guest
    # tests skip (or fail under PASR_REQUIRE_VM=1) and say why.
    mapfile -t needed < <(missing_of "${build_packages[@]}" "${extra[@]}")
    if ((${#needed[@]} == 0)); then
      say "the guest tests cannot run without ${missing[*]} (as root: apt-get install -y ${missing[*]})"
    else
      echo "Missing Debian packages. Install them with:" >&2
      echo "  as root: apt-get update && apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
  else
    . "$here/lib/heartbeat.sh"
    . "$here/../tests/kernel-vm/guest-cache.sh"
    guest_cache_dir || { say "no place for the lock of the guests' cache"; exit 1; }
    guest_locked install_missing
  fi
fi

if ((guests)) && [[ -z "${PASR_VM_KERNEL:-}" ]] && command -v apt-get >/dev/null; then
  . "$here/lib/heartbeat.sh"
  . "$here/../tests/kernel-vm/guest-cache.sh"
  if ! guest_cache_dir; then
    say "no cache for the guest kernels (neither ${PASR_VM_CACHE:-/var/cache/pasr-vm} nor ~/.cache/pasr-vm can be written): the guest tests will say so"
  else
    for line in "${guest_kernel_lines[@]}"; do
      if [[ -n "$(guest_kernel "$line")" ]]; then
        guest_kernel_damaged "$line" || continue
        say "the guest kernel $(guest_kernel "$line") differs from its package's checksum: fetching it again"
      fi
      say "fetching the guest kernel of line $line into $guest_cache/$line …"
      if heartbeat "deps:   still fetching the guest kernel of line $line" guest_locked fetch_guest_kernel "$line"; then
        say "guest kernel $line: $(guest_kernel "$line")"
      else
        say "no guest kernel of line $line could be fetched: its guest tests will say so"
      fi
    done
  fi
fi
