#!/usr/bin/env bash
# Builds the platform's AIDL compiler from its sources (system/tools/aidl)
# with Debian's clang, bison, flex and Android libraries, and prints the
# path of the binary. The build is kept in CACHE_DIR under a key of the
# sources' and the compiler's identity, so a second run only hashes.
#
# Usage: device/checks/build-aidl.sh AIDL_SOURCES CACHE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
cache=$2
say() { echo "build-aidl: $*" >&2; }

key=$( { (cd "$src" && find . -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.yy' -o -name '*.ll' -o -name Android.bp \) \
           -not -path './build/*' -not -path './tests/*' -print0 | LC_ALL=C sort -z | xargs -0 sha1sum)
         clang++ --version | head -n1; bison --version | head -n1; flex --version; } | sha1sum | cut -c1-16)
out=$cache/aidl-$key
mkdir -p "$cache"
# One build at a time; a second run waits and finds it done.
exec 9>"$cache/.aidl.lock"
flock 9
if [[ -x "$out/aidl" ]]; then
  echo "$out/aidl"
  exit 0
fi

say "building the AIDL compiler from $src into $out …"
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
bison -d -o "$out.tmp/aidl_language_y.cpp" --defines="$out.tmp/aidl_language_y.h" "$src/aidl_language_y.yy"
flex -o "$out.tmp/aidl_language_l.cpp" "$src/aidl_language_l.ll"
# The sources libaidl-common lists (its parser and lexer are the two just
# generated), and the binary's main.
mapfile -t sources < <(sed -n '/name: "libaidl-common"/,/^}/p' "$src/Android.bp" | sed -n 's/^ *"\([A-Za-z0-9_]*\.cpp\)",$/\1/p')
[[ ${#sources[@]} -gt 10 ]] || { say "$src/Android.bp: no sources of libaidl-common found"; exit 1; }
sources=("${sources[@]/#/$src/}" "$src/main.cpp" "$out.tmp/aidl_language_y.cpp" "$out.tmp/aidl_language_l.cpp")
jobs=$(nproc)
((jobs > 8)) && jobs=8
# g++ 12 refuses the sources; the headers of the sources and of Debian's
# Android libraries (libbase) follow the generated ones.
printf '%s\0' "${sources[@]}" | xargs -0 -P "$jobs" -I{} sh -c '
  obj="$1/$(basename "$0" .cpp).o"
  clang++ -std=c++17 -O1 -include memory -DPLATFORM_SDK_VERSION=34 -w -I"$1" -I"$2" \
    -isystem /usr/include/android -c "$0" -o "$obj" || { echo "build-aidl: $0 does not compile" >&2; exit 1; }
' {} "$out.tmp" "$src"
lib=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/android
clang++ -o "$out.tmp/aidl" "$out.tmp"/*.o -L"$lib" -Wl,-rpath,"$lib" -lbase -llog -lfmt -lgtest -lpthread
rm -f "$out.tmp"/*.o
rm -rf "$out"
mv "$out.tmp" "$out"
say "built"
echo "$out/aidl"
