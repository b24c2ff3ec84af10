#!/usr/bin/env bash
# The window's restore of a large text against hexquill-cli restore of the same text: wall time
# and peak memory, the two in turn (window, command line, window, ...).
#
#   bench/app/restore-vs-cli.sh [build folder] [runs]
#
# The texts are the forms of HQ_BENCH_BYTES random bytes, 32 to a line (default 485,000,
# 24,250,000 and 200,000,000 bytes: texts of about 1, 50 and 412 MB). They go to a scratch folder (HQ_BENCH_DIR, default a new folder under /tmp, removed at
# the end). Each run starts without the output. The window syncs what it writes: the command line
# runs both without --sync and with it. For the window, "growth" is the peak resident
# memory from the click on, less what the window held before it; for the command line, the peak
# of the whole process.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-1}"
sizes="${HQ_BENCH_BYTES:-485000 24250000 200000000}"
cli="$build/bin/hexquill-cli"
window="$build/bin/bench_large_restore"
for p in "$cli" "$window"; do
    [[ -x "$p" ]] || { echo "$p not found: cmake --build $build --target hexquill-cli bench_large_restore" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed" >&2; exit 2; }

work="${HQ_BENCH_DIR:-$(mktemp -d /tmp/hq-bench-XXXXXX)}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
wall() { awk -F'[ =]' '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' k="$1" "$2"; }
for bytes in $sizes; do
    head -c "$bytes" /dev/urandom >big.bin
    "$cli" to-text -q big.bin >/dev/null
    rm big.bin
    echo "text: $(stat -c %s big.txt) bytes, $bytes bytes restored"
    cat big.txt >/dev/null # both start from a cached text

    printf '%-5s %-8s %10s %14s %14s\n' run road seconds "peak MB" "growth MB"
    for ((i = 1; i <= runs; i++)); do
        rm -f big.bin
        /usr/bin/time -f 'time %e %M' -o time.log "$window" "$work/big.txt" >window.log 2>window.err || { cat window.err >&2; exit 1; }
        growth=$(wall growth_kb window.log)
        printf '%-5s %-8s %10s %14.1f %14.1f\n' "$i" window "$(wall seconds window.log)" \
            "$(awk '{print $3 / 1024}' time.log)" "$(awk -v g="$growth" 'BEGIN{print g / 1024}')"
        ws=$(wall seconds window.log)
        rm -f big.bin
        /usr/bin/time -f 'time %e %M' -o time.log "$cli" restore -q big.txt >/dev/null
        cs=$(awk '{print $2}' time.log)
        printf '%-5s %-8s %10s %14.1f %14s\n' "$i" cli "$cs" "$(awk '{print $3 / 1024}' time.log)" -
        awk -v w="$ws" -v c="$cs" 'BEGIN{if (c > 0) printf "      window / cli time: %.2f\n", w / c}'
        # The window syncs every output it writes; the command line does with --sync.
        rm -f big.bin
        /usr/bin/time -f 'time %e %M' -o time.log "$cli" restore -q --sync big.txt >/dev/null
        ss=$(awk '{print $2}' time.log)
        printf '%-5s %-8s %10s %14.1f %14s\n' "$i" "cli sync" "$ss" "$(awk '{print $3 / 1024}' time.log)" -
        awk -v w="$ws" -v c="$ss" 'BEGIN{if (c > 0) printf "      window / cli --sync time: %.2f\n", w / c}'
    done
    rm -f big.txt big.bin
done
