#!/usr/bin/env bash
# Installs what is missing, checks the layout of the C++ files, builds everything as users get it
# (-O2 with debug information) plus AddressSanitizer and UBSan, with compiler warnings as errors,
# checks the QML with qmllint, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh
# Every C++ file under src/, tests/ and bench/ laid out as .clang-format says, before any build.
bash scripts/check-format.sh

build=build/test
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARRO_SANITIZE=ON -DKELVARRO_WERROR=ON
cmake --build "$build" -j "$jobs"
# Every QML file checked against the modules' types: a misspelt name or a new warning fails here.
cmake --build "$build" --target all_qmllint

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
bash scripts/run-ctest.sh "$build" "$jobs"
