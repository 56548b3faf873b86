#!/usr/bin/env bash
# The verified backup against the cable: a phone whose pull streams at USB speed and whose own hash
# takes the time a phone needs, four large videos. The limit is every file's phone hash plus its
# pull, each timed alone; the figure is the engine's whole run over that limit, so it is what the
# engine spends beyond waiting for the phone. Receives the build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver="$1/bench/driver/kelvarro-bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvarro-cable-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

count=4 mib=128
serial=BENCH00001
home="$work/home"
adb="$home/Library/Android/sdk/platform-tools/adb"
source "$here/../phone.sh"
bench_phone "$adb"

now() { date +%s.%N; }
since() { awk -v s="$1" -v e="$(now)" 'BEGIN { print e - s }'; }
settle() { cat "$1"/* > /dev/null; sync; }

phone="$work/phone"
mkdir -p "$phone"
for i in $(seq "$count"); do
  head -c "${mib}M" /dev/urandom > "$phone/VID_$i.mp4"
done
touch -d '2024-03-05 10:15:00' "$phone"/*
sha256sum "$phone"/* > "$work/sums"

# cable NAME PULL_RATE HASH_RATE: rates in bytes per second.
cable() {
  local name=$1 out="$work/out" limit=0 start path
  export KELVARRO_BENCH_PULL_RATE=$2 KELVARRO_BENCH_HASHES="$work/hashes"
  # The phone's answers, prepared before timing: hash and the seconds the phone needs for it.
  while read -r hash path; do
    printf '%s\t%s\t%s\n' "$path" "$hash" "$(awk -v s="$(stat -c %s "$path")" -v r="$3" 'BEGIN { print s / r }')"
  done < "$work/sums" > "$KELVARRO_BENCH_HASHES"

  rm -rf "$out" && mkdir -p "$out"
  settle "$phone"
  for path in "$phone"/*; do
    start=$(now)
    "$adb" -s "$serial" shell "sha256sum '$path'" > /dev/null
    limit=$(awk -v a="$limit" -v b="$(since "$start")" 'BEGIN { print a + b }')
    start=$(now)
    "$adb" -s "$serial" pull -a "$path" "$out/pulled" > /dev/null
    limit=$(awk -v a="$limit" -v b="$(since "$start")" 'BEGIN { print a + b }')
    rm -f "$out/pulled"
  done

  rm -rf "$out" && mkdir -p "$out"
  settle "$phone"
  start=$(now)
  "$driver" backup --home "$home" --support "$out/support" --archive "$out/archive" --serial "$serial" \
    --device-id 5B0C6D2E-7A41-4C39-8E15-2D6F0A9B3C47 --device-name "Bench Phone" --folder "$phone" > "$out/log"
  local ours
  ours=$(since "$start")
  sed -n 's/^RESULT //p' "$out/log" > "$out/result"
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); sys.exit(0 if "session" in r and r["session"]["filesFailed"] == 0 and r["session"]["filesVerified"] == int(sys.argv[2]) else 1)' \
    "$out/result" "$count" || { echo "engine run failed: $(head -c 300 "$out/result")" >&2; return 1; }
  rm -rf "$out"
  echo "$name: $(awk -v a="$ours" -v b="$limit" 'BEGIN { printf "%.2f\n", a / b }')"
  unset KELVARRO_BENCH_PULL_RATE KELVARRO_BENCH_HASHES
}

cable backup-vs-link-usb2 40000000 500000000
cable backup-vs-link-usb3 100000000 1000000000
