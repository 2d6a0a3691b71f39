# Debian packages the project needs, installed when missing (as root), or
# the one apt-get line to run.
CUT_PACKAGES=(cmake ninja-build g++-multilib g++-mingw-w64-i686 wine wine32:i386
              libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386 libpng-dev:i386 libdeflate-dev:i386
              libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libdeflate-dev libisal-dev
              wine64 g++-mingw-w64-x86-64-posix
              libz-mingw-w64-dev clang libclang-rt-14-dev dpkg-dev file
              imagemagick graphicsmagick lintian bash-completion libglib2.0-bin shared-mime-info
              gimp libgimp2.0-dev xvfb xdotool parallel libmagickcore-6.q16-dev xdg-utils
              python3-cffi python3-numpy python3-pil python3-pytest python3-venv python3-wheel
              python3-setuptools python3-distributed qtbase5-dev)

ensure_packages() {
  local missing=() p
  for p in "${CUT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "Missing packages. Run as root:"
    echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}"
    return 1
  fi
  echo "== installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
}
