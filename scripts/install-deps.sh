#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the example need, and any further ones
# named as arguments (the cross compiler, the benchmark tools), only those missing.
set -euo pipefail
needed=(g++ cmake make libgtest-dev liblapack-dev libboost-dev python3 mount "$@")
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
