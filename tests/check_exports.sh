#!/usr/bin/env bash
# Checks that a built module exports exactly its four entry points:
#   ELF shared object: the defined dynamic symbols are DllMain, fltInfo,
#     fltLoad and fltSave, all functions, and nothing else;
#   PE DLL: ordinals 1, 100, 101 and 102 named DllMain, fltInfo, fltLoad and
#     fltSave, and no other ordinal or name.
# Usage: tests/check_exports.sh FILE   (exit 0 when the table is exactly right)
set -u

file=${1:-}
if [ -z "$file" ] || [ ! -f "$file" ]; then
  echo "usage: $0 MODULE (.so or .dll)" >&2
  exit 2
fi

want="1 DllMain
100 fltInfo
101 fltLoad
102 fltSave"

magic=$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')
case "$magic" in
  7f454c46)
    if ! table=$(nm -D --defined-only "$file" 2>&1); then
      echo "$file: nm failed: $table" >&2
      exit 1
    fi
    # "address type name"; every defined symbol must be one of the four functions.
    have=$(awk 'NF >= 3 { print $2, $3 } NF == 2 { print $1, $2 }' <<<"$table" | sort)
    expected=$(printf 'T DllMain\nT fltInfo\nT fltLoad\nT fltSave\n' | sort)
    ;;
  4d5a*)
    # The i686 tools read 32-bit DLLs, the x86_64 ones 64-bit DLLs.
    objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
    if ! table=$("$objdump" -p "$file" 2>&1) && [ -z "${OBJDUMP:-}" ]; then
      objdump=x86_64-w64-mingw32-objdump
      table=$("$objdump" -p "$file" 2>&1)
    fi || {
      echo "$file: $objdump failed: $table" >&2
      exit 1
    }
    # Ordinals from the address table, names from the name pointer table (its
    # index plus the ordinal base, or an explicit +base[ordinal]).
    have=$(awk '
      /^Export Address Table -- Ordinal Base/ { base = $NF; section = "addresses"; next }
      /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
      /^[^\t ]/ { section = "" }
      section == "addresses" && match($0, /\+base\[ *[0-9]+\]/) {
        o = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", o); ordinals[o + 0] = 1; next
      }
      section == "names" && match($0, /\+base\[ *[0-9]+\]/) {
        o = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", o); names[o + 0] = $NF; next
      }
      section == "names" && match($0, /^[\t ]*\[ *[0-9]+\]/) {
        i = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", i); names[i + base] = $NF; next
      }
      END {
        for (o in ordinals) print o, ((o in names) ? names[o] : "(no name)")
        for (o in names) if (!(o in ordinals)) print o, names[o], "(name without address)"
      }' <<<"$table" | sort -n)
    expected=$want
    ;;
  *)
    echo "$file: neither an ELF shared object nor a PE DLL" >&2
    exit 1
    ;;
esac

if [ "$have" != "$expected" ]; then
  echo "$file: wrong export table"
  echo "-- have:"
  echo "${have:-(nothing)}"
  echo "-- want:"
  echo "$expected"
  exit 1
fi
echo "$file: exports exactly DllMain, fltInfo, fltLoad, fltSave"
