#!/usr/bin/env bash
# Writes the seed projects of project_fuzz with the example host program:
# small PCA, PLS and OPLS models of the first runs of the example data, and
# a project with two datasets and two models.
# Usage (from the top folder, after scripts/demo or a release build):
#   tests/fuzz/make_project_seeds.sh build/release/examples/kaltra-demo
set -euo pipefail
demo="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)/corpus/project"
data="$(cd "$here/../../../../examples/data" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Runs 1-10 and 11-18 with five process variables and both responses.
head -n 11 "$data/process.csv" | cut -d, -f1-6,10,11 >"$work/first.csv"
{ head -n 1 "$data/process.csv"; sed -n 12,19p "$data/process.csv"; } | cut -d, -f1-6,10,11 >"$work/second.csv"
cd "$work"
rm -f "$here"/*.dkp
"$demo" fit --csv first.csv --method pca --components 2 --cv-groups 3 --save "$here/pca.dkp" >/dev/null
"$demo" fit --csv first.csv --method pls --y yield --components 2 --cv-groups 3 --save "$here/pls.dkp" >/dev/null
"$demo" fit --csv first.csv --method opls --y yield,purity --components 2 --cv-groups 3 --save "$here/opls.dkp" >/dev/null
"$demo" fit --csv first.csv --method pls --y yield,purity --components 1 --cv-groups 3 --save "$here/two_models.dkp" >/dev/null
"$demo" fit --csv second.csv --method pca --components 2 --cv-groups 3 --save "$here/two_models.dkp" >/dev/null
ls -l "$here"/*.dkp
