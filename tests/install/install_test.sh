#!/usr/bin/env bash
# cutconv as a user gets it: installed to a temporary prefix (`tree`) or
# unpacked from the Debian packages CPack builds (`deb`), then run through a
# symbolic link on PATH from an unrelated folder, from a copy of the tree
# after the original is gone, from a flat folder, and with CUTCONV_MODULE.
# The packages are also checked as a distribution would: their fields,
# documents and lintian's verdict, the integrations' files where their
# programs look, and dpkg installing, removing and purging them in a
# scratch root, leaving nothing behind.
#
# usage: install_test.sh tree|deb BUILD_DIR SOURCE_DIR [MULTIARCH]
# MULTIARCH is the build's library architecture (i386-linux-gnu, the
# default, or x86_64-linux-gnu), which names the package's architecture.
set -u
form=$1 build=$2 source=$3 multiarch=${4:-i386-linux-gnu}
case $multiarch in
  x86_64-linux-gnu) arch=amd64 ;;
  *) arch=i386 ;;
esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
# The module's folder in an installed tree.
moddir=lib/$multiarch/cutfilter

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect_file PATH: the installed tree has this file.
expect_file() { [ -f "$1" ] || fail "missing ${1#"$scratch"/}"; }

# exported_hooks LIBRARY: the test hooks among the library's exported
# symbols, one a line; false when there is none.
exported_hooks() {
  nm -D --defined-only -C "$1" |
    grep -E 'PlatformFailure|LivePlatformObjects|ShouldFailAllocation|NoteLiveObject|RunShellCommand|ForTesting|ThreadSettingsAllocationFailure'
}
# The check finds the hooks where they are.
if [ -f "$build/platform/testhooks/libcutplatform.so" ]; then
  exported_hooks "$build/platform/testhooks/libcutplatform.so" >/dev/null ||
    fail "the hook check finds no hook in the tests' build of libcutplatform.so"
fi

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
  expect_file "$prefix/$moddir/libcutfilter.so"
  expect_file "$prefix/$moddir/libcutplatform.so"
  expect_file "$prefix/share/man/man1/cutconv.1.gz"
  expect_file "$prefix/share/bash-completion/completions/cutconv"
  expect_file "$prefix/share/doc/cutfilter/copyright"
  expect_file "$prefix/share/doc/cutfilter/changelog.gz"
  local binary hooks
  for binary in "$prefix/bin/cutconv" "$prefix/$moddir"/*.so; do
    readelf -d "$binary" | grep -qF "$build" && fail "$name: ${binary##*/} refers to the build folder"
  done
  # What ships exports no test hook; only the tests' build of the platform has them.
  for binary in "$prefix/$moddir"/*.so; do
    hooks=$(exported_hooks "$binary") && fail "$name: ${binary##*/} exports test hooks: $hooks"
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
  cp "$scratch/copy/bin/cutconv" "$scratch/copy/$moddir/"*.so "$flat/"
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
    man -l "$prefix/share/man/man1/cutconv.1.gz" 2>/dev/null | grep -q "CUTCONV_MODULE" ||
      fail "the man page does not render"
  fi
  local words
  words=$(bash -c 'source "$1"
    COMP_WORDS=(cutconv enc); COMP_CWORD=1; _cutconv; echo "${COMPREPLY[*]}"
    COMP_WORDS=(cutconv encode --orientation bottom); COMP_CWORD=3; _cutconv; echo "${COMPREPLY[*]}"' \
    _ "$prefix/share/bash-completion/completions/cutconv")
  [ "$words" = $'encode\nbottom-left bottom-right' ] || fail "the completion offers '$words'"
  check_bash_completion "$prefix"
}

