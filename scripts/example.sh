#!/usr/bin/env bash
# Installs what is missing, builds, and runs varnak on the bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Set-up and build report on standard error, so that standard output holds only the power table.
bash "$root/scripts/install-deps.sh" >&2
bash "$root/scripts/build.sh" "$root/build" >&2
cd "$root"
build/varnak/varnak examples/reference.hap examples/tags.txt examples/causal.txt examples/n.txt 0.1 0.0001 20 10000 1
