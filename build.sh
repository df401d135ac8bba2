#!/usr/bin/env bash
# Set-up, build, run and test on a Debian machine.
#   ./build.sh start   install what is missing, build the program, start it from build/run/
#   ./build.sh test    install what is missing, build, run every test
#   ./build.sh bench   install what is missing, build a Release with the benchmarks, run them
#   ./build.sh fuzz [SECONDS]  install clang, build the fuzz targets, run each (default 30 s)
# Environment: BUILD_DIR (default build), SANITIZE=1 for ASan+UBSan (start and test),
# STRICT=1 for test: a Release build with the benchmarks (built, not run) in which
# any warning is an error, JOBS (default: the number of processors).
# Each command sets every build option it depends on, so a folder configured by one
# command (or with SANITIZE=1) builds what the next command asks for.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libicu-dev zlib1g-dev libcurl4-openssl-dev libssl-dev openssl qt6-base-dev
          libsecret-1-dev gnome-keyring dbus dbus-x11 fonts-noto-cjk qt6-translations-l10n
          xvfb xauth nkf lua5.4 html2text w3m curl)
# The fuzz targets need clang and its libFuzzer runtime besides.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
JOBS=${JOBS:-$(nproc)}
BUILD_DIR=${BUILD_DIR:-build}

# Installs the packages that are missing with apt-get (as root, or through sudo):
# those named, or the build's.
install_missing() {
    local missing=() wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${PACKAGES[@]}")
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The options of a build for running and testing: sanitizers only when asked.
debug_options() {
    if [ "${SANITIZE:-0}" = 1 ]; then
        echo -DMORVA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    else
        echo -DMORVA_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
}

configure() {
    cmake -S . -B "$BUILD_DIR" "$@" >/dev/null
}

# Runs a command (the program) with the sample site beside it, from the folder the
# build assembles in RUN_DIR/sample/: when RUN_DIR/libs/ holds no site script, the
# sample script is copied there; the sample server serves the sample pages on
# 127.0.0.1:18089 (the address the sample script names) while the command runs and
# is stopped when it ends; it also ends by itself when this shell ends. A server that
# cannot start (the port taken) is reported and the command runs without it.
# Usage: with_sample_site RUN_DIR COMMAND [ARGS...]; returns the command's exit code.
with_sample_site() {
    local run_dir=$1
    shift
    local sample="$run_dir/sample"
    if [ -d "$sample/libs" ] &&
        [ -z "$(find "$run_dir/libs" -maxdepth 1 -type f -iname '*.pss' -print -quit 2>/dev/null)" ]; then
        mkdir -p "$run_dir/libs"
        cp "$sample"/libs/*.pss "$run_dir/libs/"
        echo "No site script in $run_dir/libs/: copied the sample script there."
    fi
    local server_pid="" log="$sample/server.log" _
    if [ -x "$sample/morva-sample-server" ]; then
        "$sample/morva-sample-server" --root "$sample/site" --parent $$ >"$log" 2>&1 &
        server_pid=$!
        # Its first line is its address, once it listens.
        for _ in $(seq 50); do
            if grep -q '^http://' "$log" || ! kill -0 "$server_pid" 2>/dev/null; then break; fi
            sleep 0.1
        done
        if grep -q '^http://' "$log"; then
            echo "Sample site at $(head -n 1 "$log") (requests logged in $log)"
        else
            echo "The sample site's server did not start (another may be serving it already):" >&2
            cat "$log" >&2
            kill "$server_pid" 2>/dev/null || true
            server_pid=""
        fi
    fi
    local rc=0
    "$@" || rc=$?
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    return "$rc"
}

case "${1:-}" in
start)
    install_missing
    # shellcheck disable=SC2046
    configure $(debug_options) -DMORVA_TESTS=ON -DMORVA_BENCH=OFF -DMORVA_WERROR=OFF
    cmake --build "$BUILD_DIR" -j "$JOBS" --target morva5 morva-sample-server sample_files
    # The program runs from the folder the build assembled: libs/, data/, its settings;
    # the sample site is served beside it.
    with_sample_site "$BUILD_DIR/run" "$BUILD_DIR/run/morva5"
    ;;
test)
    install_missing
    if [ "${STRICT:-0}" = 1 ] && [ "${SANITIZE:-0}" != 1 ]; then
        configure -DMORVA_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release -DMORVA_TESTS=ON -DMORVA_BENCH=ON -DMORVA_WERROR=ON
    else
        # shellcheck disable=SC2046
        configure $(debug_options) -DMORVA_TESTS=ON -DMORVA_BENCH=OFF -DMORVA_WERROR=OFF
    fi
    cmake --build "$BUILD_DIR" -j "$JOBS"
    cd "$BUILD_DIR"
    TZ=Asia/Tokyo QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$JOBS"
    ;;
bench)
    install_missing
    if [ "${SANITIZE:-0}" = 1 ]; then
        echo "SANITIZE=1 is ignored: benchmarks are timed on a Release build without sanitizers." >&2
    fi
    # The tests' support (loopback server, fake views) is configured too: several
    # benchmarks run on it. Only the benchmark programs are built.
    configure -DMORVA_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release -DMORVA_BENCH=ON -DMORVA_TESTS=ON -DMORVA_WERROR=OFF
    cmake --build "$BUILD_DIR" -j "$JOBS" --target benchmarks
    for b in "$BUILD_DIR"/bench/bench_*; do
        [ -x "$b" ] && TZ=Asia/Tokyo "$b"
    done
    ;;
fuzz)
    install_missing
    install_missing "${FUZZ_PACKAGES[@]}"
    # A clang build of its own, beside the folder the other commands use.
    BUILD_DIR="$BUILD_DIR-fuzz" JOBS=$JOBS fuzz/run.sh "${2:-30}"
    ;;
*)
    echo "usage: $0 start|test|bench|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
