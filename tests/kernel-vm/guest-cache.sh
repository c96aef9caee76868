# Sourced by scripts/deps.sh and run-guest.sh. The guests' cache: the Debian
# kernel they boot, fetched with apt-get download and unpacked there, and the
# lock under which both the fetch and any apt-get install for the guests run
# (guest tests run side by side, and apt and dpkg refuse a second caller).
#
# The cache is $PASR_VM_CACHE, default /var/cache/pasr-vm, or ~/.cache/pasr-vm
# where that cannot be written.

guest_cache_dir() {
  guest_cache=${PASR_VM_CACHE:-/var/cache/pasr-vm}
  if ! mkdir -p "$guest_cache" 2>/dev/null || ! [ -w "$guest_cache" ]; then
    guest_cache=$HOME/.cache/pasr-vm
    mkdir -p "$guest_cache" 2>/dev/null && [ -w "$guest_cache" ]
  fi
}

# guest_locked COMMAND...: runs COMMAND holding the cache's lock.
guest_locked() {
  (
    exec 9>"$guest_cache/.lock"
    flock 9
    "$@"
  )
}

# The newest kernel image in the cache, or nothing.
guest_kernel() {
  ls "$guest_cache"/root/boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true
}

# The Debian kernel package linux-image-amd64 stands for, e.g.
# linux-image-6.1.0-37-amd64.
guest_kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'
}

# Fetches the image of that kernel into the cache unless one is there
# already (another caller may have fetched it while this one waited for the
# lock). Run it under guest_locked. Root refreshes the package lists when the
# first try fails: they may be missing or name a package the mirror no
# longer has.
fetch_guest_kernel() {
  [ -z "$(guest_kernel)" ] || return 0
  local package deb
  package=$(guest_kernel_package)
  if [ -z "$package" ] || ! (cd "$guest_cache" && apt-get download -qq "$package" >/dev/null 2>&1); then
    [ "$(id -u)" = 0 ] || return 1
    apt-get update -qq >&2 || return 1
    package=$(guest_kernel_package)
    [ -n "$package" ] || return 1
    (cd "$guest_cache" && apt-get download -qq "$package" >&2) || return 1
  fi
  deb=$(ls "$guest_cache"/linux-image-*.deb 2>/dev/null | sort -V | tail -n 1)
  [ -n "$deb" ] || return 1
  # Only the image is needed: the guest loads no module.
  dpkg-deb -x "$deb" "$guest_cache/root" && rm -rf "$deb" "$guest_cache/root/lib" "$guest_cache/root/usr"
}
