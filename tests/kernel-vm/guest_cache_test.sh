#!/usr/bin/env bash
# The guests' kernel cache under a cut fetch: a fetch killed while it
# unpacks leaves no kernel where the guests look for one, the next fetch
# puts a whole one in place, and a cut kernel in the cache, or one QEMU
# cannot boot, is named as such by the runner, which boots a kernel that
# panics before the guest's init runs once more.
#
#   guest_cache_test.sh PASRCTL HELPERS
#
# The fetch runs on a private cache against a local package made from the
# cached 6.1 kernel, through stand-ins for apt-get download and apt-cache
# (no network); dpkg-deb is the real one, except in the fetch that is cut.
# Exit status 0 passed, 1 failed, 77 skipped (no cached kernel or QEMU).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pasrctl=$1 helpers=$2

. "$here/guest-cache.sh"
guest_cache_dir 2> /dev/null
source_kernel=$(guest_kernel 6.1)
if [ -z "$source_kernel" ] || ! command -v qemu-system-x86_64 > /dev/null; then
  echo "skipped: no cached 6.1 kernel or no QEMU (scripts/deps.sh --guests)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pasr-cache-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A kernel package as Debian's: the image and its md5sums.
image=vmlinuz-6.1.0-99-amd64
mkdir -p "$work/pkg/DEBIAN" "$work/pkg/boot"
cp "$source_kernel" "$work/pkg/boot/$image"
printf 'Package: linux-image-6.1.0-99-amd64\nVersion: 1\nArchitecture: amd64\nMaintainer: test <test@example.org>\nDescription: test\n' \
  > "$work/pkg/DEBIAN/control"
(cd "$work/pkg" && md5sum "boot/$image" > DEBIAN/md5sums)
dpkg-deb -b -Zgzip "$work/pkg" "$work/linux-image-6.1.0-99-amd64_1_amd64.deb" > /dev/null || exit 1

mkdir "$work/bin"
cat > "$work/bin/apt-cache" << 'EOF'
#!/bin/sh
echo "linux-image-amd64"
echo "  Depends: linux-image-6.1.0-99-amd64"
EOF
cat > "$work/bin/apt-get" << EOF
#!/bin/sh
for word; do last=\$word; done
[ "\$last" = linux-image-6.1.0-99-amd64 ] && cp "$work/linux-image-6.1.0-99-amd64_1_amd64.deb" .
EOF
# The cut fetch's dpkg-deb: the unpack stops part-way, as when the fetch is
# killed, and the fetch is then killed.
mkdir "$work/cut-bin"
cat > "$work/cut-bin/dpkg-deb" << 'EOF'
#!/bin/sh
if [ "$1" = -x ]; then
  mkdir -p "$3/boot"
  dpkg-deb --fsys-tarfile "$2" | tar -xO ./boot/vmlinuz-6.1.0-99-amd64 | head -c 2300000 > "$3/boot/vmlinuz-6.1.0-99-amd64"
  touch "$CUT_READY"
  sleep 60
fi
exec /usr/bin/dpkg-deb "$@"
EOF
chmod +x "$work/bin/"* "$work/cut-bin/"*

cache=$work/cache
mkdir "$cache"
fetch() {  # fetch PATH-PREFIX: the fetch of line 6.1 into the private cache
  PATH="$1:$PATH" PASR_VM_CACHE=$cache bash -c '. "$0"; guest_cache_dir; guest_locked fetch_guest_kernel 6.1' \
    "$here/guest-cache.sh"
}

# A fetch killed in its unpack.
export CUT_READY=$work/cut-ready
PATH="$work/cut-bin:$work/bin:$PATH" PASR_VM_CACHE=$cache setsid bash -c \
  '. "$0"; guest_cache_dir; guest_locked fetch_guest_kernel 6.1' "$here/guest-cache.sh" > /dev/null 2>&1 &
cut=$!
for _ in $(seq 100); do [ -e "$CUT_READY" ] && break; sleep 0.1; done
[ -e "$CUT_READY" ] || fail "the cut fetch never reached its unpack"
kill -KILL -- "-$cut" 2> /dev/null
wait "$cut" 2> /dev/null
left=$(PASR_VM_CACHE=$cache bash -c '. "$0"; guest_cache_dir; guest_kernel 6.1' "$here/guest-cache.sh")
[ -z "$left" ] || fail "a cut fetch left $left in the cache"

# The next fetch puts a whole kernel in place and leaves no scratch folder.
fetch "$work/bin" || fail "the fetch after the cut one failed"
got=$(PASR_VM_CACHE=$cache bash -c '. "$0"; guest_cache_dir; guest_kernel 6.1' "$here/guest-cache.sh")
[ "$got" = "$cache/6.1/boot/$image" ] || fail "the fetch put '$got' in place"
cmp -s "$got" "$source_kernel" || fail "the fetched kernel differs from its package's"
scratch=$(ls -A "$cache" | grep -v -x -e 6.1 -e .lock)
[ -z "$scratch" ] || fail "the cache keeps $scratch"

# The runner names a cut kernel in the cache, and one QEMU cannot boot.
session=$work/session
echo 'sh true' > "$session"
truncate -s 2300000 "$got"
out=$(PASR_VM_CACHE=$cache "$here/run-guest.sh" --pasrctl "$pasrctl" --helpers "$helpers" --kernel-line 6.1 \
  "$session" 2>&1)
status=$?
want="run-guest.sh: the guest kernel $got cannot boot: it differs from its package's checksum (cut or changed); scripts/deps.sh --guests fetches it again"
[ "$status" = 2 ] && [ "$out" = "$want" ] || fail "a cut kernel in the cache: status $status, said: $out"

PASR_VM_KERNEL=$got PASR_VM_ACCEL=tcg "$here/run-guest.sh" --pasrctl "$pasrctl" --helpers "$helpers" \
  --kernel-line 6.1 "$session" > "$work/out" 2>&1
status=$?
want="run-guest.sh: the guest kernel $got cannot boot: QEMU stopped with an empty console (accel tcg)"
[ "$status" = 2 ] && [ "$(tail -n 1 "$work/out")" = "$want" ] ||
  fail "a kernel QEMU cannot boot: status $status, said: $(cat "$work/out")"

# A kernel that panics before the guest's init runs is booted once more,
# and a second panic fails the run as any unfinished session does.
PASR_VM_KERNEL=$source_kernel PASR_VM_APPEND="rdinit=/nonexistent" "$here/run-guest.sh" --pasrctl "$pasrctl" \
  --helpers "$helpers" --kernel-line 6.1 "$session" > "$work/out" 2>&1
status=$?
again=$(grep -c -x 'run-guest.sh: the guest kernel panicked before its init ran (accel [a-z]*); booting it again' "$work/out")
[ "$status" = 1 ] && [ "$again" = 1 ] &&
  grep -q -x 'run-guest.sh: the guest ended without finishing its session (accel [a-z]*); its console ends:' "$work/out" ||
  fail "a kernel that panics at boot: status $status, booted again $again times, said: $(cat "$work/out")"

((failures == 0)) && echo "passed: a cut kernel is never put in place, and named where it is found; a boot panic is retried once"
((failures == 0))
