#!/usr/bin/env bash
# The verified backup through the real engine (kelvarro-bench backup), against (b) a plain
# coreutils script doing the same per-file work and (c) the unavoidable steps alone, on the same
# phone, for large files and for many small ones; then a rerun over the unchanged phone and the
# peak memory of backing up one 2 GiB video. Receives the build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver="$1/bench/driver/kelvarro-bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvarro-backup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

large_count=4 large_mib=128   # files of at least 64 MiB
small_count=2000              # files under 200 KiB
script_sample=500             # small files the script backs up; its time is taken per file
serial=BENCH00001
device_id=5B0C6D2E-7A41-4C39-8E15-2D6F0A9B3C47
home="$work/home"
adb="$home/Library/Android/sdk/platform-tools/adb"
source "$here/../phone.sh"
bench_phone "$adb"

now() { date +%s.%N; }
since() { awk -v s="$1" -v e="$(now)" 'BEGIN { print e - s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }
# Same start for every variant: phone files in the page cache, nothing left to write back.
settle() { cat "$1"/* > /dev/null; sync; }

# --- the phone ------------------------------------------------------------------------------
make_phone() {
  mkdir -p "$work/phone/large" "$work/phone/small"
  for i in $(seq "$large_count"); do
    head -c "${large_mib}M" /dev/urandom > "$work/phone/large/VID_$i.mp4"
  done
  python3 - "$work/phone/small" "$small_count" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(count):
    with open(os.path.join(folder, "IMG_%05d.jpg" % i), "wb") as f:
        f.write(os.urandom(rng.randrange(20 * 1024, 200 * 1024)))
PY
  touch -d '2024-03-05 10:15:00' "$work/phone/large"/* "$work/phone/small"/*
}

# --- (a) the engine -------------------------------------------------------------------------
# engine FOLDER OUT [WRAPPER...]: one backup run (started through WRAPPER); its RESULT object
# goes to OUT/result.
engine() {
  local folder=$1 out=$2 result
  shift 2
  "$@" "$driver" backup --home "$home" --support "$out/support" --archive "$out/archive" --serial "$serial" \
    --device-id "$device_id" --device-name "Bench Phone" --folder "$folder" > "$out/log"
  sed -n 's/^RESULT //p' "$out/log" > "$out/result"
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); sys.exit(0 if "session" in r and r["session"]["filesFailed"] == 0 else 1)' \
    "$out/result" || { echo "engine run failed: $(head -c 300 "$out/result")" >&2; return 1; }
}

# peak_rss COMMAND...: runs the command and prints the largest resident size (KiB) of it and of
# everything it started.
peak_rss() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[2:], check=True)
open(sys.argv[1], "w").write("%d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$work/peak" "$@"
}

# --- (b) a plain script doing the same per-file work ----------------------------------------
script_backup() {
  local folder=$1 staging="$2/staging" archive="$2/archive" size mtime path name hash dest
  mkdir -p "$staging" "$archive/.receipts"
  "$adb" -s "$serial" shell "find -H '$folder' -type f -exec stat -c '%s|%Y|%n' {} +" |
  while IFS='|' read -r size mtime path; do
    name=${path##*/}
    hash=$("$adb" -s "$serial" shell "sha256sum '$path'")
    hash=${hash%% *}
    "$adb" -s "$serial" pull -a "$path" "$staging/$name.partial" > /dev/null
    [ "$(sha256sum < "$staging/$name.partial")" = "$hash  -" ] || { echo "staging hash differs: $name" >&2; exit 1; }
    dest="$archive/Bench Phone/$(printf '%(%Y/%m)T' "$mtime")/$name"
    [ -d "${dest%/*}" ] || mkdir -p "${dest%/*}"
    cp -p "$staging/$name.partial" "$dest"
    sync "$dest"
    [ "$(sha256sum < "$dest")" = "$hash  -" ] || { echo "archive hash differs: $name" >&2; exit 1; }
    rm "$staging/$name.partial"
    printf '{"byteSize":%s,"contentSHA256":"%s","destinationPath":"%s","filename":"%s"}' \
      "$size" "$hash" "$dest" "$name" > "$archive/.receipts/$name.json"
  done
}

# --- (c) the unavoidable steps alone --------------------------------------------------------
# Every file's phone hash and pull, then one hash of each staging file, one copy and one hash of
# each archive copy, with as few process starts as coreutils allow.
unavoidable() {
  local staging="$2/staging" archive="$2/archive" path
  mkdir -p "$staging" "$archive"
  for path in "$1"/*; do
    "$adb" -s "$serial" shell "sha256sum '$path'" > /dev/null
    "$adb" -s "$serial" pull -a "$path" "$staging/${path##*/}" > /dev/null
  done
  sha256sum "$staging"/* > /dev/null
  cp "$staging"/* "$archive"/
  sha256sum "$archive"/* > /dev/null
}

# time_of FOLDER COMMAND...: seconds the command takes over a fresh output folder.
time_of() {
  local folder=$1 out="$work/out" start seconds
  shift
  rm -rf "$out"
  mkdir -p "$out"
  settle "$folder"
  start=$(now)
  "$@" "$folder" "$out" > /dev/null
  seconds=$(since "$start")
  rm -rf "$out"
  echo "$seconds"
}

make_phone

per_file() { awk -v t="$1" -v n="$2" 'BEGIN { print t / n }'; }

folder="$work/phone/large"
base=$(time_of "$folder" unavoidable)
script=$(time_of "$folder" script_backup)
ours=$(time_of "$folder" engine)
echo "backup-large-vs-unavoidable: $(ratio "$ours" "$base")"
echo "backup-large-vs-script: $(ratio "$ours" "$script")"

# The script spends most of its time starting processes; a sample of the small files shows its
# cost per file well enough and keeps the benchmark short.
folder="$work/phone/small"
mkdir -p "$work/phone/sample"
small_files=("$folder"/*)
ln "${small_files[@]:0:$script_sample}" "$work/phone/sample/"
base=$(time_of "$folder" unavoidable)
script=$(time_of "$work/phone/sample" script_backup)
ours=$(time_of "$folder" engine)
echo "backup-small-vs-unavoidable: $(ratio "$ours" "$base")"
echo "backup-small-vs-script: $(ratio "$(per_file "$ours" "$small_count")" "$(per_file "$script" "$script_sample")")"
echo "backup-small-per-file-ms: $(awk -v t="$ours" -v n="$small_count" 'BEGIN { printf "%.2f\n", 1000 * t / n }')"
rm -rf "$work/phone/small" "$work/phone/sample"

# A second run over the unchanged phone transfers nothing.
rerun="$work/rerun"
mkdir -p "$rerun"
engine "$work/phone/large" "$rerun"
engine "$work/phone/large" "$rerun"
echo "rerun-bytes-transferred: $(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["session"]["bytesTransferred"])' "$rerun/result")"
rm -rf "$rerun"

# Peak memory of the engine (and what it starts) while it backs up one 2 GiB video.
mkdir -p "$work/phone/video"
cat "$work/phone/large"/* "$work/phone/large"/* "$work/phone/large"/* "$work/phone/large"/* \
  > "$work/phone/video/VID_2GiB.mp4"
rm -rf "$work/phone/large"
mkdir -p "$work/video"
engine "$work/phone/video" "$work/video" peak_rss
echo "peak-rss-mib-2gib-video: $(awk '{ printf "%.1f\n", $1 / 1024 }' "$work/peak")"
