#!/usr/bin/env bash
# Runs CTest for a build folder.
set -euo pipefail
build=$1
jobs=${2:-$(nproc)}
ctest --test-dir "$build" --output-on-failure -j "$jobs"
