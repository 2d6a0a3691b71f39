#!/usr/bin/env bash
# cutconv as a user gets it: installed to a temporary prefix (`tree`) or
# unpacked from the Debian package CPack builds (`deb`), then run through a
# symbolic link on PATH from an unrelated folder, from a copy of the tree
# after the original is gone, from a flat folder, and with CUTCONV_MODULE.
#
# usage: install_test.sh tree|deb BUILD_DIR SOURCE_DIR
set -u
form=$1 build=$2 source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect_file PATH: the installed tree has this file.
expect_file() { [ -f "$1" ] || fail "missing ${1#"$scratch"/}"; }

# run_cutconv LINKDIR WORKDIR ARGS...: cutconv as found on a PATH holding
# only LINKDIR and the system folders, run in WORKDIR.
run_cutconv() {
  local links=$1 work=$2
  shift 2
  (cd "$work" && env -u CUTCONV_MODULE -u LD_LIBRARY_PATH PATH="$links:/usr/bin:/bin" cutconv "$@")
}

# check_tree NAME PREFIX: the installed files are there and cutconv, linked
# into a PATH folder, decodes and encodes the sample from an unrelated folder.
check_tree() {
  local name=$1 prefix=$2
  local links=$scratch/$name-path work=$scratch/$name-work
  expect_file "$prefix/bin/cutconv"
  expect_file "$prefix/lib/cutfilter/libcutfilter.so"
  expect_file "$prefix/lib/cutfilter/libcutplatform.so"
  expect_file "$prefix/share/man/man1/cutconv.1"
  expect_file "$prefix/share/bash-completion/completions/cutconv"
  local binary
  for binary in "$prefix/bin/cutconv" "$prefix"/lib/cutfilter/*.so; do
    readelf -d "$binary" | grep -qF "$build" && fail "$name: ${binary##*/} refers to the build folder"
  done
  mkdir -p "$links" "$work/in" "$work/out"
  ln -s "$prefix/bin/cutconv" "$links/cutconv"
  cp "$source/samples/card.cut" "$source/samples/card.PAL" "$work/in/"
  local info
  info=$(run_cutconv "$links" "$work" info in/card.cut) || fail "$name: info failed: $info"
  [[ $info == *"320 x 200"* ]] || fail "$name: info says '$info'"
  run_cutconv "$links" "$work" decode -d out in/card.cut >/dev/null || fail "$name: decode failed"
  run_cutconv "$links" "$work" encode -o out/again.cut out/card.png >/dev/null ||
    fail "$name: encode failed"
  run_cutconv "$links" "$work" decode -o out/again.png out/again.cut >/dev/null ||
    fail "$name: decoding the encoded file failed"
  cmp -s "$work/out/card.png" "$work/out/again.png" ||
    fail "$name: the decode-encode-decode round trip changed the picture"
}

# check_moves PREFIX: a copy of the tree works once the original is gone; so
# does a flat folder with cutconv beside the libraries, and CUTCONV_MODULE
# finds a module that is nowhere cutconv looks.
check_moves() {
  local prefix=$1
  cp -a "$prefix" "$scratch/copy" && rm -rf "$prefix"
  check_tree copy "$scratch/copy"

  local flat=$scratch/flat work=$scratch/flat-work
  mkdir -p "$flat" "$work"
  cp "$scratch/copy/bin/cutconv" "$scratch/copy/lib/cutfilter/"*.so "$flat/"
  cp "$source/samples/card.cut" "$source/samples/card.PAL" "$work/"
  run_cutconv "$flat" "$work" decode card.cut >/dev/null || fail "flat: decode beside the module failed"

  mkdir -p "$scratch/elsewhere"
  mv "$flat/libcutfilter.so" "$scratch/elsewhere/"
  run_cutconv "$flat" "$work" info card.cut >/dev/null 2>&1 && fail "flat: info succeeded without a module"
  local out
  out=$(cd "$work" && CUTCONV_MODULE=$scratch/elsewhere/libcutfilter.so PATH="$flat:/usr/bin:/bin" \
          cutconv info card.cut) || fail "CUTCONV_MODULE: info failed: $out"
  # The variable wins over the module the installed tree has.
  out=$(cd "$work" && CUTCONV_MODULE=$scratch/none/libcutfilter.so PATH="$scratch/copy/bin:/usr/bin:/bin" \
          cutconv info card.cut 2>&1) && fail "CUTCONV_MODULE: a missing module was not refused"
  [[ $out == *"$scratch/none/libcutfilter.so"* ]] ||
    fail "CUTCONV_MODULE: the error does not name the module it was given: $out"
}

# check_extras PREFIX: the man page renders, and the completion offers the
# commands and an option's values.
check_extras() {
  local prefix=$1
  if command -v man >/dev/null; then
    man -l "$prefix/share/man/man1/cutconv.1" 2>/dev/null | grep -q "CUTCONV_MODULE" ||
      fail "the man page does not render"
  fi
  local words
  words=$(bash -c 'source "$1"
    COMP_WORDS=(cutconv enc); COMP_CWORD=1; _cutconv; echo "${COMPREPLY[*]}"
    COMP_WORDS=(cutconv encode --orientation bottom); COMP_CWORD=3; _cutconv; echo "${COMPREPLY[*]}"' \
    _ "$prefix/share/bash-completion/completions/cutconv")
  [ "$words" = $'encode\nbottom-left bottom-right' ] || fail "the completion offers '$words'"
}

case $form in
  tree)
    cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
      { cat "$scratch/install.log"; fail "cmake --install failed"; exit 1; }
    check_tree installed "$scratch/prefix"
    check_extras "$scratch/prefix"
    check_moves "$scratch/prefix"
    ;;
  deb)
    for tool in dpkg-deb dpkg-shlibdeps file; do
      command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
    done
    (cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1 ||
      { cat "$scratch/cpack.log"; fail "cpack failed"; exit 1; }
    debs=("$scratch"/package/cutfilter_*_i386.deb)
    [ -f "${debs[0]}" ] || { ls "$scratch/package"; fail "no cutfilter_*_i386.deb"; exit 1; }
    deb=${debs[0]}
    [ "$(dpkg-deb -f "$deb" Package)" = cutfilter ] || fail "the package is not named cutfilter"
    [ "$(dpkg-deb -f "$deb" Architecture)" = i386 ] || fail "the package is not for i386"
    depends=$(dpkg-deb -f "$deb" Depends)
    for needed in libc6 libpng16-16 libstdc++6 libgcc-s1; do
      [[ ", $depends" == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
        fail "Depends lacks $needed: $depends"
    done
    dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x failed"
    check_tree package "$scratch/root/usr"
    check_extras "$scratch/root/usr"
    check_moves "$scratch/root/usr"
    ;;
  *)
    echo "usage: install_test.sh tree|deb BUILD_DIR SOURCE_DIR"
    exit 2
    ;;
esac

[ "$failures" = 0 ] && echo "install test ($form): passed"
[ "$failures" = 0 ]
