#!/usr/bin/env bash
# Boots a Debian kernel under QEMU with a small initramfs holding pasrctl
# (with its libraries), the guest helpers and a session, runs the session
# on the guest's real memory hotplug and prints its transcript.
#
#   run-guest.sh --pasrctl FILE --helpers DIR [--client FILE]
#                [--kernel-line 5.10|6.1|6.12] [--policy default|auto-movable]
#                [--timeout SECONDS] [--console FILE] [--extra FILE]... SESSION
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
# It boots the Debian kernel of the line (default 6.1) from the guests'
# cache (guest-cache.sh), which scripts/deps.sh --guests fills, as it
# installs qemu-system-x86 and busybox-static; called directly, the runner
# calls it itself when something is missing. $PASR_VM_KERNEL names a kernel
# image to use instead. A kernel that differs from its package's checksum,
# or that QEMU cannot boot, is named as such (exit 2).
# SIGINT, SIGTERM and SIGHUP end the guest and remove the work folder.
# /dev/kvm is used when the CPU offers virtualisation and the device opens;
# otherwise QEMU emulates (TCG). $PASR_VM_ACCEL=kvm|tcg forces the choice.
# $PASR_VM_APPEND adds to the kernel command line (e.g. dyndbg=... to debug).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

pasrctl= helpers= client= policy=auto-movable timeout=240 console= line=6.1
extras=()
while [ $# -gt 1 ]; do
  case $1 in
    --pasrctl) pasrctl=$2 ;;
    --helpers) helpers=$2 ;;
    --client) client=$2 ;;
    --policy) policy=$2 ;;
    --kernel-line) line=$2 ;;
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
for h in fill-mem-offline touch-anon pin-pages as-system; do
  [ -x "$helpers/$h" ] || { echo "run-guest.sh: no $h in '$helpers'" >&2; exit 2; }
done
case $policy in default|auto-movable) ;; *) echo "run-guest.sh: policy default or auto-movable" >&2; exit 2 ;; esac
. "$here/guest-cache.sh"
[[ " ${guest_kernel_lines[*]} " == *" $line "* ]] ||
  { echo "run-guest.sh: kernel line ${guest_kernel_lines[*]}, not '$line'" >&2; exit 2; }

cannot_run() { echo "run-guest.sh: cannot run a guest here: $*" >&2; exit 125; }

# What a guest needs, QEMU, a static busybox and the kernel, is put in place
# before the suite starts (scripts/deps.sh --guests); a direct call gets it
# here, under the same lock.
kernel=${PASR_VM_KERNEL:-}
if [ -z "$kernel" ]; then
  guest_cache_dir || cannot_run "no cache for the kernel: neither ${PASR_VM_CACHE:-/var/cache/pasr-vm} nor $HOME/.cache/pasr-vm can be written"
  kernel=$(guest_kernel "$line")
fi
if ! command -v qemu-system-x86_64 > /dev/null || ! [ -x /bin/busybox ] || [ -z "$kernel" ]; then
  "$here/../../scripts/deps.sh" --guests >&2 || true
  [ -n "${PASR_VM_KERNEL:-}" ] || kernel=$(guest_kernel "$line")
fi
command -v qemu-system-x86_64 > /dev/null && [ -x /bin/busybox ] ||
  cannot_run "qemu-system-x86_64 or /bin/busybox missing (as root: apt-get install qemu-system-x86 busybox-static)"
if ldd /bin/busybox > /dev/null 2>&1; then cannot_run "/bin/busybox is not static (install busybox-static)"; fi
[ -n "$kernel" ] || cannot_run "no Debian $line kernel in $guest_cache/$line (apt-get download of $(guest_kernel_meta "$line")'s image failed)"
[ -r "$kernel" ] || cannot_run "kernel $kernel unreadable"
cannot_boot() {
  echo "run-guest.sh: the guest kernel $kernel cannot boot: $*" >&2
  exit 2
}
if [ -z "${PASR_VM_KERNEL:-}" ] && guest_kernel_damaged "$line"; then
  cannot_boot "it differs from its package's checksum (cut or changed); scripts/deps.sh --guests fetches it again"
fi

