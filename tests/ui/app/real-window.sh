#!/usr/bin/env bash
# Runs the application on the X display of xvfb-run like a person would: waits for its main
# window, writes the window's geometry and a screenshot into OUT, presses Ctrl+Q in the window
# and writes the application's exit status. Usage: real-window.sh BINARY HOME OUT
set -uo pipefail
binary=$1 home=$2 out=$3
title='Quorvel Kelvarro - automated backup'

env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u QT_QPA_PLATFORM \
    HOME="$home" XDG_RUNTIME_DIR="$home/.runtime" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$binary" > "$out/app.log" 2>&1 &
app=$!

window=
for _ in $(seq 1 600); do
  window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "no window" > "$out/error"
  kill "$app" 2>/dev/null
  wait "$app"
  exit 1
fi

# Let the first discovery and the layout settle before looking.
sleep 3
xwininfo -id "$window" > "$out/window.txt"
import -window root "$out/screen.png"
xdotool windowfocus --sync "$window" key --window "$window" ctrl+q
for _ in $(seq 1 300); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then
  echo "still running after Ctrl+Q" > "$out/error"
  kill "$app"
fi
wait "$app"
echo $? > "$out/status"
