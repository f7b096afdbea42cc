#!/usr/bin/env bash
# Sets up a Debian machine, builds the register and starts it on its default register.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target agenstvo
exec build/app/agenstvo "$@"
