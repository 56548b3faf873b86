#!/usr/bin/env bash
# Hashing and verified-copy throughput against coreutils on one 1 GiB file (the coreutils copy
# flushed to disk like ours, so both are as durable), and the peak memory of hashing and copying a
# 2 GiB file. Receives the build folder.
set -euo pipefail
tool="$1/bench/files/kelvarro-files-bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvarro-files-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# Best of N runs of a command that prints "HASH SECONDS".
best_of_tool() {
  local runs=$1 best="" hash seconds; shift
  for _ in $(seq "$runs"); do
    sync
    read -r hash seconds < <("$@")
    [ "$hash" = "$expected" ] || { echo "wrong hash from $*" >&2; exit 1; }
    best=$(awk -v a="$best" -v b="$seconds" 'BEGIN { print (a == "" || b < a) ? b : a }')
    cleanup_copy
  done
  echo "$best"
}
# Best of N runs of a shell command, timed from outside.
best_of_shell() {
  local runs=$1 best="" start end; shift
  for _ in $(seq "$runs"); do
    sync
    start=$(now)
    eval "$1"
    end=$(now)
    best=$(awk -v a="$best" -v s="$start" -v e="$end" 'BEGIN { d = e - s; print (a == "" || d < a) ? d : a }')
    cleanup_copy
  done
  echo "$best"
}
cleanup_copy() { rm -rf "$work/copy"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }

head -c 1G /dev/urandom > "$work/1gib"
expected=$(sha256sum "$work/1gib" | cut -d' ' -f1)

ours=$(best_of_tool 3 "$tool" hash "$work/1gib")
theirs=$(best_of_shell 3 'sha256sum "$work/1gib" >/dev/null')
echo "hash-speedup-vs-sha256sum: $(ratio "$theirs" "$ours")"

ours=$(best_of_tool 2 "$tool" copy "$work/1gib" "$work/copy/1gib")
theirs=$(best_of_shell 2 'mkdir -p "$work/copy" && cp "$work/1gib" "$work/copy/1gib" && sync "$work/copy/1gib" && sha256sum "$work/copy/1gib" >/dev/null')
echo "copy-verify-speedup-vs-cp-sha256sum: $(ratio "$theirs" "$ours")"

cat "$work/1gib" "$work/1gib" > "$work/2gib"
rm -f "$work/1gib"
peak_kib=$("$tool" peak "$work/2gib" "$work/copy/2gib")
echo "peak-rss-mib-hash-2gib: $(awk -v k="$peak_kib" 'BEGIN { printf "%.1f\n", k / 1024 }')"
