#!/usr/bin/env bash
# Writes the seeds of the stream fuzz targets (keeping the inputs the
# fuzzers found, found_*): the filter chains, model streams and import
# specifications the library writes (the program
# fuzz_seed_writer, tests/fuzz/make_stream_seeds.cc) and the data files of
# file_reader_fuzz (the first runs of the example data, behind the byte that
# chooses the reader's settings).
# Usage (from the top folder, after a release build of fuzz_seed_writer):
#   tests/fuzz/make_stream_seeds.sh build/release/tests/fuzz_seed_writer
set -euo pipefail
writer="$(realpath "$1")"
corpus="$(cd "$(dirname "$0")" && pwd)/corpus"
data="$(cd "$corpus/../../../examples/data" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The inputs the fuzzers found (found_*) stay.
for name in filter_stream model_stream import_spec file_reader; do
  mkdir -p "$corpus/$name"
  find "$corpus/$name" -type f ! -name 'found_*' -delete
done
"$writer" "$corpus" "$work"

# Runs 12-19 with the model's variables: as written, separated by
# semicolons, transposed, and with a second header row.
seeds="$corpus/file_reader"
{ head -n 1 "$data/process.csv"; sed -n 13,20p "$data/process.csv"; } | cut -d, -f1-6,10,11 >"$work/runs.csv"
{ printf '\x00'; cat "$work/runs.csv"; } >"$seeds/plain"
{ printf '\x22'; tr , ';' <"$work/runs.csv"; } >"$seeds/semicolons"
{ printf '\x25'; awk -F, '{for (i = 1; i <= NF; i++) c[i] = c[i] (NR > 1 ? "," : "") $i} END {for (i = 1; i <= NF; i++) print c[i]}' \
    "$work/runs.csv"; } >"$seeds/vertical"
{ printf '\x40'; head -n 1 "$work/runs.csv" | tr a-z A-Z; cat "$work/runs.csv"; } >"$seeds/second_header"
ls -l "$corpus"/{filter_stream,model_stream,import_spec,file_reader} | head -n 100
du -sh "$corpus"/{filter_stream,model_stream,import_spec,file_reader}
