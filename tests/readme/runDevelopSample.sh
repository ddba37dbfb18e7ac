#!/usr/bin/env bash
# Runs the README's develop sample as a host would: the sample host writes a
# small raw file of a JE2 camera, the sample develops it into 8-bit RGB rows,
# and the rows file holds width x height x 3 bytes of the size it reports.
#
#   runDevelopSample.sh kvSampleHost developSample work-folder
set -euo pipefail
sampleHost=$1 developSample=$2 work=$3
mkdir -p "$work"
rm -f "$work/sample.tr2" "$work/sample.rgb"
"$sampleHost" --raw-sample "$work/sample.tr2"
said=$("$developSample" "$work/sample.tr2" "$work/sample.rgb")
echo "$said"
read -r width height < <(sed -n 's/.*: \([0-9]*\) x \([0-9]*\) RGB rows in .*/\1 \2/p' <<<"$said")
[ -n "${width:-}" ] && [ "$width" -gt 0 ] && [ "$height" -gt 0 ] ||
  { echo "the sample reported no image size" >&2; exit 1; }
size=$(stat -c %s "$work/sample.rgb")
[ "$size" -eq $((width * height * 3)) ] ||
  { echo "sample.rgb holds $size bytes, not $width x $height x 3" >&2; exit 1; }
