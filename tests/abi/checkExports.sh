#!/bin/sh
# Fails when a shared library exports a symbol outside its entry-point prefixes.
library="$1"
pattern="$2"
leaked=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | grep -v -E "^($pattern)" || true)
if [ -n "$leaked" ]; then
  echo "exported beyond the entry points:"
  echo "$leaked"
  exit 1
fi
count=$(nm -D --defined-only "$library" | grep -c -E " ($pattern)" || true)
[ "$count" -gt 0 ] || { echo "no entry points exported"; exit 1; }
echo "$count entry points, nothing else"
