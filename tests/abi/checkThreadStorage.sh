#!/bin/sh
# Fails when a library or plug-in given keeps thread-local storage that a
# thread is given at its first use of it. A module loaded at run time has
# such storage allocated then, by the dynamic linker, which ends the process
# when the allocation fails; the storage of the initial-exec model (the
# module flagged STATIC_TLS) is reserved as the module loads instead.
status=0
for module in "$@"; do
  if readelf -lW "$module" | grep -q -E '^ +TLS ' &&
     ! readelf -dW "$module" | grep -q -E '\(FLAGS\).*STATIC_TLS'; then
    echo "thread-local storage had at a thread's first use: $module"
    readelf -sW "$module" | awk '$4 == "TLS"'
    status=1
  fi
done
[ $status -eq 0 ] && echo "$# modules, none with thread-local storage had at first use"
exit $status
