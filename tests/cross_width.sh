#!/usr/bin/env bash
# The 32-bit and the 64-bit cutconv of one platform give the same answers:
# for every CUT file of the load fuzzer's corpus and kept findings and the
# samples (info, decode) and every PNG file of the PNG fuzzer's (encode, a
# quarter turn and a turn by 30 degrees), the same exit code, standard
# output and error (the scratch folder's name aside) and the same bytes in
# every file written.
#
# usage: tests/cross_width.sh SOURCE_DIR CUTCONV_32 CUTCONV_64 [RUNNER]
# RUNNER (wine for the Windows programs) runs each program.
set -u
source=$1 narrow=$2 wide=$3 runner=${4:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0 compared=0

# run WIDTH ARGS...: runs one program in its own folder, which holds the
# input as in.EXT; leaves code, out, err and the written files there.
run() {
  local width=$1 program
  shift
  [ "$width" = 32 ] && program=$narrow || program=$wide
  local dir=$scratch/$width
  (cd "$dir" && $runner "$program" "$@" >stdout.txt 2>stderr.txt; echo $? >code.txt)
  # Windows programs end lines with CR LF and name the folder as Z:...
  sed -i -e 's/\r$//' -e "s|$dir|DIR|g" "$dir/stdout.txt" "$dir/stderr.txt"
}

compare() {
  local input=$1 ext=$2
  shift 2
  local width
  for width in 32 64; do
    # Wine itself sometimes fails to start a program on a loaded machine, or
    # says that it made its prefix: that run is Wine's answer, not
    # cutconv's, and is made again (three tries).
    local try
    for try in 1 2 3; do
      rm -rf "$scratch/$width" && mkdir -p "$scratch/$width"
      cp "$input" "$scratch/$width/in.$ext"
      run "$width" "$@"
      [ -n "$runner" ] && grep -qE '^(Application could not be started|ShellExecuteEx failed|wine: )' \
        "$scratch/$width/stdout.txt" "$scratch/$width/stderr.txt" || break
    done
  done
  compared=$((compared + 1))
  if ! diff -r "$scratch/32" "$scratch/64" >"$scratch/diff.txt" 2>&1; then
    failures=$((failures + 1))
    echo "FAIL: ${input#"$source"/} ($*): the two widths differ"
    head -20 "$scratch/diff.txt"
  fi
}

for file in "$source"/fuzz/corpus/load_fuzzer/* "$source"/fuzz/crashers/load_fuzzer/* "$source"/samples/*.cut; do
  [ -f "$file" ] || continue
  compare "$file" cut info in.cut
  compare "$file" cut decode -o out.png in.cut
done
for file in "$source"/fuzz/corpus/png_fuzzer/* "$source"/fuzz/crashers/png_fuzzer/*; do
  [ -f "$file" ] || continue
  compare "$file" png encode -o out.cut in.png
  compare "$file" png rotate in.png out.png --angle 90
  compare "$file" png rotate in.png out.png --angle 30
done

echo "cross-width: $compared comparisons, $failures differ"
[ "$compared" -gt 0 ] && [ "$failures" = 0 ]
