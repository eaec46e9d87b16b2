#!/usr/bin/env bash
# Every C and C++ source in the repository is as clang-format 14 leaves it
# with the committed .clang-format; the stage lists the files that are not
# and fails. Fix them with
#   git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format-14 -i
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh all
unformatted=()
while IFS= read -r file; do
  clang-format-14 --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files '*.c' '*.cpp' '*.h')
if [ ${#unformatted[@]} -ne 0 ]; then
  printf 'not as clang-format-14 leaves it: %s\n' "${unformatted[@]}" >&2
  exit 1
fi
