#!/bin/bash
# What installing builds, from a tree just configured: the programs, somrun and the
# compressed manual pages, every file the install copies out of the tree, and nothing of
# the tests or the benchmarks. The plan is read without building (a Ninja tree's dry run
# and its commands).
#
#     tests/install_build_test.sh SOURCE_DIR PROGRAM...
set -euo pipefail

if [ $# -lt 2 ] || [ ! -f "$1/CMakeLists.txt" ]; then
    echo "usage: $0 SOURCE_DIR PROGRAM... (the suite's sources, the programs it holds)" >&2
    exit 2
fi
source=$(cd "$1" && pwd)
shift
programs="$*"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/som-install-build-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake -S "$source" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log" >&2; echo "FAIL: the tree did not configure" >&2; exit 1; }
plan=$(ninja -C "$tree" -n installable) || { echo "FAIL: no plan for installable: $plan" >&2; exit 1; }
commands=$(ninja -C "$tree" -t commands installable)

# The executables it links: the programs and somrun, and no other.
linked=$(grep -o 'Linking CXX executable bin/[^ ]*' <<<"$plan" | sed 's|.*bin/||' | sort | tr '\n' ' ')
wanted=$(printf '%s\n' $programs somrun | sort | tr '\n' ' ')
[ "$linked" = "$wanted" ] || fail "installing links '$linked', not '$wanted'"

# Not one object of the tests, the benchmarks or the fuzzers.
others=$(grep -E 'Building CXX object (tests|bench|fuzz)/' <<<"$plan" || true)
[ -z "$others" ] || fail "installing builds the tests' or benchmarks' objects:
$others"

# Every file the install takes from the tree is there after configuring or made by the
# plan: a part installed but left out of installable would fail a fresh install.
while read -r file; do
    [ -e "$file" ] || [ -L "$file" ] && continue
    relative=${file#"$tree"/}
    grep -qE -- "(-o $relative|$file)( |\$)" <<<"$commands" ||
        fail "the install takes $relative, which installable does not build"
done < <(grep -rhoE "FILES \"$tree/[^\"]*\"" "$tree" --include=cmake_install.cmake |
         sed -E 's/^FILES "(.*)"$/\1/' | sort -u)

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "install build test: $(grep -c '^\[' <<<"$plan") steps, the $(wc -w <<<"$wanted") executables and nothing of the tests"
