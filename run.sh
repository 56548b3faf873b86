#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

build=build/app
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARRO_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
exec "$build/src/app/quorvel-kelvarro" "$@"
