#!/usr/bin/env bash
# Receipt insert rate and lookup cost of the ledger at 10 000 and 1 000 000 receipts, and the
# count of what a folder lacks over 1 000 000 receipts (first, and per refresh).
set -euo pipefail
"$1/bench/ledger/ledger_bench"
