#!/usr/bin/env bash
# How long a cancel takes to end an operation: the driver is sent SIGTERM (its cancel) while one
# step of a backup or a deletion is in hand against a phone (or converter) that hangs or
# trickles, and the time until the driver has ended is taken. Steps: the listing, a phone hash,
# a pull, the archive copy of a 1 GiB file, the hash of a 1 GiB file already at the archive name,
# a conversion and the deletion preflight; and, as root, on a slow disk (a loop device
# throttled to 4 MB/s), the archive copy and the storage copy of an 80 MiB file once it is
# written, while its last flush is due. Prints each step's time and their maximum,
# cancel-ms-max; then, apart (when FUSE views can be made here), cancel-ms-stalled-folder: a
# backup cancelled while its sweep of a NAS folder that stopped answering is pending. Receives
# the build folder.
set -euo pipefail
# The slow disks are mounted in a mount namespace of the benchmark's own.
if [ "$(id -u)" = 0 ] && [ -z "${KELVARRO_CANCEL_BENCH_NAMESPACE:-}" ] && command -v unshare > /dev/null &&
  unshare -m --propagation private true 2> /dev/null; then
  KELVARRO_CANCEL_BENCH_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
driver="$1/bench/driver/kelvarro-bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvarro-cancel-bench.XXXXXX")
pid=
nas_daemon=
slow_devices=()
slow_rules=()
slow_group=
cleanup() {
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  if [ -n "$nas_daemon" ]; then
    kill -KILL "$nas_daemon" 2>/dev/null || true
    kill -CONT "$nas_daemon" 2>/dev/null || true
    umount -l "$work/nas" 2>/dev/null || fusermount3 -uz "$work/nas" 2>/dev/null || true
  fi
  local rule device
  # Each rule is "FILE TEXT": the text that lifts a throttle, and the file it goes to.
  for rule in "${slow_rules[@]}"; do echo "${rule#* }" > "${rule%% *}" 2>/dev/null || true; done
  for device in "${slow_devices[@]}"; do
    umount "$(findmnt -n -o TARGET -S "$device" 2>/dev/null || echo /nonexistent)" 2>/dev/null || true
    losetup -d "$device" 2>/dev/null || true
  done
  [ -z "$slow_group" ] || rmdir "$slow_group" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

serial=BENCH00001
device_id=9E2A4C61-3B7D-4F10-A8C5-6D1E0B2F7A93
home="$work/home"
tools="$home/Library/Android/sdk/platform-tools"
install -D -m 755 "$here/phone" "$tools/adb"
source "$here/../phone.sh"
bench_phone "$tools/bench-phone"
install -D -m 755 "$here/ffmpeg" "$work/bin/ffmpeg"
export KELVARRO_BENCH_MARK="$work/mark"
limit_s=60 # a step not reached, or an operation not ended, within this fails the benchmark

now() { date +%s%N; }

# driver_run NAME FOLDER COMMAND [OPTION...]: the driver against the phone folder FOLDER, with the
# support folder and archive of NAME; it replaces the shell it runs in, so a background run's pid
# is the driver's.
driver_run() {
  local name=$1 folder=$2 command=$3
  shift 3
  [ -z "$slow_group" ] || echo "$BASHPID" > "$slow_group/cgroup.procs"
  exec "$driver" "$command" --home "$home" --support "$work/$name/support" --archive "$work/$name/archive" \
    --serial "$serial" --device-id "$device_id" --device-name "Bench Phone" --folder "$folder" "$@"
}

marked() { [ -e "$KELVARRO_BENCH_MARK" ]; }

# cancel NAME READY FOLDER COMMAND [OPTION...]: starts the driver, waits until READY succeeds,
# cancels, and prints the milliseconds from the cancel to the driver's end.
cancel() {
  local name=$1 ready=$2 start end i
  shift 2
  rm -f "$KELVARRO_BENCH_MARK"
  driver_run "$name" "$@" > "$work/$name.log" 2>&1 &
  pid=$!
  for ((i = 0; i < limit_s * 100; i++)); do
    "$ready" "$name" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  if ! "$ready" "$name"; then
    echo "cancel benchmark: the $name step was never reached: $(tail -c 300 "$work/$name.log")" >&2
    return 1
  fi
  sleep 0.1 # well inside the step
  start=$(now)
  kill -TERM "$pid"
  for ((i = 0; i < limit_s * 500; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.002
  done
  end=$(now)
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" || true
  pid=
  if ! grep -Eq '^RESULT \{"error":"(Backup|The operation) was cancelled"\}' "$work/$name.log"; then
    echo "cancel benchmark: the $name step did not end cancelled: $(tail -c 300 "$work/$name.log")" >&2
    return 1
  fi
  echo $(((end - start) / 1000000))
}

phone_file() { # FOLDER NAME MIB
  mkdir -p "$work/phone/$1"
  head -c "$3M" /dev/zero > "$work/phone/$1/$2"
  touch -d '2024-03-05 10:15:00' "$work/phone/$1/$2"
}

phone_file one IMG_0001.jpg 1
phone_file slow VID_0001.mp4 64
phone_file clip CLIP_0001.mov 1

declare -A ms
ms[listing]=$(KELVARRO_BENCH_STEP="find -H '" KELVARRO_BENCH_HANG=1 cancel listing marked "$work/phone/one" backup)
ms[phone-hash]=$(KELVARRO_BENCH_STEP=sha256sum KELVARRO_BENCH_HANG=1 cancel hash marked "$work/phone/one" backup)
ms[pull]=$(KELVARRO_BENCH_STEP=pull KELVARRO_BENCH_PULL_RATE=1000000 cancel pull marked "$work/phone/slow" backup)

# The archive copy: once its hidden temporary file is there.
copying() { [ -n "$(find "$work/$1/archive" -name '.partial.*' -print -quit 2>/dev/null)" ]; }
phone_file large VID_1GiB.mp4 1024
ms[archive-copy]=$(cancel copy copying "$work/phone/large" backup)
rm -rf "$work/phone/large" "$work/copy"

# The hash of a file of the same size already at the archive name (an earlier copy, or another
# file): once the driver reads it. Both files are sparse and differ in their last byte.
mkdir -p "$work/phone/existing"
truncate -s 1G "$work/phone/existing/VID_1GiB.mp4"
touch -d '2024-03-05 10:15:00' "$work/phone/existing/VID_1GiB.mp4"
existing="$work/existing/archive/Bench Phone/Video/Originals/2024/03/VID_1GiB.mp4"
mkdir -p "$(dirname "$existing")"
truncate -s 1G "$existing"
printf x | dd of="$existing" bs=1 seek=$((1024 * 1024 * 1024 - 1)) conv=notrunc status=none
hashing_existing() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF -- "$existing"; }
ms[existing-copy-hash]=$(cancel existing hashing_existing "$work/phone/existing" backup)
rm -rf "$work/phone/existing" "$work/existing"

ms[conversion]=$(PATH="$work/bin:$PATH" cancel conversion marked "$work/phone/clip" backup --mp4 "$work/mp4")

# The preflight of a deletion after a complete backup.
(driver_run preflight "$work/phone/one" backup > "$work/preflight-backup.log")
grep -q '^RESULT {"events"' "$work/preflight-backup.log" ||
  { echo "cancel benchmark: the backup before the deletion failed: $(tail -c 300 "$work/preflight-backup.log")" >&2; exit 1; }
ms[deletion-preflight]=$(KELVARRO_BENCH_STEP=sha256sum KELVARRO_BENCH_HANG=1 \
  cancel preflight marked "$work/phone/one" delete --require localStorage)

# slow_disk MOUNTPOINT: a 256 MiB ext4 disk on a loop device whose writes are throttled to
# 4 MB/s (cgroup v1 blkio, else a cgroup v2 group of the benchmark's own with io.max), mounted at
# MOUNTPOINT. Fails, saying why, where this machine cannot.
slow_rate=4000000
slow_disk() {
  local image device number
  [ "$(id -u)" = 0 ] && [ -n "${KELVARRO_CANCEL_BENCH_NAMESPACE:-}" ] || { echo "needs root" >&2; return 1; }
  image="$work/slow-$RANDOM.img"
  truncate -s 256M "$image" && mkfs.ext4 -q -F "$image" || return 1
  device=$(losetup -f --show "$image") || return 1
  slow_devices+=("$device")
  number=$(printf '%d:%d' "0x$(stat -c %t "$device")" "0x$(stat -c %T "$device")")
  local v1=/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device v2=/sys/fs/cgroup
  if [ -w "$v1" ] && echo "$number $slow_rate" > "$v1" 2> /dev/null; then
    slow_rules+=("$v1 $number 0")
  elif grep -qw io "$v2/cgroup.controllers" 2> /dev/null; then
    if [ -z "$slow_group" ]; then
      echo +io > "$v2/cgroup.subtree_control" 2> /dev/null || true
      slow_group="$v2/kelvarro-cancel-bench-$$"
      mkdir "$slow_group" 2> /dev/null || { slow_group=; echo "no cgroup of its own" >&2; return 1; }
    fi
    echo "$number wbps=$slow_rate" > "$slow_group/io.max" 2> /dev/null || { echo "io.max is not writable" >&2; return 1; }
  else
    echo "no write throttle for block devices" >&2
    return 1
  fi
  mkdir -p "$1" && mount "$device" "$1"
}

# A temporary file of a copy below the mount point of step NAME has all of its 80 MiB.
slow_size=$((80 * 1024 * 1024))
slow_written() {
  local file
  file=$(find "$work/$1/$slow_folder" -name '.partial.*' -print -quit 2>/dev/null)
  [ -n "$file" ] && [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" -ge "$slow_size" ]
}
steps=(listing phone-hash pull archive-copy existing-copy-hash conversion deletion-preflight)
# Two such files, so that a cancel that comes once the first copy is complete still ends a run.
mkdir -p "$work/phone/slow-disk"
for i in 1 2; do
  head -c "$slow_size" /dev/urandom > "$work/phone/slow-disk/VID_80MiB_$i.mp4"
  touch -d '2024-03-05 10:15:00' "$work/phone/slow-disk/VID_80MiB_$i.mp4"
done
if slow_disk "$work/slow-archive/archive" 2> "$work/slow-disk.why"; then
  slow_folder=archive
  ms[slow-disk-archive-copy]=$(cancel slow-archive slow_written "$work/phone/slow-disk" backup)
  steps+=(slow-disk-archive-copy)
  # The storage copy from an archive on this machine's disk.
  (driver_run slow-storage "$work/phone/slow-disk" backup > "$work/slow-storage-backup.log")
  grep -q '^RESULT {"events"' "$work/slow-storage-backup.log" ||
    { echo "cancel benchmark: the backup before the catch-up failed: $(tail -c 300 "$work/slow-storage-backup.log")" >&2; exit 1; }
  slow_disk "$work/slow-storage/storage"
  slow_folder=storage
  ms[slow-disk-storage-copy]=$(cancel slow-storage slow_written "$work/phone/slow-disk" catchup \
    --service "storage:$work/slow-storage/storage")
  steps+=(slow-disk-storage-copy)
else
  echo "cancel benchmark: no slow disk here, its steps are left out: $(cat "$work/slow-disk.why")" >&2
fi

max=0
for step in "${steps[@]}"; do
  echo "cancel-ms-$step: ${ms[$step]}"
  ((ms[$step] > max)) && max=${ms[$step]}
done
echo "cancel-ms-max: $max"

# A backup cancelled during its pull while its sweep of a NAS folder that stopped answering is
# pending: a catch-up to the folder (a bindfs view) is killed while it copies there, leaving its
# temporary, the view's daemon is stopped, and the next backup finds the temporary in its sweep.
stalled_folder() {
  local shown="$work/shown" nas="$work/nas" partial="" i
  mkdir -p "$shown" "$nas"
  bindfs -f "$shown" "$nas" &
  nas_daemon=$!
  disown "$nas_daemon" # its end at the cleanup is no news
  for ((i = 0; i < 1000; i++)); do
    mountpoint -q "$nas" && break
    sleep 0.01
  done
  mountpoint -q "$nas" || { echo "cancel benchmark: bindfs did not mount" >&2; return 1; }
  mkdir -p "$nas/NAS"
  phone_file nas VID_NAS.mp4 256
  (driver_run stalled "$work/phone/nas" backup > "$work/stalled-backup.log")
  grep -q '^RESULT {"events"' "$work/stalled-backup.log" ||
    { echo "cancel benchmark: the backup before the catch-up failed: $(tail -c 300 "$work/stalled-backup.log")" >&2; return 1; }
  driver_run stalled "$work/phone/nas" catchup --service "storage:$nas/NAS" > "$work/stalled-catchup.log" 2>&1 &
  pid=$!
  for ((i = 0; i < limit_s * 500; i++)); do
    partial=$(find "$shown" -name '.partial.*' -size +0 -print -quit 2>/dev/null)
    [ -n "$partial" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.002
  done
  kill -STOP "$pid" 2>/dev/null || true
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  [ -n "$partial" ] && [ -e "$partial" ] ||
    { echo "cancel benchmark: the catch-up to the NAS left no temporary" >&2; return 1; }
  kill -STOP "$nas_daemon"
  local ms
  ms=$(KELVARRO_BENCH_STEP=pull KELVARRO_BENCH_HANG=1 cancel stalled marked "$work/phone/one" backup) || return 1
  kill -CONT "$nas_daemon"
  echo "cancel-ms-stalled-folder: $ms"
}
if command -v bindfs > /dev/null && [ -e /dev/fuse ]; then
  stalled_folder || exit 1
else
  echo "cancel benchmark: bindfs or /dev/fuse is missing, no stalled-folder step" >&2
fi
