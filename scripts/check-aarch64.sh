#!/usr/bin/env bash
# Compiles every source of the project with Debian's aarch64 cross compiler, to keep the build
# free of x86-only code outside its guards. The compile commands come from a throwaway host
# configuration, so that the flags, include directories and definitions are those of the CMake files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" g++-aarch64-linux-gnu libbenchmark-dev

host=$(mktemp -d)
trap 'rm -rf "$host"' EXIT
cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVARNAK_BENCH=ON >/dev/null

# Each command with the cross compiler in place of the host one and no object kept, one per core.
# The cross compiler searches /usr/include last by itself, which holds the architecture-independent
# GoogleTest, Google Benchmark and Boost headers. A compiler's messages are printed together.
python3 - "$host/compile_commands.json" aarch64-linux-gnu-g++ "$(nproc)" "$root" <<'EOF'
import json, os, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

database, cxx, jobs, root = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
entries = json.load(open(database))

def compiles(entry):
    args = shlex.split(entry["command"])
    args[0] = cxx
    args[args.index("-o") + 1] = os.devnull
    run = subprocess.run(args, cwd=entry["directory"], capture_output=True, text=True)
    sys.stderr.write(run.stdout + run.stderr)
    if run.returncode != 0:
        print(f"aarch64: {os.path.relpath(entry['file'], root)} does not compile", file=sys.stderr)
    return run.returncode == 0

with ThreadPoolExecutor(jobs) as pool:
    results = list(pool.map(compiles, entries))
if not all(results):
    sys.exit(1)
# A source in two targets is compiled once for each, and counted once.
print(f"aarch64: {len({entry['file'] for entry in entries})} sources compile")
EOF
