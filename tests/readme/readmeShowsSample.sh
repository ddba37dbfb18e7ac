#!/usr/bin/env bash
# The README's C code block (the one fenced as ```c) is the develop sample's
# source byte for byte, so the README shows what CI builds and runs.
#
#   readmeShowsSample.sh README.md tools/developSample.c
set -euo pipefail
readme=$1 sample=$2
blocks=$(grep -c '^```c$' "$readme" || true)
[ "$blocks" = 1 ] || { echo "$readme: $blocks code blocks fenced as \`\`\`c, not one" >&2; exit 1; }
shown=$(mktemp)
trap 'rm -f "$shown"' EXIT
awk '/^```c$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' "$readme" >"$shown"
if ! cmp -s "$shown" "$sample"; then
  echo "$readme does not show $sample as it is:" >&2
  diff -u "$sample" "$shown" >&2 || true
  exit 1
fi
