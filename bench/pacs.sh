#!/usr/bin/env bash
# A 200-slice series retrieved from a local Orthanc over DICOMweb: di_export fetching it into an
# empty cache and writing the first slice's picture, beside curl fetching the same WADO-RS
# address (the whole multipart answer) to a file; then di_export again with the series cached.
# Prints "ratio <work> <peer> <ours/peer>" as bench/peers.sh does. Run from the project root after
# a Release build with benchmarks; DIB_BUILD names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${DIB_BUILD:-build/release}
tool=$build/bench/decode_timing
di_export=$build/tools/di_export
for package in orthanc orthanc-dicomweb dcmtk hyperfine curl; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$package"; }
done
work=$(mktemp -d)
orthanc=
stop() {
    [ -n "$orthanc" ] && kill "$orthanc" && wait "$orthanc" || true
    rm -rf "$work"
}
trap stop EXIT

# The benchmarks' series, one slice a file, given the UIDs an archive needs.
"$tool" --write-series-folder "$work/series" 200
dcmodify -nb -gin -i "(0020,000D)=1.2.826.0.1.3680043.9.7433.1" -i "(0010,0020)=BENCH" \
    "$work"/series/* >/dev/null 2>&1

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/orthanc.json" <<JSON
{ "StorageDirectory": "$work/storage", "IndexDirectory": "$work/storage", "HttpPort": $port,
  "DicomServerEnabled": false, "RemoteAccessAllowed": false, "AuthenticationEnabled": false,
  "HttpCompressionEnabled": false,
  "Plugins": [ "/usr/share/orthanc/plugins/libOrthancDicomWeb.so" ],
  "DicomWeb": { "Enable": true, "Root": "/dicom-web/" } }
JSON
Orthanc "$work/orthanc.json" >"$work/orthanc.log" 2>&1 &
orthanc=$!
for _ in $(seq 300); do
    curl -sf "http://127.0.0.1:$port/system" >/dev/null && break
    sleep 0.1
done
for file in "$work"/series/*; do
    curl -sf -X POST --data-binary "@$file" "http://127.0.0.1:$port/instances" >/dev/null
done
address="http://127.0.0.1:$port/dicom-web/studies/1.2.826.0.1.3680043.9.7433.1/series/1.2.826.0.1.3680043.9.7433.2"
accept='Accept: multipart/related; type="application/dicom"; transfer-syntax=*'

# median RUNS PREPARE COMMAND...: the median seconds of each command, PREPARE run before each.
medians() {
    local runs=$1 prepare=$2
    shift 2
    hyperfine --style none --warmup 1 --runs "$runs" --prepare "$prepare" \
        --export-json "$work/times.json" "$@" >/dev/null 2>&1
    /usr/bin/python3 -c 'import json, sys
print(" ".join(str(r["median"]) for r in json.load(open(sys.argv[1]))["results"]))' \
        "$work/times.json"
}
report() { # work, peer, ours, theirs (seconds)
    awk -v work="$1" -v peer="$2" -v ours="$3" -v theirs="$4" \
        'BEGIN { printf "ratio %s %s %.3f   (ours %.1f ms, %s %.1f ms)\n", work, peer, ours / theirs, ours * 1000, peer, theirs * 1000 }'
}

ours="XDG_CACHE_HOME=$work/cache $di_export $address --png $work/first.png"
theirs="curl -sf -H '$accept' -o $work/series.multipart $address"
read -r fetched fetchedPeer < <(medians 10 "rm -rf $work/cache" "$ours" "$theirs")
report dicomweb-200-slices-first-picture curl "$fetched" "$fetchedPeer"
read -r cached cachedPeer < <(medians 10 "true" "$ours" "$theirs")
report dicomweb-200-slices-cached curl "$cached" "$cachedPeer"
