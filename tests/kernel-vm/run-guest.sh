#!/usr/bin/env bash
# Boots a Debian kernel under QEMU with a small initramfs holding pasrctl
# (with its libraries), the guest helpers and a session, runs the session
# on the guest's real memory hotplug and prints its transcript.
#
#   run-guest.sh --pasrctl FILE --helpers DIR [--client FILE]
#                [--policy default|auto-movable] [--timeout SECONDS]
#                [--console FILE] [--extra FILE]... SESSION
#
# --client adds pasr-client to the guest (its `check` reads the same sysroot);
# --extra adds another program (with its libraries) beside them.
#
# The guest has 6 GiB: blocks 0..23 below the PCI hole, 32..55 above it, of
# which movablecore=2G makes 40..55 the Movable zone, four segments of
# 512 MiB. Exit status: that of the session in the guest; 124 when the
# guest did not finish in time; 125 when no guest could be run here (no
# QEMU or no kernel to be had), with the reason on stderr.
#
# What it needs it fetches: qemu-system-x86 and busybox-static with apt-get
# (as root), and the kernel of linux-image-amd64 with apt-get download into
# $PASR_VM_CACHE (default /var/cache/pasr-vm, else ~/.cache/pasr-vm), unpacked
# there with dpkg-deb. $PASR_VM_KERNEL names a kernel image to use instead.
# /dev/kvm is used when the CPU offers virtualisation and the device opens;
# otherwise QEMU emulates (TCG). $PASR_VM_ACCEL=kvm|tcg forces the choice.
# $PASR_VM_APPEND adds to the kernel command line (e.g. dyndbg=... to debug).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

pasrctl= helpers= client= policy=auto-movable timeout=240 console=
extras=()
while [ $# -gt 1 ]; do
  case $1 in
    --pasrctl) pasrctl=$2 ;;
    --helpers) helpers=$2 ;;
    --client) client=$2 ;;
    --policy) policy=$2 ;;
    --timeout) timeout=$2 ;;
    --console) console=$2 ;;
    --extra) extras+=("$2") ;;
    *) echo "run-guest.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
session=${1:?usage: run-guest.sh --pasrctl FILE --helpers DIR [options] SESSION}
[ -x "$pasrctl" ] || { echo "run-guest.sh: no pasrctl at '$pasrctl'" >&2; exit 2; }
[ -z "$client" ] || [ -x "$client" ] || { echo "run-guest.sh: no pasr-client at '$client'" >&2; exit 2; }
for h in fill-mem-offline touch-anon pin-pages; do
  [ -x "$helpers/$h" ] || { echo "run-guest.sh: no $h in '$helpers'" >&2; exit 2; }
done
case $policy in default|auto-movable) ;; *) echo "run-guest.sh: policy default or auto-movable" >&2; exit 2 ;; esac

cannot_run() { echo "run-guest.sh: cannot run a guest here: $*" >&2; exit 125; }

apt_updated=0
apt_update() {
  if [ "$apt_updated" = 0 ]; then
    apt-get update -qq >&2 || true
    apt_updated=1
  fi
}

# QEMU and a static busybox.
if ! command -v qemu-system-x86_64 > /dev/null || ! [ -x /bin/busybox ]; then
  [ "$(id -u)" = 0 ] || cannot_run "qemu-system-x86_64 or /bin/busybox missing (apt-get install qemu-system-x86 busybox-static)"
  apt_update
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq qemu-system-x86 busybox-static >&2 ||
    cannot_run "apt-get install qemu-system-x86 busybox-static failed"
fi
if ldd /bin/busybox > /dev/null 2>&1; then cannot_run "/bin/busybox is not static (install busybox-static)"; fi

