# Sourced by the benchmarks: their phone is the tests' fake phone in its lean mode (see
# tests/support/fake_adb.py), whose files are this machine's own.

# bench_phone PATH: installs the phone as the adb at PATH; every call from this shell on, and
# from what it starts, finds the lean mode. PATH is a small launcher that imports the phone, so
# Python compiles the phone's code once rather than on every call.
bench_phone() {
  local dir
  dir=$(dirname "$1")
  install -D -m 644 "$(dirname "${BASH_SOURCE[0]}")/../tests/support/fake_adb.py" "$dir/fake_adb.py"
  cat > "$1" <<'PHONE'
#!/usr/bin/python3 -IS
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fake_adb

sys.exit(fake_adb.main())
PHONE
  chmod 755 "$1"
  export KELVARRO_BENCH_PHONE=1
}
