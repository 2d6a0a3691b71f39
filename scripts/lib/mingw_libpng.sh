# libpng for the Windows build of cutconv. Debian packages libpng for Linux
# only, so the test script builds Debian's own libpng source (the upstream
# release plus Debian's security patches) with the mingw-w64 compiler
# against Debian's mingw zlib.
#
# The source comes through apt itself: `apt-get source` with a private apt
# configuration whose deb-src entries are derived, at run time, from the
# machine's own apt sources. apt checks the archive signatures; the pinned
# SHA-256 sums below are a second check, made before anything is unpacked.
# dpkg-source then unpacks the tree and applies Debian's patch series once.
CUT_LIBPNG_SOURCE=libpng1.6
CUT_LIBPNG_SUITE=bookworm
CUT_LIBPNG_VERSION=1.6.39
CUT_LIBPNG_DEBIAN=1.6.39-2+deb12u5
CUT_LIBPNG_ORIG_SHA256=a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
CUT_LIBPNG_DEBIAN_SHA256=ab14906eda9fddf14cbb1e589b9ba7439c22e233dc3c5e3cf9356c9625565a82

# cut_deb_src_entries DIR: writes into DIR a deb-src twin of every enabled
# deb (or deb-src) entry of the machine's apt sources: one-line entries to
# DIR/cut-src.list, deb822 stanzas to DIR/cut-src.sources. Returns 1 when
# the machine has no such entry.
cut_deb_src_entries() {
  local dir=$1 list parts
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  list=${list:-/etc/apt/sources.list} parts=${parts:-/etc/apt/sources.list.d/}
  local one_line=() deb822=() f
  [ -f "$list" ] && one_line+=("$list")
  for f in "$parts"*.list; do [ -f "$f" ] && one_line+=("$f"); done
  for f in "$parts"*.sources; do [ -f "$f" ] && deb822+=("$f"); done
  # deb [options] URI SUITE COMPONENT... -> deb-src with the same fields.
  if [ ${#one_line[@]} -gt 0 ]; then
    sed -nE 's/^[[:space:]]*deb(-src)?[[:space:]]+/deb-src /p' "${one_line[@]}" | sort -u
  fi >"$dir/cut-src.list"
  # Stanzas are kept whole (a Signed-By may hold a key over several lines);
  # only Types changes, and stanzas marked Enabled: no are dropped.
  if [ ${#deb822[@]} -gt 0 ]; then
    awk '
      function flush() {
        if (n && wanted && enabled) { print "Types: deb-src"; for (i = 1; i <= n; i++) print body[i]; print "" }
        n = 0; wanted = 0; enabled = 1
      }
      BEGIN { n = 0; wanted = 0; enabled = 1 }
      FNR == 1 { flush() }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb" || $i == "deb-src") wanted = 1; next }
      tolower($1) == "enabled:" { if (tolower($2) == "no") enabled = 0 }
      { body[++n] = $0 }
      END { flush() }' "${deb822[@]}"
  fi >"$dir/cut-src.sources"
  [ -s "$dir/cut-src.list" ] || [ -s "$dir/cut-src.sources" ]
}

# ensure_mingw_libpng ROOT [i686|x86_64]: installs libpng for that Windows
# target (i686 when not named) into ROOT/build/deps/libpng-mingw, or
# libpng-mingw64 for x86_64 (once). Both builds share one fetched source.
ensure_mingw_libpng() {
  local root=$1 target=${2:-i686}
  local prefix=$root/build/deps/libpng-mingw work=$root/build/deps/libpng-work
  local toolchain=windows-i686 triplet=i686-w64-mingw32 build=$work/build
  if [ "$target" = x86_64 ]; then
    prefix=$root/build/deps/libpng-mingw64 toolchain=windows-x86_64 triplet=x86_64-w64-mingw32
    build=$work/build-x86_64
  fi
  [ -f "$prefix/lib/libpng16.a" ] && return 0
  local src=$work/src/libpng-$CUT_LIBPNG_VERSION
  [ -f "$work/source-ready" ] || cut_fetch_libpng_source "$work" || return 1
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
    -DZLIB_LIBRARY=/usr/$triplet/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triplet/include \
    >"$work/configure-$target.log" 2>&1 &&
    cmake --build "$build" >"$work/build-$target.log" 2>&1 &&
    cmake --install "$build" >"$work/install-$target.log" 2>&1 ||
    { echo "libpng for mingw ($target) did not build (see $work)"; return 1; }
}

# cut_fetch_libpng_source WORK: fetches, checks and unpacks the pinned source
# into WORK/src, and marks WORK/source-ready when it is complete.
cut_fetch_libpng_source() {
  local work=$1
  local tool
  for tool in apt-get dpkg-source; do
    command -v "$tool" >/dev/null || { echo "libpng: $tool is missing (package dpkg-dev)"; return 1; }
  done
  rm -rf "$work" && mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" \
    "$work/apt/cache/archives/partial" "$work/src" || return 1
  cut_deb_src_entries "$work/apt/sources.list.d" ||
    { echo "libpng: the machine's apt sources have no deb entry to derive a deb-src entry from"; return 1; }
  : >"$work/apt/sources.list"
  local apt=(apt-get -q -o Dir::Etc::SourceList="$work/apt/sources.list"
             -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
             -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache")
  local lock=()
  command -v flock >/dev/null && lock=(flock /tmp/apt.lock)
  "${lock[@]}" "${apt[@]}" update >"$work/apt-update.log" 2>&1 ||
    { echo "libpng: apt-get update for the source entries failed (see $work/apt-update.log)"; return 1; }
  local want=$CUT_LIBPNG_SOURCE/$CUT_LIBPNG_SUITE dsc
  dsc=$("${lock[@]}" "${apt[@]}" source --print-uris "$want" 2>"$work/apt-source.log" |
        awk -v p="${CUT_LIBPNG_SOURCE}_" 'index($2, p) == 1 && $2 ~ /\.dsc$/ { print $2; exit }')
  [ -n "$dsc" ] || { echo "libpng: apt finds no source package $want (see $work/apt-source.log)"; return 1; }
  local found=${dsc#"${CUT_LIBPNG_SOURCE}_"}
  found=${found%.dsc}
  if [ "$found" != "$CUT_LIBPNG_DEBIAN" ]; then
    echo "libpng: $CUT_LIBPNG_SUITE now has $CUT_LIBPNG_SOURCE $found, but the project pins $CUT_LIBPNG_DEBIAN."
    echo "  Review the new release, then update the version and both SHA-256 sums in scripts/lib/mingw_libpng.sh."
    return 1
  fi
  (cd "$work/src" && "${lock[@]}" "${apt[@]}" source --download-only "$want") >>"$work/apt-source.log" 2>&1 ||
    { echo "libpng: apt-get source $want failed (see $work/apt-source.log)"; return 1; }
  local orig=${CUT_LIBPNG_SOURCE}_${CUT_LIBPNG_VERSION}.orig.tar.gz
  local deb=${CUT_LIBPNG_SOURCE}_${CUT_LIBPNG_DEBIAN}.debian.tar.xz
  (cd "$work/src" && printf '%s  %s\n%s  %s\n' "$CUT_LIBPNG_ORIG_SHA256" "$orig" \
      "$CUT_LIBPNG_DEBIAN_SHA256" "$deb" | sha256sum -c --quiet) ||
    { echo "libpng: the sources apt fetched do not match their pinned SHA-256 sums"; return 1; }
  local src=$work/src/libpng-$CUT_LIBPNG_VERSION
  (cd "$work/src" && dpkg-source -x "$dsc" "$src") >"$work/unpack.log" 2>&1 ||
    { echo "libpng: dpkg-source could not unpack $dsc (see $work/unpack.log)"; return 1; }
  # dpkg-source applies the series and records each patch it applied: the
  # record must be the series itself, each patch once.
  if ! diff <(grep -vE '^[[:space:]]*(#|$)' "$src/debian/patches/series" | awk '{print $1}') \
            "$src/.pc/applied-patches" >/dev/null 2>&1; then
    echo "libpng: Debian's patch series was not applied exactly once (see $work/unpack.log)"
    return 1
  fi
  : >"$work/source-ready"
}
