#!/usr/bin/env bash
# Runs the application on the X display of xvfb-run like a person would: waits for its main
# window, writes the window's geometry and a screenshot into OUT, presses Ctrl+Q in the window
# and writes the application's exit status. Usage:
# real-window.sh BINARY HOME OUT [slow-pull|second-start[-linked-home|-other-runtime|-unreachable]]
#
# Writes how long the application took to exit after Ctrl+Q (quit-ms); one still running four
# minutes after it is an error. Every wait gives a loaded machine minutes.
#
# Every mode runs on a session bus of its own, as a desktop session has one: without one the
# toolkit's first look for a tray starts a bus itself (X11 autolaunch), forking a process that
# already runs threads, and under the sanitizers such a child can hang before it runs the bus, and
# the window with it.
#
# slow-pull: before Ctrl+Q, starts a verified backup of the phone (it must hold one file) through
# the window's accessibility tree (press.py) and waits until its pull runs; then also writes when the pull had ended after Ctrl+Q
# (pull-ended-ms) and names any adb pull still running after the exit (left-running).
#
# second-start: before Ctrl+Q, starts the application a second time on the same home and writes
# its exit status (second-status; "running" when it had not ended after two minutes or showed a
# window of its own), its output (second.log), the number of main windows then shown (windows)
# and a screenshot (second.png).
# The second start reaches the home through a link (second-start-linked-home), has a runtime
# folder of its own (second-start-other-runtime), or has one of its own after the first start's
# runtime folder, its socket in it, was moved away (second-start-unreachable).
set -uo pipefail
binary=$1 home=$2 out=$3 mode=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
title='Quorvel Kelvarro - automated backup'

if [ -z "${KELVARRO_OWN_BUS:-}" ]; then
  # The accessibility bus lies in the runtime folder (else in ~/.cache): one of this run's own, or
  # two runs at once would share one bus.
  mkdir -m 700 -p "$out/runtime"
  KELVARRO_OWN_BUS=1 XDG_RUNTIME_DIR="$out/runtime" exec dbus-run-session -- "$0" "$@"
fi
accessibility=()
[ "$mode" = slow-pull ] && accessibility=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)

# The application on the temporary home, its output into the file $1; HOME and the runtime folder
# as $2 and $3 give them. The application replaces the shell, so that its process is the one a
# background start's $! names and give_up ends.
run_app() {
  local app_home=${2:-$home} runtime=${3:-$home/.runtime}
  mkdir -p -m 700 "$runtime"
  exec env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u QT_QPA_PLATFORM "${accessibility[@]}" \
      HOME="$app_home" XDG_RUNTIME_DIR="$runtime" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$binary" > "$1" 2>&1
}
run_app "$out/app.log" &
app=$!

# Records why the run stopped early and ends the application.
give_up() {
  echo "$1" > "$out/error"
  kill "$app" 2>/dev/null
  wait "$app"
  exit 1
}

window=
for _ in $(seq 1 1200); do
  window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  give_up "no window"
fi

# Look once the window is drawn (many colours, not a blank frame) and the first discovery has
# saved the registry; a loaded machine may take a while for both.
registry="$home/.local/share/Quorvel Kelvarro/device-registry.json"
for _ in $(seq 1 480); do
  if [ -f "$registry" ] && import -window "$window" "$out/window.png" 2>/dev/null \
     && [ "$(convert "$out/window.png" -format %k info: 2>/dev/null || echo 0)" -gt 200 ]; then
    break
  fi
  sleep 0.25
done
sleep 1
xwininfo -id "$window" > "$out/window.txt"
import -window root "$out/screen.png"

# The fake phone's pulls of this home only: other runs on the machine have their own.
pulls() { pgrep -f -- "$home/.* pull -a " || true; }
if [ "$mode" = slow-pull ]; then
  # The phone's page, its preview (done once the page counts the phone's one file), the backup
  # and its confirmation.
  steps() {
    local step words
    for step in "$@"; do
      IFS='|' read -r -a words <<< "$step"
      if ! KELVARRO_WINDOW=$window /usr/bin/python3 "$here/press.py" "${words[@]}" 120 2>> "$out/press.log"; then
        give_up "could not do: $step"
      fi
    done
  }
  steps "Samsung Galaxy S22 Ultra" "Scan & Preview" "--wait|1 files ready" "Local Verified Backup" "Start Backup"
  for _ in $(seq 1 1200); do
    [ -n "$(pulls)" ] && break
    sleep 0.1
  done
  if [ -z "$(pulls)" ]; then
    give_up "no pull started"
  fi
fi

if [ "${mode#second-start}" != "$mode" ]; then
  second_home=$home second_runtime=$home/.runtime
  case $mode in
    second-start-linked-home)
      ln -s "$home" "$out/linked-home"
      second_home=$out/linked-home ;;
    second-start-other-runtime)
      second_runtime=$home/.runtime-2 ;;
    second-start-unreachable)
      mv "$home/.runtime" "$home/.runtime-moved"
      second_runtime=$home/.runtime-2 ;;
  esac
  run_app "$out/second.log" "$second_home" "$second_runtime" &
  second=$!
  echo running > "$out/second-status"
  # Until it ends, or until it shows a window of its own.
  for i in $(seq 1 1200); do
    kill -0 "$second" 2>/dev/null || break
    if [ $((i % 10)) = 0 ] && [ "$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | wc -l)" -gt 1 ]; then
      break
    fi
    sleep 0.1
  done
  kill -0 "$second" 2>/dev/null || { wait "$second"; echo $? > "$out/second-status"; }
  sleep 1
  xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | wc -l > "$out/windows"
  import -window root "$out/second.png"
  if kill -0 "$second" 2>/dev/null; then
    kill "$second"
    wait "$second"
  fi
  kill -0 "$app" 2>/dev/null || give_up "the first start ended with the second"
fi

xdotool windowfocus --sync "$window" key --window "$window" ctrl+q
quit_start=$(date +%s%N)
since_quit() { echo $(( ($(date +%s%N) - quit_start) / 1000000 )); }
[ "$mode" = slow-pull ] || echo 0 > "$out/pull-ended-ms"
while [ "$(since_quit)" -lt 240000 ]; do
  [ -f "$out/pull-ended-ms" ] || [ -n "$(pulls)" ] || since_quit > "$out/pull-ended-ms"
  kill -0 "$app" 2>/dev/null || break
  sleep 0.01
done
since_quit > "$out/quit-ms"
pulls > "$out/left-running"
if kill -0 "$app" 2>/dev/null; then
  echo "still running after Ctrl+Q" > "$out/error"
  kill "$app"
fi
wait "$app"
echo $? > "$out/status"