# check_bash_completion PREFIX: bash-completion, looking in PREFIX/share as
# it looks in /usr/share, loads the installed file on demand, and it
# completes commands and, through bash-completion's file helper, the files
# a command takes and folders.
check_bash_completion() {
  local prefix=$1 loader=/usr/share/bash-completion/bash_completion
  if [ ! -f "$loader" ]; then
    echo "note: bash-completion is not installed; the completion is not checked through it"
    return
  fi
  local work=$scratch/completion
  mkdir -p "$work/sub"
  touch "$work/card.cut" "$work/card.PAL" "$work/picture.png"
  local out
  out=$(cd "$work" && env -u BASH_COMPLETION_USER_DIR XDG_DATA_DIRS="$prefix/share" \
          HOME="$work/home" bash --norc --noprofile -c '
    source "$1" || exit 1
    __load_completion cutconv || { echo "not loaded"; exit 1; }
    complete -p cutconv
    shopt -s extdebug
    declare -F _cutconv | cut -d" " -f3-
    COMP_WORDS=(cutconv de); COMP_CWORD=1; _cutconv; echo "${COMPREPLY[*]}"
    COMP_WORDS=(cutconv decode ""); COMP_CWORD=2; _cutconv; printf "%s\n" "${COMPREPLY[@]}" | sort | xargs' \
    _ "$loader" 2>&1)
  local want
  want=$(printf '%s\n' "complete -F _cutconv cutconv" "$prefix/share/bash-completion/completions/cutconv" \
           decode "card.cut sub")
  [ "$out" = "$want" ] || fail "bash-completion: have '$out', want '$want'"
}

# check_package_fields DEB NAME ARCHITECTURE: the package's name and
# architecture; its copyright file in Debian's machine-readable form naming
# the project's licence, and its changelog for this version; its control
# files CONTROL (no maintainer scripts but where a package needs them: none
# is left to run ldconfig over the module's private folder).
check_package_fields() {
  local deb=$1 name=$2 arch=$3 docs=$scratch/docs-$2 want_control=${4:-control md5sums}
  [ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "${deb##*/} is not named $name"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$name is not for $arch"
  local control
  control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||; /^$/d' | sort | xargs)
  [ "$control" = "$want_control" ] || fail "$name's control archive holds '$control', not '$want_control'"
  dpkg-deb -x "$deb" "$docs" || { fail "dpkg-deb -x ${deb##*/} failed"; return; }
  local copyright=$docs/usr/share/doc/$name/copyright changelog=$docs/usr/share/doc/$name/changelog.gz
  [ -f "$copyright" ] || { fail "$name has no copyright file"; return; }
  head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "$name's copyright file is not in the machine-readable form"
  grep -q '^License: Expat$' "$copyright" || fail "$name's copyright file names no MIT (Expat) licence"
  grep -q 'libpng' "$copyright" || fail "$name's copyright file does not say how libpng is linked"
  local version top
  version=$(dpkg-deb -f "$deb" Version)
  top=$(gzip -dc "$changelog" 2>/dev/null | head -1)
  [[ $top == "cutfilter ($version) "* ]] || fail "$name's changelog begins '$top', not version $version"
}

# check_lintian DEB...: lintian finds no error and no warning.
check_lintian() {
  if ! command -v lintian >/dev/null; then
    echo "note: lintian is not installed; the packages are not checked by it"
    return
  fi
  local out
  out=$(lintian --fail-on error,warning "$@" 2>&1) ||
    fail "lintian: $(grep -v '^running with root privileges' <<<"$out")"
}

# check_integrations DEB ROOT: the integrations' files are where their
# programs read them, and every installed path they name exists in ROOT,
# the unpacked packages.
check_integrations() {
  local deb=$1 root=$2
  expect_file "$root/usr/share/cutfilter/graphicsmagick/cut-delegate.mgk"
  expect_file "$root/usr/share/cutfilter/graphicsmagick/delegates"
  compgen -G "$root/usr/share/mime/packages/*.xml" >/dev/null ||
    fail "cutfilter-integrations has no shared-mime-info entry in share/mime/packages"
  local file path
  while read -r file; do
    file=$root/${file#./}
    [ -f "$file" ] || continue
    while read -r path; do
      [ -e "$root$path" ] || fail "${file#"$root"} names $path, which the packages do not install"
    done < <(grep -aoE '/usr/[A-Za-z0-9_.+/-]*(cutconv|cutfilter)[A-Za-z0-9_.+/-]*' "$file" | sort -u)
  done < <(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/usr/share/doc/')
}

# check_dpkg_cycle DEB...: dpkg installs the packages into a scratch root
# (their dependencies on each other met there, those on the system's
# libraries forced; maintainer scripts run without chroot, under DPKG_ROOT),
# then removal leaves nothing behind and neither does a purge after a second
# installation.
check_dpkg_cycle() {
  local root=$scratch/dpkg-root names=()
  local one
  for one in "$@"; do names+=("$(dpkg-deb -f "$one" Package)"); done
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
  local dpkg=(dpkg --root="$root" --log=/dev/null --force-script-chrootless)
  [ "$(id -u)" = 0 ] || dpkg+=(--force-not-root)
  # The i386 package installs on a machine that has added the architecture;
  # the amd64 one on a stock amd64 machine, with no foreign architecture.
  if [ "$arch" = i386 ]; then
    "${dpkg[@]}" --add-architecture i386 || { fail "dpkg --add-architecture in the scratch root failed"; return; }
  fi
  [ -z "$("${dpkg[@]}" --print-foreign-architectures)" ] || [ "$arch" = i386 ] ||
    fail "the scratch root has a foreign architecture"
  local action out
  for action in --remove --purge; do
    out=$("${dpkg[@]}" --force-depends --install "$@" 2>&1) || { fail "dpkg --install: $out"; return; }
    grep -qE 'depends on cutfilter' <<<"$out" && fail "dpkg finds a dependency on cutfilter unmet: $out"
    for one in "${names[@]}"; do
      dpkg-query --root="$root" -W -f='${db:Status-Abbrev}' "$one" 2>/dev/null | grep -q '^ii' ||
        fail "dpkg did not install $one"
    done
    [ -x "$root/usr/bin/cutconv" ] || fail "dpkg --install: no usr/bin/cutconv"
    out=$("${dpkg[@]}" "$action" "${names[@]}" 2>&1) || { fail "dpkg $action: $out"; return; }
    local left
    left=$(cd "$root" && find . ! -name . ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg*')
    [ -z "$left" ] || fail "dpkg $action left behind: $left"
    for one in "${names[@]}"; do
      out=$(dpkg-query --root="$root" -W -f='${db:Status-Abbrev}' "$one" 2>/dev/null)
      [ -z "$out" ] || [[ $out == "un"* ]] || fail "after dpkg $action, $one is '$out'"
    done
  done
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
    for tool in dpkg-deb dpkg-shlibdeps dpkg file; do
      command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
    done
    (cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1 ||
      { cat "$scratch/cpack.log"; fail "cpack failed"; exit 1; }
    debs=("$scratch"/package/cutfilter_*_"$arch".deb)
    [ -f "${debs[0]}" ] || { ls "$scratch/package"; fail "no cutfilter_*_$arch.deb"; exit 1; }
    deb=${debs[0]}
    check_package_fields "$deb" cutfilter "$arch"
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = foreign ] ||
      fail "cutfilter is not Multi-Arch: foreign, so other architectures' packages cannot depend on it"
    [ "$(dpkg-deb -f "$deb" Recommends)" = bash-completion ] || fail "cutfilter does not recommend bash-completion"
    depends=$(dpkg-deb -f "$deb" Depends)
    for needed in libc6 libpng16-16 libstdc++6 libgcc-s1; do
      [[ ", $depends" == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
        fail "Depends lacks $needed: $depends"
    done
    # A qualified name (package:arch; an epoch is digit:digit) would want a foreign architecture.
    [[ $depends =~ [a-z0-9]:[a-z] ]] && fail "Depends names another architecture's package: $depends"
    debs=("$deb")
    # The integrations package exists when the build installs anything for it.
    integrations=("$scratch"/package/cutfilter-integrations_*_all.deb)
    if grep -rqs --include=cmake_install.cmake 'CMAKE_INSTALL_COMPONENT STREQUAL "integrations"' "$build"; then
      if [ -f "${integrations[0]}" ]; then
        check_package_fields "${integrations[0]}" cutfilter-integrations all "control md5sums postinst prerm triggers"
        version=$(dpkg-deb -f "$deb" Version)
        [ "$(dpkg-deb -f "${integrations[0]}" Depends)" = "cutfilter (= $version)" ] ||
          fail "cutfilter-integrations does not depend on cutfilter (= $version)"
        debs+=("${integrations[0]}")
      else
        ls "$scratch/package"
        fail "the build installs integrations, but there is no cutfilter-integrations_*_all.deb"
      fi
    else
      [ -f "${integrations[0]}" ] && fail "a cutfilter-integrations package without integrations"
      echo "note: the build installs no integrations; cutfilter-integrations is not checked"
    fi
    check_lintian "${debs[@]}"
    for one in "${debs[@]}"; do
      dpkg-deb -x "$one" "$scratch/root" || fail "dpkg-deb -x ${one##*/} failed"
    done
    check_tree package "$scratch/root/usr"
    check_extras "$scratch/root/usr"
    [ ${#debs[@]} -gt 1 ] && check_integrations "${debs[1]}" "$scratch/root"
    check_dpkg_cycle "${debs[@]}"
    check_moves "$scratch/root/usr"
    ;;
  *)
    echo "usage: install_test.sh tree|deb BUILD_DIR SOURCE_DIR"
    exit 2
    ;;
esac

[ "$failures" = 0 ] && echo "install test ($form): passed"
[ "$failures" = 0 ]
