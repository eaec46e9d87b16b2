# Sourced by the stages: the builds they share and the coding paths they run
# their tests on. A stage that needs a build calls build_preset; a build that
# several stages use is configured and built once, and only what changed is
# rebuilt for the next stage.
#
#   OSTREVAN_JOBS         parallel compile and test jobs (the cores, at most 6)
#   OSTREVAN_TEST_PATHS   "best": every test on the processor's best coding
#                         path alone, as `scripts/test.sh quick` runs them;
#                         otherwise the tests that a path changes run once on
#                         every path that this processor has

cores=$(nproc 2>/dev/null || echo 2)
jobs=${OSTREVAN_JOBS:-$((cores < 6 ? cores : 6))}
export WINEDEBUG=${WINEDEBUG:--all}

# holding_build PRESET COMMAND ...: runs COMMAND with PRESET's build tree to
# itself. Stages that scripts/test.sh runs side by side share the trees, so
# each configures, builds, installs or packages one while the others wait.
holding_build() {
  local preset=$1
  shift
  mkdir -p build
  (
    flock 9
    "$@" 9>&-
  ) 9>"build/.$preset.lock"
}

# build_preset PRESET [CMAKE_OPTION ...] [-- TARGET ...]: configures PRESET's
# build (the options are added to its cache, where they stay) and builds its
# targets, or those given.
build_preset() {
  local preset=$1
  shift
  holding_build "$preset" configure_and_build "$preset" "$@"
}

configure_and_build() {
  local preset=$1 options=() targets=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  targets=("$@")
  cmake --preset "$preset" "${options[@]}" >/dev/null
  if [ ${#targets[@]} -eq 0 ]; then
    cmake --build --preset "$preset" --parallel "$jobs"
  else
    cmake --build --preset "$preset" --parallel "$jobs" --target "${targets[@]}"
  fi
}

# list_coding_paths BUILD [--all]: the paths that BUILD's list_coding_paths
# prints (test-support builds make it; a Windows one runs under Wine): those
# this processor has, or with --all every path the build has. Nothing when
# the build has no such program.
list_coding_paths() {
  local bin=build/$1/bin
  shift
  if [ -x "$bin/list_coding_paths" ]; then
    "$bin/list_coding_paths" "$@"
  elif [ -e "$bin/list_coding_paths.exe" ]; then
    (cd "$bin" && wine list_coding_paths.exe "$@" | tr -d '\r')
  fi
}

# coding_paths BUILD: prints the paths to run BUILD's tests on, one a line:
# "best" (no path forced) when the tests run on the best path alone or when
# the build lists no paths; each path this processor has otherwise, reporting
# the build's other paths as skipped.
coding_paths() {
  local present
  present=$(list_coding_paths "$1")
  if [ "${OSTREVAN_TEST_PATHS:-}" = best ] || [ -z "$present" ]; then
    echo best
    return
  fi
  local path
  for path in $(list_coding_paths "$1" --all); do
    grep -qx "$path" <<<"$present" || echo "skipped: the $path path (this processor lacks it)" >&2
  done
  echo "$present"
}

# on_each_path BUILD COMMAND ...: runs COMMAND once per path of coding_paths,
# with OSTREVAN_FORCE_PATH naming it; fails when any run fails.
on_each_path() {
  local build=$1 paths path failed=()
  shift
  paths=$(coding_paths "$build")
  for path in $paths; do
    if [ "$path" = best ]; then
      "$@" || failed+=(best)
    else
      echo "-- on the $path path" >&2
      OSTREVAN_FORCE_PATH=$path "$@" || failed+=("$path")
    fi
  done
  if [ ${#failed[@]} -ne 0 ]; then
    echo "failed on the paths: ${failed[*]}" >&2
    return 1
  fi
}
