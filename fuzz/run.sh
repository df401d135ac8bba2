#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   fuzz/run.sh [SECONDS] [TARGET...]   (default 30 seconds, every target)
# Each target starts from a corpus seeded with the fixtures of its input kind, kept in
# BUILD_DIR/corpus/ between runs; a finding is written to BUILD_DIR/findings/ and makes
# the script exit non-zero. Environment: BUILD_DIR (default build-fuzz), JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-30}
shift || true
BUILD_DIR=${BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc)}
ALL=(fuzz_compile fuzz_vm fuzz_vmdiff fuzz_html fuzz_regexpr fuzz_timetext fuzz_datalist fuzz_settings fuzz_csv)
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=("${ALL[@]}")

# The fixtures each target starts from.
seeds() {
    case "$1" in
    fuzz_compile | fuzz_vm) find tests/fixtures examples/libs -iname '*.pss' ;;
    fuzz_vmdiff) find fuzz/seeds/vmdiff -type f ;;
    fuzz_html) find tests/fixtures/html tests/fixtures/kanj tests/fixtures/vm tests/fixtures/host examples/site -name '*.html' ;;
    fuzz_regexpr) find fuzz/seeds/regexpr -type f ;;
    fuzz_timetext) find tests/fixtures/tt -name '*.in' -o -name '*.txt' ;;
    fuzz_datalist) find tests/fixtures/eki -type f ;;
    fuzz_settings) find resources -name '*.ini'; find fuzz/seeds/settings -type f ;;
    fuzz_csv) find tests/fixtures/eki tests/fixtures/vm -name '*.eki' -o -name '*.csv' ;;
    esac
}

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVA_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Runs one target; its output goes to BUILD_DIR/TARGET.log.
run_one() {
    local t=$1 corpus="$BUILD_DIR/corpus/$1" findings="$BUILD_DIR/findings/$1"
    if "$BUILD_DIR/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=4096 \
        -max_len=262144 -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" \
        >"$BUILD_DIR/$t.log" 2>&1; then
        echo "== $t: clean, $(grep -m1 '^stat::number_of_executed_units' "$BUILD_DIR/$t.log" | grep -o '[0-9]*$') runs"
    else
        echo "== $t: FINDING (input in $findings/)"
        grep -v '^ *#[0-9]' "$BUILD_DIR/$t.log" | tail -n 40
        return 1
    fi
}
export -f run_one
export BUILD_DIR SECONDS_EACH
for t in "${TARGETS[@]}"; do
    mkdir -p "$BUILD_DIR/corpus/$t" "$BUILD_DIR/findings/$t"
    seeds "$t" | while read -r f; do cp "$f" "$BUILD_DIR/corpus/$t/" 2>/dev/null || true; done
done
# As many targets at once as there are processors.
echo "Fuzzing ${#TARGETS[@]} targets for ${SECONDS_EACH}s each, $JOBS at a time"
if ! printf '%s\n' "${TARGETS[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one {}'; then
    echo "Fuzzing found inputs that fail (in $BUILD_DIR/findings/)" >&2
    exit 1
fi
echo "Fuzzing: ${#TARGETS[@]} targets ran clean."
