#!/usr/bin/env bash
# Runs fuzz targets built in build/fuzz for SECONDS each, two at a time, then prints a line per
# target: executions, executions per second, coverage and findings (inputs that crashed, leaked,
# ran out of memory or time, kept in build/fuzz/work/TARGET/findings).
# usage: fuzz/run.sh SECONDS TARGET...   (DIB_FUZZ_TIMEOUT: seconds a unit may take, default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=$1
shift
corpus=${DIB_CORPUS:-../shared/corpus}

seed_folders() {
    local folders=("fuzz/seeds/$1" "fuzz/regressions/$1")
    case $1 in
    # tests/data/enhanced: the functional groups of enhanced files; tests/data/values: Modality
    # LUT Sequences and 32-bit colour.
    dicom_header | open_path)
        folders+=(tests/data/compressed tests/data/fragments tests/data/enhanced tests/data/values
                  "$corpus/dicom")
        ;;
    ecat) folders+=("tests/data/research/$1" "$corpus/research") ;;
    # tests/data/values: nibabel's MINC files with image-min and image-max per volume and slice.
    minc) folders+=("tests/data/research/$1" tests/data/research/orientation "$corpus/research"
                    tests/data/values) ;;
    voxbo | vff | tiff | biorad) folders+=("tests/data/research/$1") ;;
    genesis | vision | elscint | picker) folders+=("tests/data/scanners/$1") ;;
    dicomdir) folders+=(tests/data/dicomdir) ;;
    tag_list) folders+=(tests/data/compressed tests/data/fragments "$corpus/dicom" tests/data/enhanced
                        tests/data/dicomdir) ;;
    esac
    for folder in "${folders[@]}"; do [ -d "$folder" ] && echo "$folder"; done
    return 0
}

run_target() {
    local target=$1 work=build/fuzz/work/$1
    mkdir -p "$work/corpus" "$work/findings"
    mapfile -t seeds < <(seed_folders "$target")
    build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout="${DIB_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
        -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/" \
        "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1 || true
}

summary() {
    local target=$1 log=build/fuzz/work/$1/log
    local executions perSecond coverage findings
    executions=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -o '[0-9]*$' || echo 0)
    perSecond=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | grep -o '[0-9]*$' || echo 0)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo 0)
    findings=$(find "build/fuzz/work/$target/findings" -type f | wc -l)
    printf '%-18s executions %10s  per second %7s  coverage %6s  findings %s\n' \
        "$target" "$executions" "$perSecond" "$coverage" "$findings"
}

for target in "$@"; do
    run_target "$target" &
    while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n; done
done
wait
for target in "$@"; do summary "$target"; done
