#!/bin/sh
# Fails when a file of store/ includes a store header of a higher layer, a store folder holds more
# than 20 files, or components of the program's folders include each other in a cycle.
# Layers, lowest first: store/ (the core), engine (its sub-folders sqlite/ and server/ with
# it), views, register, lists.
# The core drives the engine through its interface: a core source (never a header) may include
# store/engine/Engine.h and nothing else above the core.
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
[ -d store ] || { echo "check-layers: no store/ in $root" >&2; exit 2; }

rank() {
    case $1 in
    store/numbers/*) echo 0 ;; # numbers in their international form: part of the core
    store/engine/*) echo 1 ;; # store/engine/sqlite/ and store/engine/server/ too
    store/views/*) echo 2 ;;
    store/register/*) echo 3 ;;
    store/history/*) echo 3 ;; # the history of the rows: beside the register's operations
    store/lists/*) echo 4 ;;
    store/*/*) echo 9 ;;
    store/*) echo 0 ;;
    *) echo -1 ;;
    esac
}

failed=0
for folder in store store/numbers store/engine store/engine/sqlite store/engine/server store/views store/register store/history store/lists; do
    [ -d "$folder" ] || { echo "check-layers: $folder is missing"; failed=1; continue; }
    count=$(find "$folder" -maxdepth 1 -type f | wc -l)
    if [ "$count" -gt 20 ]; then
        echo "check-layers: $folder holds $count files (at most 20)"
        failed=1
    fi
done

for file in $(find store -type f \( -name '*.h' -o -name '*.cpp' \) | sort); do
    own=$(rank "$file")
    if [ "$own" = 9 ]; then
        echo "check-layers: $file is in no layer"
        failed=1
        continue
    fi
    for included in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(store\/[^"]*\)".*/\1/p' "$file"); do
        if [ ! -f "$included" ]; then
            echo "check-layers: $file includes $included, which does not exist"
            failed=1
            continue
        fi
        theirs=$(rank "$included")
        [ "$theirs" -le "$own" ] && continue
        case $file in
        *.cpp) [ "$own" = 0 ] && [ "$included" = store/engine/Engine.h ] && continue ;;
        esac
        echo "check-layers: $file includes $included from a higher layer"
        failed=1
    done
done

# No include cycle between components (a header and its source are one) of the program's folders.
edges=$(for file in $(find store forms report widgets app -type f \( -name '*.h' -o -name '*.cpp' \) | sort); do
    own=${file%.*}
    echo "$own $own"
    for included in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
        [ -f "$included" ] && [ "${included%.*}" != "$own" ] && echo "$own ${included%.*}"
    done
done)
loops=$(echo "$edges" | tsort 2>&1 >/dev/null)
if [ -n "$loops" ]; then
    echo "check-layers: an include cycle:"
    echo "$loops"
    failed=1
fi
exit $failed
