#!/usr/bin/env bash
# ./di run [FILE|FOLDER...]  build (Release) and start di_view on the files, or on a phantom series
# ./di test   build Release and an ASan+UBSan build (clang's), run every test in both; then a
#             ThreadSanitizer build of the worker-thread tests alone
# ./di bench  build Release and run the benchmarks, then ours beside DCMTK and GDCM
# ./di package  build Release and make a Debian package (build/release/di-browser_*.deb)
# ./di fuzz [SECONDS [TARGET...]]  build the fuzz targets with clang and libFuzzer and run each
#             for SECONDS (default 60), two at a time
set -euo pipefail
invokedFrom=$PWD
cd "$(dirname "$0")"

# fonts-dejavu-core: the window and its tests draw text (read-outs, overlay) on any platform.
# libcharls-dev: JPEG-LS; libopenjph-dev: HTJ2K; libgdcm-dev: the 12-bit build of the IJG
# library; zlib1g-dev: deflate; libcurl4-openssl-dev and nlohmann-json3-dev: the DICOMweb
# client's transfers and its search answers; libsecret-1-dev: its passwords in the desktop's
# keyring (the headers at build time; the library is loaded when a login is kept).
# libseccomp-dev: the decoder process's system-call filter. python3 and libdcmtk17: the build
# makes the DICOM data dictionary's tables from DCMTK's dicom.dic and private.dic. ninja-build:
# ./di builds with Ninja, which keeps both cores busy where make waits for each library's link;
# make stays for a plain `cmake -S . -B DIR`.
packages=(cmake ninja-build make g++ qt6-base-dev libjpeg-dev libopenjp2-7-dev libopenjph-dev
          libcharls-dev libgdcm-dev zlib1g-dev libcurl4-openssl-dev nlohmann-json3-dev libsecret-1-dev
          libgtest-dev libbenchmark-dev fonts-dejavu-core python3 libdcmtk17 libseccomp-dev)

install_missing() {
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    step "installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

step() { echo "==> $*"; }

# ensure_locale NAME (tr_TR.UTF-8): generated from Debian's locales package unless present.
ensure_locale() {
    local name=$1
    locale -a 2>/dev/null | grep -qix "${name/UTF-8/utf8}" && return
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    step "generating the locale $name"
    "${sudo[@]}" sed -i "s/^# *$name /$name /" /etc/locale.gen
    grep -q "^$name " /etc/locale.gen || echo "$name UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen >/dev/null
}

configure() {
    local dir=$1
    shift
    step "configuring $dir"
    # A folder configured for make before Ninja was used, or with another compiler than the one
    # asked for, starts anew.
    local compiler="" argument
    for argument in "$@"; do [[ $argument == -DCMAKE_CXX_COMPILER=* ]] && compiler=${argument#*=}; done
    if [ -f "$dir/CMakeCache.txt" ] &&
        { ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt" ||
            { [ -n "$compiler" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*/$compiler\$" "$dir/CMakeCache.txt"; }; }; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

# compile DIR [TARGET...]: the named targets, or everything.
compile() {
    local dir=$1
    shift
    step "building $dir${*:+: $*}"
    cmake --build "$dir" -j"$(nproc)" ${*:+--target "$@"}
}

case "${1:-}" in
run)
    install_missing
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
        echo "No display to show the window on: see \"Looking at the window without a screen\" in" \
            "README.md (Xvfb), or use build/release/tools/di_export (./di test builds it)." >&2
        exit 1
    fi
    configure build/release
    if [ $# -gt 1 ]; then
        compile build/release di_view
        paths=()
        for path in "${@:2}"; do
            [[ $path == /* ]] || path=$invokedFrom/$path
            paths+=("$path")
        done
        exec build/release/view/di_view "${paths[@]}"
    fi
    compile build/release di_view phantom
    exec build/release/view/di_view build/release/phantom/phantom_ct.dcm
    ;;
test)
    # xvfb and xauth: one test shows di_view on a real X server. locales: tests read headers in
    # the Turkish locale, where the C library upper-cases 'i' to no 'I'. dcmtk: the tag list is
    # checked against dcmdump. orthanc and orthanc-dicomweb: the DICOMweb tests search and
    # retrieve from a real server on the loopback. dbus-daemon, dbus-bin and gnome-keyring: the
    # login tests keep passwords in a real keyring on a session bus of their own. clang and
    # libclang-rt-14-dev: the ASan+UBSan build is clang's, so that what ./di fuzz builds (the
    # same sources, the fuzz targets as replay programs) is compiled by clang here.
    # python3-nibabel: its test files (PAR, MINC and AFNI headers) are placed in the patient as
    # nibabel's affines, written into the tests, say.
    packages+=(xvfb xauth locales dcmtk orthanc orthanc-dicomweb dbus-daemon dbus-bin gnome-keyring
               clang libclang-rt-14-dev python3-nibabel)
    install_missing
    ensure_locale tr_TR.UTF-8
    configure build/release -DDIB_BENCH=OFF
    compile build/release
    configure build/asan -DCMAKE_CXX_COMPILER=clang++ -DDIB_SANITIZE=ON -DDIB_BENCH=OFF
    compile build/asan
    step "testing build/release"
    ctest --test-dir build/release --output-on-failure -j"$(nproc)"
    step "testing build/asan (AddressSanitizer, UndefinedBehaviorSanitizer)"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build/asan --output-on-failure -j"$(nproc)"
    # ThreadSanitizer: only the programs of the worker-thread tests (label threads).
    configure build/tsan -DDIB_SANITIZE=thread -DDIB_BENCH=OFF
    compile build/tsan test_viewer
    step "testing build/tsan (ThreadSanitizer): label threads"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir build/tsan --output-on-failure -L threads -j"$(nproc)"
    ;;
fuzz)
    packages+=(clang libclang-rt-14-dev)
    install_missing
    seconds=${2:-60}
    shift $(($# > 1 ? 2 : $#))
    targets=("$@")
    [ ${#targets[@]} -eq 0 ] &&
        targets=(dicom_header open_path lossless_jpeg rle segmented_palette analyze_pair picture
                 ecat interfile afni voxbo vff parrec minc tiff biorad genesis vision elscint picker
                 genesis_decode jpeg_ls htj2k jpeg2000_reduced jpeg12 deflated_header deep_samples
                 whole_program series_index dicomdir nifti tag_list multipart qido_json)
    configure build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DENABLE_FUZZING=ON
    compile build/fuzz fuzz_all
    step "fuzzing for $seconds s each"
    bash fuzz/run.sh "$seconds" "${targets[@]}"
    ;;
package)
    # dpkg-dev: dpkg-shlibdeps finds the packages of the libraries the programs link; file: CPack's
    # DEB generator tells the programs from the other files with it.
    packages+=(dpkg-dev file)
    install_missing
    configure build/release -DDIB_BENCH=OFF
    compile build/release di_view di_browser di_export
    step "packaging build/release"
    (cd build/release && cpack -G DEB) | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p'
    ;;
bench)
    # The cine benchmarks compress their series with the peers' encoders; bench/peers.sh also
    # codes it as HTJ2K with OpenJPH's.
    packages+=(dcmtk libgdcm-tools openjph-tools)
    install_missing
    configure build/release -DDIB_BENCH=ON
    compile build/release
    step "benchmarks"
    for suite in build/release/bench/bench_*; do "$suite"; done
    bash bench/peers.sh
    ;;
*)
    echo "usage: ./di run | test | bench | package | fuzz [SECONDS [TARGET...]]" >&2
    exit 2
    ;;
esac
