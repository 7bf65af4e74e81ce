#!/bin/sh
# Fails when a program exports a member function of std::shared_ptr's
# control blocks that one of the web engine's libraries defines as well. The
# dynamic linker binds the library's own calls of such a function to the
# program's copy, which a sanitizer build instruments with a check of the
# object's dynamic type; the engine's control blocks carry no RTTI (the
# engine is built without it), so the check fails on them: "invalid vptr" on
# _Sp_counted_base. Other library functions the two share (a few declared out
# of their class, such as std::filesystem::path::filename, stay exported)
# work on objects without a vtable and are left alone.
#
#   shared_code_symbols_test.sh NM PROGRAM... -- LIBRARY...
set -eu
nm_tool=$1
shift
programs=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    programs="$programs $1"
    shift
done
[ "$#" -gt 0 ] && shift
[ -n "$programs" ] && [ "$#" -gt 0 ] || { echo "usage: $0 NM PROGRAM... -- LIBRARY..." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Functions (text, weak or indirect) in each dynamic symbol table; data
# copied into the program by copy relocations is meant to be shared.
functions() {
    "$nm_tool" -D --defined-only --format=posix "$1" | awk '$2 ~ /^[TtWi]$/ { print $1 }'
}

for library in "$@"; do functions "$library"; done | sort -u > "$work/libraries"
[ -s "$work/libraries" ] || { echo "no symbols read from the libraries" >&2; exit 2; }
status=0
for program in $programs; do
    functions "$program" | sort -u > "$work/program"
    comm -12 "$work/program" "$work/libraries" | grep '_Sp_counted' > "$work/shared" || true
    if [ -s "$work/shared" ]; then
        echo "$program exports $(wc -l < "$work/shared") shared_ptr control block functions that the libraries define too, e.g.:"
        head -5 "$work/shared"
        status=1
    fi
done
exit $status
