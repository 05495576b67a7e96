#!/usr/bin/env bash
# Checks that the folders of src/ include only downwards:
#   app -> walk -> dirops -> dump -> output -> common -> platform
# A file may include its own folder and any folder below it, never one above it, so no two
# folders can include each other. platform/ includes only itself, and only platform/posix/
# itself includes platform/posix/: the layer's internals are nobody else's business.
# Usage: scripts/check_layers.sh [source root]   (default: src next to this script)
set -euo pipefail

root=${1:-"$(dirname "$0")/../src"}
order=(platform common output dump dirops walk app)

rank_of() {
    local folder=$1 i
    for i in "${!order[@]}"; do
        [ "${order[$i]}" = "$folder" ] && { echo "$i"; return; }
    done
    echo -1
}

status=0
checked=0
while IFS= read -r -d '' file; do
    relative=${file#"$root"/}
    folder=${relative%%/*}
    own=$(rank_of "$folder")
    if [ "$own" -lt 0 ]; then
        echo "$relative: folder '$folder' has no place in the layer order" >&2
        status=1
        continue
    fi
    while IFS= read -r included; do
        target=${included%%/*}
        [ "$target" = "$included" ] && continue  # a header without a folder is a system header
        rank=$(rank_of "$target")
        [ "$rank" -lt 0 ] && continue            # not one of our folders
        checked=$((checked + 1))
        if [[ $included == platform/posix/* && $relative != platform/posix/* ]]; then
            echo "$relative includes \"$included\": only the POSIX layer includes its internals" >&2
            status=1
        fi
        if [ "$rank" -gt "$own" ]; then
            echo "$relative includes \"$included\": $folder/ may not include $target/" >&2
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$root" -type f \( -name '*.h' -o -name '*.cc' \) -print0)

if [ $status -eq 0 ]; then
    echo "layers: $checked includes between folders, all pointing down"
fi
exit $status
