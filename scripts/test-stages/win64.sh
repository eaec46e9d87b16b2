#!/usr/bin/env bash
# Ostrevan.dll and the command for 64-bit Windows: the build and its tests
# under 64-bit Wine, on the processor's best coding path.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-stages/lib/builds.sh

bash scripts/install-deps.sh windows
build_preset win64
ctest --preset win64 --parallel "$jobs"
