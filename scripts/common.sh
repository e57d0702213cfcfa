# Shared by the scripts (sourced, not run): build parallelism and quiet builds.

# The number of parallel build jobs: --jobs N if the script was given it, else
# CMAKE_BUILD_PARALLEL_LEVEL, else one per core, but no more than the free memory carries
# (a compiler of this tree takes up to about 500 MB).
build_jobs() {
  local requested=${1:-}
  if [ -n "$requested" ]; then echo "$requested"; return; fi
  if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then echo "$CMAKE_BUILD_PARALLEL_LEVEL"; return; fi
  local cores mem_kb by_memory
  cores=$(nproc)
  mem_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  by_memory=$(( mem_kb / (512 * 1024) ))
  [ "$by_memory" -lt 1 ] && by_memory=1
  [ "$mem_kb" -gt 0 ] && [ "$by_memory" -lt "$cores" ] && cores=$by_memory
  echo "$cores"
}

# A positive whole number, or an error naming the option.
check_jobs() {
  case "$1" in
    ''|*[!0-9]*|0) echo "$2: --jobs takes a positive whole number, not '$1'" >&2; exit 2 ;;
  esac
}

# quiet_build SCRIPT PRESET JOBS [CMAKE_CONFIGURE_OPTION...]
# Configures the preset's tree and builds it. Shows the build's progress on one line (on a
# terminal) instead of the compiler's lines; on failure prints the end of the log.
quiet_build() {
  local script=$1 preset=$2 jobs=$3
  shift 3
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/oskelo-build.XXXXXX")
  if ! cmake --preset "$preset" "$@" >"$log" 2>&1; then
    echo "$script: configuring '$preset' failed:" >&2
    tail -n 40 "$log" >&2
    rm -f "$log"
    return 1
  fi
  local status=0 start=$SECONDS
  if [ -t 1 ]; then
    cmake --build --preset "$preset" -j "$jobs" 2>&1 | tee "$log" |
      awk -v p="$preset" 'match($0, /^\[ *[0-9]+%\]/) { printf "\r%s: building %s", p, substr($0, RSTART, RLENGTH); fflush() }'
    status=${PIPESTATUS[0]}
    printf '\r\033[K'
  else
    echo "$preset: building with $jobs jobs ..."
    cmake --build --preset "$preset" -j "$jobs" >"$log" 2>&1 || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "$script: building '$preset' failed:" >&2
    grep -E 'error|Error|warning' "$log" | head -n 40 >&2 || true
    echo "... (the end of the build log:)" >&2
    tail -n 30 "$log" >&2
    rm -f "$log"
    return "$status"
  fi
  rm -f "$log"
  echo "$preset: built with $jobs jobs in $((SECONDS - start)) s"
}
