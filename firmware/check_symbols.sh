#!/usr/bin/env bash
# The image allocates nothing and carries no exception runtime: none of the C library's or
# C++'s allocation functions, nor the unwinder. The one operator delete allowed is the
# board's trap, which the modes' deleting destructors name and nothing calls: the link map
# must show it came from Startup.cpp.
#   check_symbols.sh NM IMAGE MAP
set -u
nm=$1 image=$2 map=$3
symbols=$("$nm" "$image" | awk '{print $NF}')
forbidden='^(malloc|calloc|realloc|free|_malloc_r|_free_r|_Znwj|_Znaj|_ZnwjRKSt9nothrow_t|_ZnajRKSt9nothrow_t|__cxa_allocate_exception|__cxa_throw|__cxa_begin_catch|__cxa_end_catch|__gxx_personality_v0|_Unwind_.*|__aeabi_unwind_cpp_pr[0-9])$'
found=$(grep -E "$forbidden" <<<"$symbols")
if [ -n "$found" ]; then
    echo "the image holds what it must not:"
    echo "$found"
    exit 1
fi
for delete in $(grep -E '^_Zd[la]Pv' <<<"$symbols"); do
    if ! grep -A1 -F ".text.$delete" "$map" | grep -q 'Startup.cpp'; then
        echo "$delete comes from somewhere else than the board's trap"
        exit 1
    fi
done
echo "no heap and no exception runtime in $(basename "$image")"
