#!/usr/bin/env bash
# Runs check_layers.sh over small trees with known faults: a header chain
# that comes back to its start, a unit cycle through a .cpp only, a layer
# reaching up, and a clean tree; each must be found (or pass) as expected.
set -u
check=$(dirname "$0")/check_layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failed=0

# expect NAME RC PATTERN: the check over $tree/NAME exits with RC and prints
# a line matching PATTERN.
expect() {
  local name=$1 rc=$2 pattern=$3
  local output status
  output=$(bash "$check" "$tree/$name" 2>&1)
  status=$?
  if [ "$status" != "$rc" ] || ! grep -qE "$pattern" <<<"$output"; then
    echo "FAIL $name: exit $status (want $rc), no line matching: $pattern"
    echo "$output" | sed 's/^/    /'
    failed=1
  else
    echo "ok   $name"
  fi
}

put() { mkdir -p "$(dirname "$1")" && printf '%s\n' "${@:2}" >"$1"; }

put "$tree/clean/runtime/a.h" '#include "platform/p.h"'
put "$tree/clean/runtime/a.cpp" '#include "runtime/a.h"' '#include "runtime/b.h"'
put "$tree/clean/runtime/b.h" '#pragma once'
put "$tree/clean/platform/p.h" '#pragma once'
expect clean 0 '^cycles: no header includes itself'

put "$tree/headers/bitmap/a.h" '#include "bitmap/b.h"'
put "$tree/headers/bitmap/b.h" '#include "bitmap/c.h"'
put "$tree/headers/bitmap/c.h" '#include "bitmap/a.h"'
expect headers 1 '^header cycle: bitmap/a\.h -> bitmap/b\.h -> bitmap/c\.h -> bitmap/a\.h$'

put "$tree/units/bitmap/a.h" '#pragma once'
put "$tree/units/bitmap/a.cpp" '#include "bitmap/a.h"' '#include "bitmap/b.h"'
put "$tree/units/bitmap/b.h" '#pragma once'
put "$tree/units/bitmap/b.cpp" '#include "bitmap/b.h"' '#include "bitmap/a.h"'
expect units 1 '^include cycle: bitmap/a bitmap/b$'
expect units 1 '^    bitmap/b\.cpp:2 includes bitmap/a\.h$'

put "$tree/upwards/runtime/a.h" '#include "transform/t.h"'
put "$tree/upwards/transform/t.h" '#pragma once'
expect upwards 1 '^runtime/a\.h:1: runtime reaches up to transform'

exit "$failed"
