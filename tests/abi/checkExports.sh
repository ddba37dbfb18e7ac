#!/bin/sh
# Fails when a shared library exports a symbol outside its entry-point
# prefixes, or lacks one of the names given after the pattern.
library="$1"
pattern="$2"
shift 2
# A library built with a sanitizer or coverage also exports what the
# instrumentation makes: weak symbols (function type information, standard
# templates kept out of line) and the bounds of the coverage sections. There
# only the other symbols are checked; the uninstrumented build checks all.
kinds='TDBRVW'
made='^$'
if nm -D --undefined-only "$library" | grep -q -E ' __(asan|tsan|ubsan|sanitizer_cov)_'; then
  kinds='TDBR'
  made='^__(start|stop)___sancov_'
fi
exports=$(nm -D --defined-only "$library" | awk -v kinds="^[$kinds]\$" -v made="$made" \
  '$2 ~ kinds && $3 !~ made {print $3}')
leaked=$(echo "$exports" | grep -v -E "^($pattern)" || true)
if [ -n "$leaked" ]; then
  echo "exported beyond the entry points:"
  echo "$leaked"
  exit 1
fi
for name in "$@"; do
  echo "$exports" | grep -q -x -F "$name" || { echo "not exported: $name"; exit 1; }
done
count=$(nm -D --defined-only "$library" | grep -c -E " ($pattern)" || true)
[ "$count" -gt 0 ] || { echo "no entry points exported"; exit 1; }
echo "$count entry points, nothing else"
