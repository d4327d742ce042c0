#!/bin/sh
# --help, --version and an unknown option are answered without a display or a
# bus: they never open a window and never reach a running copy.
#   command-line-check.sh PROGRAM VERSION
set -u
exe=$1 version=$2
fail() { echo "FAIL: $*"; exit 1; }

out=$("$exe" --version 2>&1); rc=$?
[ $rc -eq 0 ] || fail "--version exited $rc: $out"
[ "$out" = "クオルバニ問題集 $version" ] || fail "--version printed: $out"

out=$("$exe" --help 2>&1); rc=$?
[ $rc -eq 0 ] || fail "--help exited $rc: $out"
for word in --hidden --version --selftest; do
  echo "$out" | grep -q -e "$word" || fail "--help does not name $word: $out"
done

for bad in --no-such-option -Z --SELFTEST --selftest=1; do
  out=$("$exe" $bad 2>&1); rc=$?
  [ $rc -eq 1 ] || fail "$bad exited $rc: $out"
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "$bad printed more than one line: $out"
done
echo "command line: --help, --version and unknown options ok"
