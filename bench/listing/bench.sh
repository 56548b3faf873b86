#!/usr/bin/env bash
# The listing of one phone folder of 20 000 files through the benchmark phone, and its cost per
# file against a folder of 1 000: a listing whose cost grows faster than its files shows there.
# Receives the build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool="$1/bench/listing/kelvarro-listing-bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvarro-listing-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
serial=BENCH00001
home="$work/home"
source "$here/../phone.sh"
bench_phone "$home/Library/Android/sdk/platform-tools/adb"

# make_folder FOLDER COUNT: COUNT small photos in a camera folder's usual names.
make_folder() {
  python3 - "$1" "$2" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
for i in range(count):
    with open(os.path.join(folder, "IMG_20240305_%06d.jpg" % i), "wb") as f:
        f.write(b"x" * (i % 97))
PY
}

# best_of RUNS FOLDER COUNT: the fewest seconds of RUNS listings of FOLDER, which must find COUNT files.
best_of() {
  local runs=$1 folder=$2 count=$3 best="" found seconds
  for _ in $(seq "$runs"); do
    read -r found seconds < <("$tool" "$home" "$serial" "$folder")
    [ "$found" = "$count" ] || { echo "listing found $found files, not $count" >&2; exit 1; }
    best=$(awk -v a="$best" -v b="$seconds" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}

make_folder "$work/phone/Camera20k" 20000
make_folder "$work/phone/Camera1k" 1000
large=$(best_of 3 "$work/phone/Camera20k" 20000)
small=$(best_of 5 "$work/phone/Camera1k" 1000)
echo "listing-20k-files-s: $(awk -v t="$large" 'BEGIN { printf "%.3f\n", t }')"
echo "listing-per-file-20k-vs-1k: $(awk -v l="$large" -v s="$small" 'BEGIN { printf "%.2f\n", (l / 20000) / (s / 1000) }')"
