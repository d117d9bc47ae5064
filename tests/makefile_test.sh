#!/bin/bash
# The quick start's make run, read without running anything (make -n): each program of the
# list is accepted, and a name that is not a program is refused before anything is built,
# with one line that lists the programs.
#
#     tests/makefile_test.sh SOURCE_DIR PROGRAM...
set -uo pipefail

if [ $# -lt 2 ] || [ ! -f "$1/Makefile" ]; then
    echo "usage: $0 SOURCE_DIR PROGRAM... (the suite's sources, the programs it holds)" >&2
    exit 2
fi
source=$1
shift

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/som-makefile-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

for program in "$@"; do
    make -s -n -C "$source" --no-print-directory run PROGRAM="$program" >"$scratch/out" 2>"$scratch/err" ||
        fail "make run PROGRAM=$program is refused: $(cat "$scratch/err")"
    tail -n 1 "$scratch/out" | grep -qx "build/bin/$program" ||
        fail "make run PROGRAM=$program does not end running it: $(tail -n 1 "$scratch/out")"
done

for wrong in nosuch somrun "" "tessfour tessnine"; do
    status=0
    make -s -n -C "$source" --no-print-directory run PROGRAM="$wrong" >"$scratch/out" 2>"$scratch/err" || status=$?
    [ "$status" -ne 0 ] || fail "make run PROGRAM='$wrong' succeeded"
    [ ! -s "$scratch/out" ] || fail "make run PROGRAM='$wrong' would do: $(cat "$scratch/out")"
    [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "make run PROGRAM='$wrong' said more than a line: $(cat "$scratch/err")"
    grep -q "PROGRAM=$wrong is not a program; the programs are $*" "$scratch/err" ||
        fail "make run PROGRAM='$wrong' said: $(cat "$scratch/err")"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "makefile test: make run takes the $# programs and refuses the rest in one line"
