# Sourced by scripts/deps.sh and run-guest.sh. The guests' cache: the Debian
# kernels they boot, one per kernel line, fetched with apt-get download and
# unpacked there, and the lock under which both the fetch and any apt-get
# install for the guests run (guest tests run side by side, and apt and dpkg
# refuse a second caller).
#
# The cache is $PASR_VM_CACHE, default /var/cache/pasr-vm, or ~/.cache/pasr-vm
# where that cannot be written. Each line has its folder, LINE/boot/vmlinuz-*
# with the package's md5sums beside it; a kernel is unpacked into a scratch
# folder and renamed into place, so an interrupted fetch leaves no kernel.

# The kernel lines the guests boot: Debian's 5.10 (bullseye), 6.1 (bookworm)
# and 6.12 (bookworm's own 6.12 packages).
guest_kernel_lines=(5.10 6.1 6.12)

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

# guest_kernel LINE: the kernel image of that line in the cache, or nothing.
guest_kernel() {
  ls "$guest_cache/$1"/boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true
}

# guest_kernel_damaged LINE: the image differs from its package's checksum.
guest_kernel_damaged() {
  local image
  image=$(guest_kernel "$1")
  [ -n "$image" ] && [ -r "$guest_cache/$1/md5sums" ] || return 1
  ! (cd "$guest_cache/$1" && grep " boot/${image##*/}\$" md5sums | md5sum --quiet -c - >/dev/null 2>&1)
}

# The apt options that fetch a line's kernel. 5.10 comes from bullseye
# through a scratch configuration of its own, so the machine's sources and
# lists are never touched; the others come from the machine's sources.
guest_apt_options() {
  case $1 in
    5.10)
      local apt=$guest_cache/.apt-bullseye
      mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
      {
        echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bullseye main"
        echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bullseye-security main"
      } > "$apt/sources.list"
      guest_apt=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "Dir::State::Status=/dev/null")
      # apt's sandbox user could not write the scratch folders.
      [ "$(id -u)" != 0 ] || guest_apt+=(-o "APT::Sandbox::User=root")
      ;;
    *) guest_apt=() ;;
  esac
}

# The meta-package that stands for a line's newest kernel.
guest_kernel_meta() {
  case $1 in
    6.12) echo linux-image-6.12-amd64 ;;
    *) echo linux-image-amd64 ;;
  esac
}

# guest_kernel_package LINE: the Debian kernel package the line's meta-package
# stands for, e.g. linux-image-6.1.0-37-amd64.
guest_kernel_package() {
  apt-cache "${guest_apt[@]}" depends "$(guest_kernel_meta "$1")" 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ {print $2; exit}'
}

# fetch_guest_kernel LINE: fetches the image of that line's kernel into the
# cache unless one is there already (another caller may have fetched it
# while this one waited for the lock). Run it under guest_locked. The
# machine's lists are refreshed (as root) when the first try fails: they may
# be missing or name a package the mirror no longer has; bullseye's scratch
# lists are made on the first fetch.
fetch_guest_kernel() {
  local line=$1 package deb scratch
  [ -n "$(guest_kernel "$line")" ] && ! guest_kernel_damaged "$line" && return 0
  # What an interrupted fetch left; no other fetch runs under the lock.
  rm -rf "$guest_cache"/.fetch-*
  guest_apt_options "$line"
  if [ "$line" = 5.10 ] && ! ls "$guest_cache/.apt-bullseye/lists/"*_Packages >/dev/null 2>&1; then
    apt-get "${guest_apt[@]}" update -qq >&2 || return 1
  fi
  scratch=$(mktemp -d "$guest_cache/.fetch-$line.XXXXXX") || return 1
  package=$(guest_kernel_package "$line")
  if [ -z "$package" ] || ! (cd "$scratch" && apt-get "${guest_apt[@]}" download -qq "$package" >/dev/null 2>&1); then
    if [ "$line" = 5.10 ]; then
      apt-get "${guest_apt[@]}" update -qq >&2 || { rm -rf "$scratch"; return 1; }
    else
      [ "$(id -u)" = 0 ] && apt-get update -qq >&2 || { rm -rf "$scratch"; return 1; }
    fi
    package=$(guest_kernel_package "$line")
    [ -n "$package" ] && (cd "$scratch" && apt-get "${guest_apt[@]}" download -qq "$package" >&2) ||
      { rm -rf "$scratch"; return 1; }
  fi
  deb=$(ls "$scratch"/linux-image-*.deb 2>/dev/null | sort -V | tail -n 1)
  # Only the image is needed: the guest loads no module.
  if [ -z "$deb" ] || ! dpkg-deb -x "$deb" "$scratch/root" || ! dpkg-deb -e "$deb" "$scratch/control"; then
    rm -rf "$scratch"
    return 1
  fi
  mkdir "$scratch/$line"
  mv "$scratch/root/boot" "$scratch/$line/boot"
  grep ' boot/' "$scratch/control/md5sums" > "$scratch/$line/md5sums"
  if ! (cd "$scratch/$line" && md5sum --quiet -c md5sums >/dev/null); then
    rm -rf "$scratch"
    return 1
  fi
  rm -rf "${guest_cache:?}/$line"
  mv "$scratch/$line" "$guest_cache/$line"
  rm -rf "$scratch"
}
