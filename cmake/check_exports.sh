#!/usr/bin/env bash
# Compares the dynamic symbols a shared library defines with its export list.  C++ names are
# compared demangled; weak symbols (template instantiations of the standard library) do not count,
# nor do the markers AddressSanitizer adds beside every exported variable (__odr_asan.NAME).
set -euo pipefail
lib=$1 list=$2
want=$(grep -v '^\s*#' "$list" | sed 's/\s*$//' | grep -v '^$' | sort -u)
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRGS]$/ {print $3}' \
  | grep -vxE '_init|_fini|_edata|_end|__bss_start|__odr_asan\..*' | c++filt | sort -u)
if [ "$want" != "$have" ]; then
  echo "exports of $lib differ from $list (< missing, > extra):"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
echo "exports of $(basename "$lib") match $(basename "$list")"
