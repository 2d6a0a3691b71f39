#!/usr/bin/env bash
# Checks that the module's layers only reach down:
#   platform (0) < runtime (1) < bitmap (2) < transform (3) < filter (4).
# A file may include headers of its own layer or of a lower one; tools, tests,
# benchmarks and fuzz targets sit above all of them and are not checked.
# Usage: tests/check_layers.sh [SOURCE_ROOT]   (exit 0 when nothing reaches up)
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
exit "$bad"
