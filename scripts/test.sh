#!/usr/bin/env bash
# Sets up a Debian machine, builds everything with warnings as errors and runs every test headless; then
# builds again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests there, failing on
# any report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
dir=${AGV_BUILD_DIR:-build-test}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAGV_WERROR=ON ${AGV_CMAKE_ARGS:-}
cmake --build "$dir" -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -LE '^server$'
# The same store and window tests on a shared register: a throwaway PostgreSQL cluster that pg_virtualenv
# starts (as root) and removes again, its PG* variables exported to the tests; the load test's 200 operators
# take a connection each, beyond the server's default 100.
pg_virtualenv -o 'max_connections=300' sh -c "QT_QPA_PLATFORM=offscreen ctest --test-dir '$dir' --output-on-failure -j$(nproc) -L '^server$'"

if [ "${AGV_SKIP_SANITIZE:-0}" != 1 ]; then
  sdir=${AGV_SANITIZE_BUILD_DIR:-build-sanitize}
  cmake -S . -B "$sdir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAGV_WERROR=ON -DAGV_SANITIZE=ON ${AGV_CMAKE_ARGS:-}
  cmake --build "$sdir" -j"$(nproc)"
  # Qt's own allocations kept until exit would read as leaks; the kill test spreads 5 kills over each operation here;
  # the install checks run once, on the ordinary build.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    AGV_CRASH_KILLS=5 QT_QPA_PLATFORM=offscreen \
    ctest --test-dir "$sdir" --output-on-failure -j"$(nproc)" -E '^register_bench_smoke$' -LE '^(install|server)$'
fi