accel=${PASR_VM_ACCEL:-}
if [ -z "$accel" ]; then
  accel=tcg
  if grep -qwE 'vmx|svm' /proc/cpuinfo && [ -r /dev/kvm ] && [ -w /dev/kvm ]; then accel=kvm; fi
fi
# Emulated, the two vCPUs take turns on one host thread: with a thread each,
# a kernel patching its own text at boot (an int3 over the instruction, then
# the new one) now and then finds the other vCPU trapping on a breakpoint
# that is already gone, and panics ("Oops: int3") before init runs.
accel_opts=$accel
[ "$accel" = tcg ] && accel_opts=tcg,thread=single

work=$(mktemp -d "${TMPDIR:-/tmp}/pasr-vm.XXXXXX")
guest=
trap 'rm -rf "$work"' EXIT
# timeout puts QEMU in a process group of its own, which a Ctrl-C at the
# terminal does not reach: the guest is ended here, with the run.
end_guest() {
  if [ -n "$guest" ]; then
    kill -TERM -- "-$guest" 2> /dev/null || true
    wait "$guest" 2> /dev/null || true
  fi
  exit "$1"
}
trap 'end_guest 130' INT
trap 'end_guest 143' TERM
trap 'end_guest 129' HUP

# The initramfs: busybox, the init script, the session and its driver, the
# static helpers, and pasrctl (and pasr-client) with the shared libraries
# they load.
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,sysroot} "$root"/opt/pasr/{bin,lib} "$root"/lib64
cp /bin/busybox "$root/bin/busybox"
cp "$here/guest/init" "$root/init"
cp "$here/session.sh" "$root/opt/pasr/session.sh"
cp "$session" "$root/opt/pasr/session"
cp "$helpers"/{fill-mem-offline,touch-anon,pin-pages,as-system} "$root/opt/pasr/bin/"
cp "$pasrctl" "$root/opt/pasr/bin/pasrctl"
[ -z "$client" ] || cp "$client" "$root/opt/pasr/bin/pasr-client"
for extra in ${extras[@]+"${extras[@]}"}; do cp "$extra" "$root/opt/pasr/bin/"; done
while read -r lib; do
  case $lib in
    */ld-linux*) cp -L "$lib" "$root/lib64/" ;;
    /*) cp -L "$lib" "$root/opt/pasr/lib/" ;;
  esac
done < <(ldd "$pasrctl" ${client:+"$client"} ${extras[@]+"${extras[@]}"} |
  sed -n -e 's|^[[:space:]]*[^[:space:]]* => \(/.*\) (0x[0-9a-f]*)$|\1|p' -e 's|^[[:space:]]*\(/.*\) (0x[0-9a-f]*)$|\1|p')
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
boot() {
  set +e
  timeout --kill-after=10 "$timeout" qemu-system-x86_64 -accel "$accel_opts" -m 6G -smp 2 \
    -kernel "$kernel" -initrd "$work/initrd.gz" -append "$append" \
    -display none -monitor none -no-reboot \
    -serial "file:$console" -serial "file:$work/transcript" > "$work/qemu.out" 2>&1 &
  guest=$!
  wait "$guest"
  qemu_status=$?
  guest=
  set -e
}
boot
# A kernel that panicked before the guest's init wrote a line is booted once
# more, saying so; a second such panic is reported as any other failure.
if ! [ -s "$work/transcript" ] && grep -q 'Kernel panic' "$console" 2> /dev/null; then
  echo "run-guest.sh: the guest kernel panicked before its init ran (accel $accel); booting it again" >&2
  grep -m1 -E 'Oops|BUG|Kernel panic' "$console" >&2 || true
  boot
fi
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
  # Not a line from the kernel nor from the guest's init: QEMU gave up on
  # the image (a cut one stops at once, with status 0).
  if ! [ -s "$console" ] && ! [ -s "$work/transcript" ]; then
    cannot_boot "QEMU stopped with an empty console (accel $accel)"
  fi
  echo "run-guest.sh: the guest ended without finishing its session (accel $accel); its console ends:" >&2
  tail -n 30 "$console" >&2
  [ "$qemu_status" -eq 124 ] && exit 124
  exit 1
fi
exit "$status"
