# Sourced by the benchmarks: their phone is the tests' fake phone in its lean mode (see
# tests/support/fake_adb.py), whose files are this machine's own.

# bench_phone PATH: installs the phone as the adb at PATH; every call from this shell on, and
# from what it starts, finds the lean mode.
bench_phone() {
  install -D -m 755 "$(dirname "${BASH_SOURCE[0]}")/../tests/support/fake_adb.py" "$1"
  export KELVARRO_BENCH_PHONE=1
}
