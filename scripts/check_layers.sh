#!/usr/bin/env bash
# Checks that the folders of src/ include only downwards:
#   app -> walk -> dirops -> dump -> output -> common -> platform
# A file may include its own folder and any folder below it, never one above it, so no two
# folders can include each other. platform/ includes only itself. The core reaches the system
# through the seam, platform/file_system.h: no file outside the Windows backend includes the
# Win32 calls (platform/win32.h), and each backend's folder (platform/windows/, platform/linux/)
# is its own business: only its own files include it. A header and
# its source count as one module, and no two modules may include each other, directly or through
# others, inside a folder too.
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
        for backend in platform/windows platform/linux; do
            if [[ $included == $backend/* && $relative != $backend/* ]]; then
                echo "$relative includes \"$included\": only $backend/ includes its internals" >&2
                status=1
            fi
        done
        if [[ $included == platform/win32.h && $relative != platform/windows/* ]]; then
            echo "$relative includes \"$included\": only the Windows backend makes Win32 calls" >&2
            status=1
        fi
        if [ "$rank" -gt "$own" ]; then
            echo "$relative includes \"$included\": $folder/ may not include $target/" >&2
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$root" -type f \( -name '*.h' -o -name '*.cc' \) -print0)

# Within and between folders: a header and its source are one module, and no module may reach
# itself through includes (a circle makes two modules one in all but name).
circles=$(python3 - "$root" <<'PYTHON'
import os, re, sys
root = sys.argv[1]
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
def module(path):
    return os.path.splitext(path)[0]
edges = {}
for folder, _, files in os.walk(root):
    for name in files:
        if not name.endswith((".h", ".cc")):
            continue
        path = os.path.relpath(os.path.join(folder, name), root)
        targets = edges.setdefault(module(path), set())
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            for included in include.findall(f.read()):
                if os.path.exists(os.path.join(root, included)) and module(included) != module(path):
                    targets.add(module(included))
# Depth-first search; every back edge closes a circle.
state, stack, found = {}, [], []
def visit(node):
    state[node] = "open"
    stack.append(node)
    for target in sorted(edges.get(node, ())):
        if state.get(target) == "open":
            found.append(" -> ".join(stack[stack.index(target):] + [target]))
        elif target not in state:
            visit(target)
    stack.pop()
    state[node] = "done"
for node in sorted(edges):
    if node not in state:
        visit(node)
print("\n".join(found))
PYTHON
)
if [ -n "$circles" ]; then
    echo "include circles between modules (a .h and its .cc count as one):" >&2
    echo "$circles" >&2
    status=1
fi

if [ $status -eq 0 ]; then
    echo "layers: $checked includes between folders, all pointing down; no circles between modules"
fi
exit $status
