#!/usr/bin/env bash
# Compiles every source of the project with Debian's aarch64 cross compiler, to keep the build
# free of x86-only code outside its guards. Installs the cross compiler when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=aarch64-linux-gnu-g++
if ! command -v "$cxx" >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq g++-aarch64-linux-gnu
fi

# The build's own flags and include directories, and placeholders for the paths that CMake
# defines for the tests and benchmarks. The cross compiler searches /usr/include last by itself,
# which holds the architecture-independent GoogleTest, Google Benchmark and Boost headers.
flags=(-std=c++20 -O2 -Wall -Wextra -ffp-contract=off -fno-fast-math -fno-math-errno
  -I"$root/common" -I"$root/varnak" -I"$root/tests/e2e"
  -DFIXTURES_DIR='"x"' -DEXAMPLES_DIR='"x"' -DVARNAK_BIN='"x"' -DVARNAK2MEREL_BIN='"x"'
  -DVARNAK_DEFAULT_REFERENCE='"x"' -DREAD_FAULT_SHIM='"x"')

cd "$root"
mapfile -t sources < <(find common varnak varnak2merel tests bench -name '*.cpp' | sort)
# One compiler per core, each given the flags and then its source; exit status 255 makes xargs
# start no further one after a failure.
compile_one='"$0" "$@" -c -o /dev/null || { echo "aarch64: ${!#} does not compile" >&2; exit 255; }'
printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$(nproc)" bash -c "$compile_one" "$cxx" "${flags[@]}" ||
  exit 1
echo "aarch64: ${#sources[@]} sources compile"
