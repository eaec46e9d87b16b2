#!/usr/bin/env bash
# The native build and all its tests, as users build it; then the command's
# tests once more on each coding path this processor has (the codec's own
# tests run every path themselves).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-stages/lib/builds.sh

build_preset native
ctest --preset native --parallel "$jobs"
if [ "$(coding_paths native 2>/dev/null)" != best ]; then
  on_each_path native ctest --preset native --parallel "$jobs" -L tool
fi
