#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks what a host gets:
# only headers, shared libraries (with their SONAME links), plug-ins and
# pkg-config files are installed; every engine plug-in the build made
# (dvEng*.tvl in its output folder) is installed beside the libraries, with
# no run path into the build; every .pc file names the prefix and a
# library that is there; and tests/install/consumer.c, compiled and linked with
# `pkg-config --cflags --libs tqDvlp Kvcl2STI` alone (tqDvlp brings tqParse and
# tqDcd), runs against the installed libraries and finds the installed engines
# through the develop library: once found through LD_LIBRARY_PATH, and once
# linked with a run path to the installed libraries and run without
# LD_LIBRARY_PATH, where the libraries find each other through their own run
# path. The temporary prefix is removed on every exit.
#
#   tools/check-install.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "check-install: $build is not a configured build folder" >&2; exit 1; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
libdir=$(cached CMAKE_INSTALL_LIBDIR)
includedir=$(cached CMAKE_INSTALL_INCLUDEDIR)
version=$(cached CMAKE_PROJECT_VERSION)
major=${version%%.*}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
prefix="$tmp/prefix"

fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install failed"; }

# Nothing but headers, libraries, plug-ins and pkg-config files.
while IFS= read -r file; do
  case "$file" in
    "$includedir"/*.h) ;;
    "$libdir"/lib*.so | "$libdir"/lib*.so."$major" | "$libdir"/lib*.so."$version") ;;
    "$libdir"/*.tvl) ;;
    "$libdir"/pkgconfig/*.pc) ;;
    *) fail "installed something that is not shipped: $file" ;;
  esac
done < <(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)

# Every engine plug-in the build made lies beside the installed libraries,
# where the module loader of the develop library looks.
shopt -s nullglob
engines=("$build"/bin/dvEng*.tvl)
[ ${#engines[@]} -gt 0 ] || fail "the build made no engine plug-in (dvEng*.tvl in $build/bin)"
for engine in "${engines[@]}"; do
  installed="$prefix/$libdir/$(basename "$engine")"
  [ -f "$installed" ] || fail "$(basename "$engine") is not installed beside the libraries"
  if readelf -d "$installed" | grep -E '\((RPATH|RUNPATH)\)' | grep -qF "$(cd "$build" && pwd)"; then
    fail "$(basename "$engine"): run path still points into $build"
  fi
done

# The JF1 engine's plug-in is among them.
[ -f "$prefix/$libdir/dvEngJF1.tvl" ] || fail "dvEngJF1.tvl is not installed beside the libraries"

# The JA1 engine is among them.
[ -f "$prefix/$libdir/dvEngJA1.tvl" ] || fail "dvEngJA1.tvl is not installed beside the libraries"
[ -f "$prefix/$libdir/dvEngJC2.tvl" ] || fail "dvEngJC2.tvl is not installed beside the libraries"
[ -f "$prefix/$libdir/dvEngJD1.tvl" ] || fail "dvEngJD1.tvl is not installed beside the libraries"

# Only the installed .pc files are visible to pkg-config.
export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" PKG_CONFIG_PATH=""
pcs=("$PKG_CONFIG_LIBDIR"/*.pc)
[ ${#pcs[@]} -gt 0 ] || fail "no pkg-config file installed"
for pc in "${pcs[@]}"; do
  name=$(basename "$pc" .pc)
  [ "$(pkg-config --variable=prefix "$name")" = "$prefix" ] || fail "$name.pc: prefix is not $prefix"
  [ "$(pkg-config --modversion "$name")" = "$version" ] || fail "$name.pc: version is not $version"
  library="$(pkg-config --variable=libdir "$name")/lib$name.so"
  [ -e "$library" ] || fail "$name.pc: no $library"
  for header in $(pkg-config --cflags-only-I "$name" | sed 's/-I//g'); do
    [ -d "$header" ] || fail "$name.pc: no include folder $header"
  done
  soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$name.so.$major" ] || fail "lib$name.so: SONAME '$soname', not lib$name.so.$major"
  if readelf -d "$library" | grep -E '\((RPATH|RUNPATH)\)' | grep -qF "$(cd "$build" && pwd)"; then
    fail "lib$name.so: run path still points into $build"
  fi
done

# A host program built from the installed kit alone.
# shellcheck disable=SC2046  # pkg-config's flags are words
${CC:-cc} -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags tqDvlp Kvcl2STI) \
  -o "$tmp/consumer" tests/install/consumer.c $(pkg-config --libs tqDvlp Kvcl2STI)
export LD_LIBRARY_PATH="$prefix/$libdir"
# Read each tool's output whole before searching it: under pipefail a grep -q
# that stops early would fail the pipe when the writer gets SIGPIPE.
needed=$(readelf -d "$tmp/consumer")
loaded=$(ldd "$tmp/consumer")
for name in tqParse tqDvlp Kvcl2STI; do
  grep -qF "[lib$name.so.$major]" <<<"$needed" ||
    fail "consumer does not need lib$name.so.$major"
  grep -qF "lib$name.so.$major => $prefix/$libdir/" <<<"$loaded" ||
    fail "consumer does not load the installed lib$name"
done
"$tmp/consumer"

# The same host linked with a run path to the installed libraries, as a host
# may instead: the loader applies a program's RUNPATH to the program's own
# needs only, so the develop library finds the parsing and coding libraries
# through its own run path. A RUNPATH whatever the linker's default, since an
# RPATH would be searched for the libraries' needs too.
unset LD_LIBRARY_PATH
# shellcheck disable=SC2046  # pkg-config's flags are words
${CC:-cc} -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags tqDvlp Kvcl2STI) \
  -o "$tmp/consumer-rpath" tests/install/consumer.c $(pkg-config --libs tqDvlp Kvcl2STI) \
  -Wl,--enable-new-dtags -Wl,-rpath,"$prefix/$libdir"
"$tmp/consumer-rpath" >/dev/null ||
  fail "consumer linked with -Wl,-rpath,$prefix/$libdir failed without LD_LIBRARY_PATH (exit $?)"
echo "check-install: $(find "$prefix" \( -type f -o -type l \) | wc -l) files installed" \
  "(${#engines[@]} engine plug-ins), consumer ran with LD_LIBRARY_PATH and with a run path"
