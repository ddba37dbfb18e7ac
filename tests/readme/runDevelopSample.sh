#!/usr/bin/env bash
# Runs the README's develop sample as a host would, on the two raw files the
# sample host writes: a small TR2 file of a JE2 camera and a TRW file of a
# JC1 camera (whose engine reopens the file for its sensor data). The sample
# develops each into 8-bit RGB rows, reports the camera's image size, and
# the rows file holds width x height x 3 bytes of it.
#
#   runDevelopSample.sh kvSampleHost developSample work-folder
set -euo pipefail
sampleHost=$1 developSample=$2 work=$3
mkdir -p "$work"

# develops file width height: the raw file the sample host writes at
# $work/file, developed into rows of width x height.
develops() {
  local raw=$work/$1 rows=$work/$1.rgb
  rm -f "$raw" "$rows"
  "$sampleHost" --raw-sample "$raw"
  local said
  said=$("$developSample" "$raw" "$rows")
  echo "$said"
  local width height
  read -r width height < <(sed -n 's/.*: \([0-9]*\) x \([0-9]*\) RGB rows in .*/\1 \2/p' <<<"$said")
  [ "${width:-}" = "$2" ] && [ "${height:-}" = "$3" ] ||
    { echo "$1: the sample reported ${width:-no width} x ${height:-no height}, not $2 x $3" >&2; exit 1; }
  local size
  size=$(stat -c %s "$rows")
  [ "$size" -eq $(($2 * $3 * 3)) ] ||
    { echo "$1.rgb holds $size bytes, not $2 x $3 x 3" >&2; exit 1; }
}

develops sample.tr2 56 44
develops sample.trw 3072 2048
rm -f "$work/sample.trw.rgb" # 18 MiB
