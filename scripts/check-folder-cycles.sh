#!/usr/bin/env bash
# Fails when the folders under src/ and tools/ include each other in a cycle: each folder is a
# library of its own, and a cycle means neither can be understood, built or tested alone.
# Usage: check-folder-cycles.sh [ROOT]   (default: the repository)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
folders=$({ find src tools -mindepth 1 -maxdepth 1 -type d -printf '%f\n' 2>/dev/null || true; } | sort -u)
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for dir in src/* tools/*; do
  [ -d "$dir" ] || continue
  from=${dir#*/}
  echo "$from $from" >>"$edges" # every folder appears, even one without includes
  { grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[A-Za-z0-9_]+/' "$dir" \
      --include='*.h' --include='*.cpp' 2>/dev/null || true; } |
    sed -E 's/.*"([A-Za-z0-9_]+)\/$/\1/' | sort -u |
    while read -r to; do
      if [ "$to" != "$from" ] && grep -qx "$to" <<<"$folders"; then
        echo "$to $from" >>"$edges" # $to must come before $from
      fi
    done
done
if ! order=$(tsort <"$edges" 2>&1 >/dev/null); then
  echo "Folders include each other in a cycle:" >&2
  echo "$order" | sed -e 's/^tsort: -: input contains a loop:$//' -e '/^$/d' -e 's/^tsort: /  /' >&2
  echo "Move the shared code into the folder both depend on, or turn one include around." >&2
  exit 1
fi
echo "No include cycle between folders; an order that builds: $(tsort <"$edges" | tr '\n' ' ')"
