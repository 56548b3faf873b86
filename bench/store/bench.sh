#!/usr/bin/env bash
# Start-up time of the application store over a large ledger. Receives the build folder.
set -euo pipefail
"$1/bench/store/store_bench"
