#!/usr/bin/env bash
# How the engine's cost per file grows with the number of files: backups of 1 000 and 50 000
# small files in a few folders through the lean benchmark phone, a rerun over the unchanged
# 50 000, and the deletion preflight and deletion of each set. Listing, sorting, dedupe, the
# ledger and receipts must all grow no faster than the number of files. Receives the build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver="$1/bench/driver/kelvarro-bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvarro-scale-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The counts can be lowered for a quick check of the script itself; the figures are for the defaults.
small=${KELVARRO_SCALE_SMALL:-1000} large=${KELVARRO_SCALE_LARGE:-50000}
serial=BENCH00001
device_id=6C1D7E3F-8B52-4D4A-9F26-3E7A1B0C4D58
home="$work/home"
source "$here/../phone.sh"
bench_phone "$home/Library/Android/sdk/platform-tools/adb"

now() { date +%s.%N; }

# make_phone COUNT FOLDER: COUNT files of 2 to 6 KiB spread over five folders.
make_phone() {
  python3 - "$2" "$1" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(11)
for f in range(5):
    os.makedirs(os.path.join(folder, "Folder%d" % f))
for i in range(count):
    with open(os.path.join(folder, "Folder%d" % (i % 5), "IMG_%06d.jpg" % i), "wb") as out:
        out.write(os.urandom(rng.randrange(2048, 6144)))
    os.utime(out.name, (1709633700, 1709633700))
PY
}

# seconds COMMAND COUNT [OPTIONS...]: one driver run over the phone of COUNT files; checks that it
# ended without an error and prints the seconds it took.
seconds() {
  local command=$1 count=$2 start end
  shift 2
  start=$(now)
  "$driver" "$command" --home "$home" --support "$work/$count/support" --archive "$work/$count/archive" \
    --serial "$serial" --device-id "$device_id" --device-name "Bench Phone" --folder "$work/phone/$count" "$@" \
    | sed -n 's/^RESULT //p' > "$work/result"
  end=$(now)
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); sys.exit(1 if "error" in r or r.get("session", {}).get("filesFailed", 0) else 0)' \
    "$work/result" || { echo "$command of $count files failed: $(head -c 300 "$work/result")" >&2; return 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}
per_file_ratio() { awk -v a="$1" -v b="$2" -v na="$large" -v nb="$small" 'BEGIN { printf "%.2f\n", (a / na) / (b / nb) }'; }

for count in "$small" "$large"; do
  make_phone "$count" "$work/phone/$count"
done

backup_small=$(seconds backup "$small")
backup_large=$(seconds backup "$large")
rerun_large=$(seconds backup "$large")
delete_small=$(seconds delete "$small" --require localStorage)
delete_large=$(seconds delete "$large" --require localStorage)

echo "backup-per-file-50k-vs-1k: $(per_file_ratio "$backup_large" "$backup_small")"
echo "rerun-per-file-50k-ms: $(awk -v t="$rerun_large" -v n="$large" 'BEGIN { printf "%.2f\n", 1000 * t / n }')"
echo "backup-per-file-50k-ms: $(awk -v t="$backup_large" -v n="$large" 'BEGIN { printf "%.2f\n", 1000 * t / n }')"
echo "delete-per-file-50k-vs-1k: $(per_file_ratio "$delete_large" "$delete_small")"