# The kernel.
kernel=${PASR_VM_KERNEL:-}
if [ -z "$kernel" ]; then
  cache=${PASR_VM_CACHE:-/var/cache/pasr-vm}
  if ! mkdir -p "$cache" 2> /dev/null || ! [ -w "$cache" ]; then cache=$HOME/.cache/pasr-vm; mkdir -p "$cache"; fi
  kernel=$(ls "$cache"/root/boot/vmlinuz-* 2> /dev/null | sort -V | tail -n 1 || true)
  if [ -z "$kernel" ]; then
    (
      exec 9> "$cache/.lock"
      flock 9
      ls "$cache"/root/boot/vmlinuz-* > /dev/null 2>&1 && exit 0
      cd "$cache"
      package=$(apt-cache depends linux-image-amd64 2> /dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
      if [ -z "$package" ] || ! apt-get download -qq "$package" >&2 2> /dev/null; then
        [ "$(id -u)" = 0 ] && apt_update
        package=$(apt-cache depends linux-image-amd64 2> /dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
        [ -n "$package" ] && apt-get download -qq "$package" >&2
      fi
      deb=$(ls "$cache"/linux-image-*.deb 2> /dev/null | sort -V | tail -n 1)
      # Only the image is needed: the guest loads no module.
      [ -n "$deb" ] && dpkg-deb -x "$deb" "$cache/root" && rm -rf "$deb" "$cache/root/lib" "$cache/root/usr"
    ) || true
    kernel=$(ls "$cache"/root/boot/vmlinuz-* 2> /dev/null | sort -V | tail -n 1 || true)
    [ -n "$kernel" ] || cannot_run "no Debian kernel in $cache (apt-get download linux-image-amd64's image failed)"
  fi
fi
[ -r "$kernel" ] || cannot_run "kernel $kernel unreadable"

accel=${PASR_VM_ACCEL:-}
if [ -z "$accel" ]; then
  accel=tcg
  if grep -qwE 'vmx|svm' /proc/cpuinfo && [ -r /dev/kvm ] && [ -w /dev/kvm ]; then accel=kvm; fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pasr-vm.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The initramfs: busybox, the init script, the session and its driver, the
# static helpers, and pasrctl (and pasr-client) with the shared libraries
# they load.
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,sysroot} "$root"/opt/pasr/{bin,lib} "$root"/lib64
cp /bin/busybox "$root/bin/busybox"
cp "$here/guest/init" "$root/init"
cp "$here/session.sh" "$root/opt/pasr/session.sh"
cp "$session" "$root/opt/pasr/session"
cp "$helpers"/{fill-mem-offline,touch-anon,pin-pages} "$root/opt/pasr/bin/"
cp "$pasrctl" "$root/opt/pasr/bin/pasrctl"
[ -z "$client" ] || cp "$client" "$root/opt/pasr/bin/pasr-client"
for extra in ${extras[@]+"${extras[@]}"}; do cp "$extra" "$root/opt/pasr/bin/"; done
while read -r lib; do
  case $lib in
    */ld-linux*) cp -L "$lib" "$root/lib64/" ;;
    /*) cp -L "$lib" "$root/opt/pasr/lib/" ;;
  esac
done < <(ldd "$pasrctl" ${client:+"$client"} ${extras[@]+"${extras[@]}"} | awk '/:$/ {next} /=> \// {print $3; next} $1 ~ /^\// {print $1}')
[ -e "$root/lib64/ld-linux-x86-64.so.2" ] || { echo "run-guest.sh: no dynamic loader found for $pasrctl" >&2; exit 2; }
echo "granule=536870912" > "$root/opt/pasr/run.conf"
(cd "$root" && find . | busybox cpio -o -H newc -R 0:0 2> /dev/null | gzip -1 > "$work/initrd.gz")

# nokaslr: with a randomised base the kernel's own image lands at a random
# physical address, at times inside the Movable zone, where it makes one
# block no write can take offline.
append="console=ttyS0 quiet panic=-1 nokaslr movablecore=2G"
[ "$policy" = auto-movable ] && append="$append memory_hotplug.online_policy=auto-movable"
append="$append ${PASR_VM_APPEND:-}"
[ -n "$console" ] || console=$work/console.log
set +e
timeout --kill-after=10 "$timeout" qemu-system-x86_64 -accel "$accel" -m 6G -smp 2 \
  -kernel "$kernel" -initrd "$work/initrd.gz" -append "$append" \
  -display none -monitor none -no-reboot \
  -serial "file:$console" -serial "file:$work/transcript" > "$work/qemu.out" 2>&1
qemu_status=$?
set -e
if [ "$qemu_status" -ne 0 ] && ! [ -s "$work/transcript" ]; then
  if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
    echo "run-guest.sh: the guest did not finish within $timeout s; its console ends:" >&2
    tail -n 30 "$console" >&2
    exit 124
  fi
  cat "$work/qemu.out" >&2
  cannot_run "qemu-system-x86_64 -accel $accel failed ($qemu_status)"
fi
tr -d '\r' < "$work/transcript" | grep -v '^PASR-VM-EXIT ' || true
status=$(tr -d '\r' < "$work/transcript" | sed -n 's/^PASR-VM-EXIT \([0-9]*\)$/\1/p' | tail -n 1)
if [ -z "$status" ]; then
  echo "run-guest.sh: the guest ended without finishing its session (accel $accel); its console ends:" >&2
  tail -n 30 "$console" >&2
  [ "$qemu_status" -eq 124 ] && exit 124
  exit 1
fi
exit "$status"
