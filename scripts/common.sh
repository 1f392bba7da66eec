# Shared by scripts/run and scripts/test: installs missing Debian packages and builds.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

install_missing() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
}

build() {  # build DIR TYPE [cmake args...]
  local dir="$1" type="$2"
  shift 2
  cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}

# Making the Debian package: dpkg-shlibdeps finds its dependencies, with `file`.
package_packages=(dpkg-dev file)

# The fuzz targets need clang and its libFuzzer runtime.
fuzz_packages=(clang libclang-rt-dev)

build_fuzz() {  # build_fuzz DIR: the libFuzzer targets, everything instrumented, with clang
  local dir="$1"
  cmake -S "$repo" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTELVARO_FUZZ=ON -DTELVARO_TESTS=OFF >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target fuzz_targets
}
