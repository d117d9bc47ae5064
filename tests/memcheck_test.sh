#!/bin/bash
# valgrind's memcheck over somrun for every program: no invalid access, no leak (definite,
# indirect or possible), and nothing that grows with the length of the run: chainanim
# painting 2,000 and then 20,000 points ends with the very same bytes still allocated.
# (valgrind computes x87 reals in 64 bits, so the weights differ from a native run;
# memcheck looks only at memory.) Prints its figures as "figure: NAME = VALUE".
#
#     tests/memcheck_test.sh SOMRUN PROGRAM...
set -euo pipefail
somrun=$1
shift
programs=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# memcheck PROGRAM KEYS OUT: runs somrun under memcheck, fails on any error, and prints
# the bytes and blocks still allocated at the end ("in use at exit").
memcheck() {
    local log="$scratch/$1-$2.log"
    if ! valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
        --errors-for-leak-kinds=definite,indirect,possible --log-file="$log" \
        "$somrun" "$1" --seed 3 --size 601x601 --keys-after "$2" --out "$3"; then
        cat "$log" >&2
        echo "$1 (--keys-after $2): memcheck found errors" >&2
        return 1
    fi
    local in_use
    in_use=$(sed -n 's/.*in use at exit: \([0-9,]*\) bytes in \([0-9,]*\) blocks.*/\1 bytes in \2 blocks/p' "$log")
    if [ -z "$in_use" ]; then
        cat "$log" >&2
        echo "$1 (--keys-after $2): no heap summary from valgrind" >&2
        return 1
    fi
    echo "$in_use"
}

for program in "${programs[@]}"; do
    in_use=$(memcheck "$program" 2000 "$scratch/$program")
    echo "figure: $program in use at exit = $in_use"
done

# The two runs write to directories whose names have the same length: somrun keeps the
# path, and a path one byte longer would be one byte more at the end.
short=$(memcheck chainanim 2000 "$scratch/run-a")
long=$(memcheck chainanim 20000 "$scratch/run-b")
echo "figure: chainanim in use at exit after 2000 points = $short"
echo "figure: chainanim in use at exit after 20000 points = $long"
if [ "$short" != "$long" ]; then
    echo "chainanim: memory in use at exit grows with the run: $short after 2000 points, $long after 20000" >&2
    exit 1
fi
echo "memcheck clean; nothing grows with the length of the run"
