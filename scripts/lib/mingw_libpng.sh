# libpng for the Windows build of cutconv. Debian packages libpng for Linux
# only, so the test script builds Debian's own libpng source (the upstream
# release plus Debian's security patches) with the mingw-w64 compiler
# against Debian's mingw zlib. Both downloads are checked against pinned
# SHA-256 sums before anything is unpacked.
CUT_LIBPNG_VERSION=1.6.39
CUT_LIBPNG_DEBIAN=1.6.39-2+deb12u5
CUT_LIBPNG_POOL=http://deb.debian.org/debian/pool/main/libp/libpng1.6
CUT_LIBPNG_ORIG_SHA256=a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
CUT_LIBPNG_DEBIAN_SHA256=ab14906eda9fddf14cbb1e589b9ba7439c22e233dc3c5e3cf9356c9625565a82

# ensure_mingw_libpng ROOT: installs into ROOT/build/deps/libpng-mingw (once).
ensure_mingw_libpng() {
  local root=$1
  local prefix=$root/build/deps/libpng-mingw work=$root/build/deps/libpng-work
  [ -f "$prefix/lib/libpng16.a" ] && return 0
  rm -rf "$work" && mkdir -p "$work" || return 1
  local orig=libpng1.6_${CUT_LIBPNG_VERSION}.orig.tar.gz deb=libpng1.6_${CUT_LIBPNG_DEBIAN}.debian.tar.xz
  curl -sSf -o "$work/$orig" "$CUT_LIBPNG_POOL/$orig" &&
    curl -sSf -o "$work/$deb" "$CUT_LIBPNG_POOL/$deb" || { echo "cannot download libpng sources"; return 1; }
  (cd "$work" && printf '%s  %s\n%s  %s\n' "$CUT_LIBPNG_ORIG_SHA256" "$orig" \
      "$CUT_LIBPNG_DEBIAN_SHA256" "$deb" | sha256sum -c --quiet) ||
    { echo "libpng sources do not match their pinned checksums"; return 1; }
  tar -xzf "$work/$orig" -C "$work" && tar -xJf "$work/$deb" -C "$work/libpng-$CUT_LIBPNG_VERSION" || return 1
  local src=$work/libpng-$CUT_LIBPNG_VERSION p
  while read -r p; do
    case "$p" in ''|'#'*) continue ;; esac
    patch -d "$src" -p1 -s <"$src/debian/patches/$p" || { echo "libpng patch $p failed"; return 1; }
  done <"$src/debian/patches/series"
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
    -DZLIB_LIBRARY=/usr/i686-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/i686-w64-mingw32/include \
    >"$work/configure.log" 2>&1 &&
    cmake --build "$work/build" >"$work/build.log" 2>&1 &&
    cmake --install "$work/build" >"$work/install.log" 2>&1 ||
    { echo "libpng for mingw did not build (see $work)"; return 1; }
}
