#!/usr/bin/env bash
# The first run on a new machine: builds a fresh minimal Debian root with
# mmdebstrap (this machine's suite, package mirror and apt configuration;
# nothing but git and ca-certificates added), binds /proc, /sys and /dev
# into it, clones the commit under test into a directory of /root there
# whose path holds a space, and runs the README's two Quick-start commands
# as root, FUSE and the guests required. Fails if either command fails or if
# any test was skipped. Every mount it made is undone on the way out, and
# the root is removed only once none is left in it.
# Usage: scripts/first-run.sh [COMMIT]    (default HEAD; run as root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
. "$here/lib/heartbeat.sh"

say() { echo "first-run: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "must run as root (mmdebstrap, chroot and bind mounts)"
commit=$(git -C "$source_dir" rev-parse --verify "${1:-HEAD}^{commit}")
"$here/deps.sh" mmdebstrap
started=$SECONDS

# This machine's suite, its package sources and its apt configuration.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}")
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f "$f" ]] && grep -q '[^[:space:]]' "$f" && sources+=("$f")
done
((${#sources[@]})) || fail "this machine's apt has no package sources"
aptopts=()
for f in /etc/apt/apt.conf /etc/apt/apt.conf.d/*; do
  [[ -f "$f" ]] && aptopts+=("--aptopt=$f")
done

root=$(mktemp -d "${PASR_FIRST_RUN_TMP:-/var/tmp}/pasr-first-run.XXXXXX")
mounts=()

# Mount points in the kernel's table that lie inside the root.
mounts_inside() {
  awk -v root="$root" '
    function unescape(s) { gsub(/\\040/, " ", s); gsub(/\\011/, "\t", s); gsub(/\\012/, "\n", s); gsub(/\\134/, "\\", s); return s }
    { p = unescape($5); if (p == root || index(p, root "/") == 1) print p }' /proc/self/mountinfo
}

cleanup() {
  local status=$? k left
  trap - EXIT INT TERM
  for ((k = ${#mounts[@]} - 1; k >= 0; --k)); do
    umount -R "${mounts[k]}" 2>/dev/null || umount -R -l "${mounts[k]}" || true
  done
  # What the run inside left mounted (a simulated device of a test that was
  # killed), deepest first.
  mounts_inside | sort -r | while IFS= read -r left; do umount -l "$left" || true; done
  left=$(mounts_inside)
  if [[ -n "$left" ]]; then
    say "mounts are left in $root, so it is not removed:"
    printf '  %s\n' "$left" >&2
    exit 1
  fi
  say "removing $root"
  heartbeat "first-run:   still removing the root" rm -rf --one-file-system "$root"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

say "building a minimal Debian $suite root in $root (mmdebstrap, from ${sources[*]}) …"
heartbeat "first-run:   still building the root" \
  mmdebstrap --quiet --variant=minbase --include=git,ca-certificates "${aptopts[@]}" \
  "$suite" "$root" "${sources[@]}" ||
  fail "mmdebstrap could not build the root"

# Slave binds: what is unmounted inside never propagates back to this
# machine's own /proc, /sys and /dev.
for dir in /proc /sys /dev; do
  mount --rbind "$dir" "$root$dir"
  mounts+=("$root$dir")
  mount --make-rslave "$root$dir"
done

clone="/root/first run/pasrmanager"
say "cloning $commit into $clone"
git clone --quiet --no-checkout "$source_dir" "$root$clone"
git -C "$root$clone" checkout --quiet --detach "$commit"

# A login's environment, and what CI asks of the suite.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    PASR_REQUIRE_FUSE=1 PASR_REQUIRE_VM=1 ${PASR_WERROR:+PASR_WERROR=$PASR_WERROR} \
    /bin/bash -c 'cd "$1" && shift && "$@"' bash "$clone" "$@"
}

say "scripts/demo.sh"
in_root scripts/demo.sh || fail "scripts/demo.sh exited $?"

say "scripts/test.sh"
log=$root/test.log
in_root scripts/test.sh 2>&1 | tee "$log" || fail "scripts/test.sh exited ${PIPESTATUS[0]}"
grep -qx 'Skipped: 0 of [0-9]* tests' "$log" || fail "tests were skipped on the first run"

say "passed: a fresh root ran the demo and the whole suite with no test skipped, in $((SECONDS - started)) s"
