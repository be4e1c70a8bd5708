#!/usr/bin/env bash
# Builds every fuzz target (fuzz/*_fuzz.cpp) with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for SECONDS (default 60), from its seed corpus (fuzz/corpus/<target>/) with its dictionary
# (fuzz/dict/<target>.dict) where there is one. A crash, a leak, undefined behaviour, an input that takes
# more than 1 s or a run above 512 MB is a finding: the input is kept in build-fuzz/findings/<target>/ and
# the script exits with 1. FUZZ_JOBS targets run at once (default: half the cores).
#   scripts/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DKAVERO_FUZZ=ON -DKAVERO_TESTS=OFF -DKAVERO_BENCH=OFF >/dev/null
targets=()
for source in fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

run() {
    local target=$1
    local work="$build/corpus/$target" findings="$build/findings/$target" log="$build/logs/$target.log"
    mkdir -p "$work" "$findings" "$(dirname "$log")"
    local args=(-max_total_time="$seconds" -timeout=1 -rss_limit_mb=512 -print_final_stats=1
                -artifact_prefix="$findings/")
    [ -f "fuzz/dict/$target.dict" ] && args+=(-dict="fuzz/dict/$target.dict")
    # The committed seeds stay as they are: what the run learns goes into the build tree's corpus.
    local seeds=()
    [ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target")
    # ASan keeps freed blocks in a quarantine of 256 MB to catch late uses; the 512 MB limit is for what
    # the code itself holds, so the quarantine is kept smaller.
    if ASAN_OPTIONS=quarantine_size_mb=64 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$build/fuzz/$target" "${args[@]}" "$work" "${seeds[@]}" \
        >"$log" 2>&1; then
        status=ok
    else
        status=FOUND
    fi
    local done_line execs
    done_line=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [^ ]+' "$log" | tail -1 || true)
    execs=$(grep -E 'stat::average_exec_per_sec' "$log" | awk '{print $2}' || true)
    printf '%-28s %-6s %s exec/s: %s\n' "$target" "$status" "${done_line:-"(no coverage line: see $log)"}" \
        "${execs:-?}"
    [ "$status" = ok ]
}
export -f run
export build seconds

echo "fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at a time"
if printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run {}'; then
    echo "nothing found"
else
    echo "findings: see $build/findings/ and the logs in $build/logs/" >&2
    exit 1
fi
