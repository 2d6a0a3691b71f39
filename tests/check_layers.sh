#!/usr/bin/env bash
# Checks that the module's layers only reach down:
#   platform (0) < runtime (1) < bitmap (2) < transform (3) < filter (4).
# A file may include headers of its own layer or of a lower one; tools, tests,
# benchmarks and fuzz targets sit above all of them and are not checked.
# Within a layer, a unit (name.h with name.cpp) must not depend on itself
# through others: every such cycle is reported, and fails the check unless it
# is one of the couplings listed below. Headers that include each other,
# directly or through a chain, always fail it. Each cycle found is shown with
# the includes that make it.
# Usage: tests/check_layers.sh [SOURCE_ROOT]   (exit 0 when nothing is wrong)
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

rank() {
  case "$1" in
    platform) echo 0 ;; runtime) echo 1 ;; bitmap) echo 2 ;;
    transform) echo 3 ;; filter) echo 4 ;; *) echo -1 ;;
  esac
}

bad=0
for layer in platform runtime bitmap transform filter; do
  own=$(rank "$layer")
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    theirs=$(rank "$target")
    [ "$theirs" -lt 0 ] && continue
    if [ "$theirs" -gt "$own" ]; then
      echo "$file:$line: $layer reaches up to $target: $(sed -E 's/^[[:space:]]+//' <<<"$text")"
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include "[a-z_]+/' "$layer" --include='*.h' --include='*.cpp')
done
[ "$bad" = 0 ] && echo "layers: every include reaches the same layer or a lower one"

# Couplings known and accepted, one cycle a line (its units sorted): none.
known_cycles=''

# Unit-level edges within a layer, then the units that reach each other
# (a transitive closure; a layer has a few dozen units, so this stays fast).
cycles=$(
  for layer in platform runtime bitmap transform filter; do
    grep -rHoE '^[[:space:]]*#[[:space:]]*include "[a-z_0-9]+/[a-z_0-9/]+\.h"' "$layer" \
        --include='*.h' --include='*.cpp' |
      sed -E 's/^([^:]+)\.(h|cpp):.*"([^"]+)\.h"$/\1 \3/' |
      awk -v layer="$layer" '$1 != $2 && index($2, layer "/") == 1'
  done | sort -u | awk '
    { reach[$1, $2] = 1; unit[$1] = 1; unit[$2] = 1 }
    END {
      for (k in unit) for (i in unit) if ((i, k) in reach) for (j in unit)
        if ((k, j) in reach) reach[i, j] = 1
      for (i in unit) {
        if (!((i, i) in reach) || (i in done)) continue
        members = ""
        for (j in unit) if ((i, j) in reach && (j, i) in reach) { members = members " " j; done[j] = 1 }
        print members
      }
    }' | while read -r line; do tr ' ' '\n' <<<"$line" | sort | paste -sd' '; done | sort
)
while read -r cycle; do
  [ -z "$cycle" ] && continue
  if grep -qxF "$cycle" <<<"$known_cycles"; then
    echo "known cycle: $cycle"
  else
    echo "include cycle: $cycle"
    bad=1
  fi
done <<<"$cycles"
# Include edges "from-file line target" of the module's own files.
edges=$(grep -rsnE '^[[:space:]]*#[[:space:]]*include "[a-z_]+/[a-z_0-9]+\.h"' \
          platform runtime bitmap transform filter --include='*.h' --include='*.cpp' |
        sed -E 's/^([^:]+):([0-9]+):.*#[[:space:]]*include "([^"]+)".*/\1 \2 \3/')

# Prints one shortest cycle through every node that lies on one, each edge
# with the include that makes it. Nodes are headers (level "header": only
# includes in headers count) or units (level "unit": a file without its
# extension, its header and .cpp together). Prints the number of cycles last.
find_cycles() {
  awk -v level="$1" '
    function node(path) { if (level == "unit") sub(/\.(h|cpp)$/, "", path); return path }
    {
      if (level == "header" && $1 !~ /\.h$/) next
      from = node($1); to = node($3)
      if (from == to) next
      key = from SUBSEP to
      if (!(key in where)) {
        where[key] = $1 ":" $2 " includes " $3
        out[from] = out[from] " " to
        nodes[from] = 1; nodes[to] = 1
      }
    }
    END {
      found = 0
      for (s in nodes) {
        # Breadth-first from s until an edge leads back to s.
        split("", parent); split("", queue)
        head = 1; tail = 1; queue[1] = s; parent[s] = ""; last = ""
        while (head <= tail && last == "") {
          u = queue[head++]
          n = split(out[u], next_nodes, " ")
          for (i = 1; i <= n; ++i) {
            v = next_nodes[i]
            if (v == s) { last = u; break }
            if (!(v in parent)) { parent[v] = u; queue[++tail] = v }
          }
        }
        if (last == "") continue
        # The cycle s -> ... -> last -> s, written from its smallest node.
        count = 0
        for (u = last; u != s; u = parent[u]) chain[++count] = u
        chain[++count] = s
        for (i = 1; i <= count / 2; ++i) { t = chain[i]; chain[i] = chain[count + 1 - i]; chain[count + 1 - i] = t }
        low = 1
        for (i = 2; i <= count; ++i) if (chain[i] < chain[low]) low = i
        text = ""
        for (i = 0; i < count; ++i) text = text chain[(low - 1 + i) % count + 1] " -> "
        text = text chain[low]
        if (text in seen) continue
        seen[text] = 1; ++found
        print level " cycle: " text
        for (i = 0; i < count; ++i) {
          a = chain[(low - 1 + i) % count + 1]; b = chain[(low + i) % count + 1]
          print "    " where[a, b]
        }
      }
      print found
    }' <<<"$edges"
}

# One shortest cycle through every unit and every header that lies on one.
report=$(find_cycles unit)
[ "$(tail -n 1 <<<"$report")" -gt 0 ] && sed '$d' <<<"$report"
report=$(find_cycles header)
if [ "$(tail -n 1 <<<"$report")" -gt 0 ]; then
  sed '$d' <<<"$report"
  bad=1
else
  echo "cycles: no header includes itself, directly or through a chain"
fi
exit "$bad"
