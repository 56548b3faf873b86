#!/usr/bin/env bash
# The storage catch-up through the real component (kelvarro-bench catchup) of an archive of large
# files into another folder, against cp + sync + sha256sum of the same files. Receives the build
# folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver="$1/bench/driver/kelvarro-bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvarro-catchup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

large_count=4 large_mib=128   # files of at least 64 MiB
serial=BENCH00001
device_id=5B0C6D2E-7A41-4C39-8E15-2D6F0A9B3C47
home="$work/home"
source "$here/../phone.sh"
bench_phone "$home/Library/Android/sdk/platform-tools/adb"

now() { date +%s.%N; }
since() { awk -v s="$1" -v e="$(now)" 'BEGIN { print e - s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }

mkdir -p "$work/phone"
for i in $(seq "$large_count"); do
  head -c "${large_mib}M" /dev/urandom > "$work/phone/VID_$i.mp4"
done

# drive COMMAND [OPTIONS...]: one driver command with the phone options; fails unless its RESULT
# line carries no error.
drive() {
  local command=$1
  shift
  "$driver" "$command" --home "$home" --support "$work/support" --archive "$work/archive" --serial "$serial" \
    --device-id "$device_id" --device-name "Bench Phone" --folder "$work/phone" "$@" > "$work/log" || true
  sed -n 's/^RESULT //p' "$work/log" | python3 -c 'import json, sys; r = json.load(sys.stdin); sys.exit(1 if "error" in r else 0)' ||
    { echo "$command failed: $(tail -c 300 "$work/log")" >&2; return 1; }
}

drive backup
mapfile -t archived < <(find "$work/archive" -type f -name 'VID_*.mp4')
[ "${#archived[@]}" -eq "$large_count" ] || { echo "backup archived too few files" >&2; exit 1; }

# Same start for both: archive files in the page cache, nothing left to write back.
settle() { cat "${archived[@]}" > /dev/null; sync; }

# Best of three runs each, alternating, into fresh folders (a new folder is a new service, so no
# run skips what an earlier one copied).
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
ours="" base=""
for run in 1 2 3; do
  mkdir -p "$work/copy$run"
  settle
  start=$(now)
  drive catchup --service "storage:$work/copy$run"
  ours=$(best "$ours" "$(since "$start")")
  [ "$(find "$work/copy$run" -type f -name 'VID_*.mp4' | wc -l)" -eq "$large_count" ] ||
    { echo "catch-up copied too few files" >&2; exit 1; }
  rm -rf "$work/copy$run"

  settle
  mkdir -p "$work/plain"
  start=$(now)
  cp "${archived[@]}" "$work/plain/"
  sync
  sha256sum "$work/plain"/* > /dev/null
  base=$(best "$base" "$(since "$start")")
  rm -rf "$work/plain"
done

echo "storage-catchup-vs-cp-sha256sum: $(ratio "$ours" "$base")"
