#!/usr/bin/env bash
# What `cmake --install` puts under a prefix, the Debian package CPack makes, and that
# package installed and removed on a scratch root with a dpkg database of its own. As root
# on CI (CI set) it is also installed and removed on the machine itself, where `telvaro`
# and `man telvaro` must then work from their usual places.
#   package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
expected_files="bin/telvaro
share/bash-completion/completions/telvaro
share/doc/telvaro/copyright
share/man/man1/telvaro.1.gz"

files_under() {  # files_under DIR: its files and links, relative, sorted
  (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
}

# works_from PREFIX: the installed program and manual page answer from there.
works_from() {
  local prefix="$1" page
  [ "$("$prefix/bin/telvaro" --version)" = "telvaro $version" ] ||
    fail "$prefix/bin/telvaro --version: $("$prefix/bin/telvaro" --version)"
  page="$(MANPATH="$prefix/share/man" man -w telvaro)" || fail "man -w finds no telvaro under $prefix"
  [ "$page" = "$prefix/share/man/man1/telvaro.1.gz" ] || fail "man -w telvaro gave $page"
  MANPATH="$prefix/share/man" MANWIDTH=80 man telvaro 2>/dev/null | grep -q "telvaro $version" ||
    fail "man telvaro under $prefix does not show the version"
}

# cmake --install: the four files and nothing else (no tools, no demo host).
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ "$(files_under "$scratch/prefix")" = "$expected_files" ] ||
  fail "cmake --install put: $(files_under "$scratch/prefix")"
works_from "$scratch/prefix"
cmp -s "$scratch/prefix/share/doc/telvaro/copyright" "$(dirname "$0")/../../LICENSE" ||
  fail "the installed copyright is not LICENSE"

# The package: named and versioned by the project, its libraries found by dpkg-shlibdeps,
# the same four files under /usr.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null
deb="$scratch/package/telvaro_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$scratch/package")"
[ "$(dpkg-deb -f "$deb" Package)" = telvaro ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
[[ $depends == *libc6* ]] || fail "Depends without libc6: '$depends'"
# Every dependency is met here, so the package installs on the machine that built it.
IFS=',' read -ra deps <<<"$depends"
for dep in "${deps[@]}"; do
  read -r name op want <<<"$(sed -E 's/^ *([^ (]+) *(\(([<>=]+) *([^)]+)\))?.*/\1 \3 \4/' <<<"$dep")"
  have="$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null)" || fail "dependency $name is not installed"
  [ -z "$op" ] || dpkg --compare-versions "$have" "$op" "$want" || fail "$name $have is not $op $want"
done
dpkg-deb -x "$deb" "$scratch/extracted"
[ "$(files_under "$scratch/extracted/usr")" = "$expected_files" ] ||
  fail "the package holds: $(files_under "$scratch/extracted")"
[ -z "$(find "$scratch/extracted" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "the package has files outside /usr"

# dpkg -i and -r on a scratch root: the dependencies are checked above, as this root has
# no libc6 of its own.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --force-not-root "$@" >/dev/null 2>"$scratch/dpkg.err" || fail "dpkg $*: $(cat "$scratch/dpkg.err")"; }
# A slim image's dpkg leaves manual pages out; this root keeps them.
dpkg_root --force-depends --path-include='/usr/share/man/*' -i "$deb"
[ "$(dpkg-query --root="$root" -W -f='${Status}' telvaro)" = "install ok installed" ] || fail "not installed on the scratch root"
works_from "$root/usr"
dpkg_root -r telvaro
[ -z "$(find "$root" -path "$root/var" -prune -o -mindepth 1 -print)" ] ||
  fail "dpkg -r left: $(find "$root" -path "$root/var" -prune -o -mindepth 1 -print)"

# For real, on a machine of CI's that nothing else uses, and never over an installed copy.
if [ "$(id -u)" = 0 ] && [ -n "${CI:-}" ]; then
  if dpkg-query -W -f='${Status}' telvaro 2>/dev/null | grep -q installed; then
    fail "telvaro is installed on this machine already: remove it before the test"
  fi
  dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb"
  trap 'dpkg -r telvaro >/dev/null 2>&1; rm -rf "$scratch"' EXIT
  [ "$(command -v telvaro)" = /usr/bin/telvaro ] || fail "telvaro on PATH is $(command -v telvaro)"
  [ "$(telvaro --version)" = "telvaro $version" ] || fail "telvaro --version: $(telvaro --version)"
  # A slim image tells dpkg to leave manual pages out.
  if grep -qs 'path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    echo "dpkg leaves manual pages out on this machine: man -w not checked"
  else
    [ "$(man -w telvaro)" = /usr/share/man/man1/telvaro.1.gz ] || fail "man -w telvaro: $(man -w telvaro)"
  fi
  dpkg -r telvaro >/dev/null || fail "dpkg -r telvaro"
  trap 'rm -rf "$scratch"' EXIT
  [ ! -e /usr/bin/telvaro ] && [ ! -e /usr/share/man/man1/telvaro.1.gz ] || fail "dpkg -r left files"
  echo "installed and removed on this machine too"
else
  echo "not installed on this machine (only as root with CI set); the scratch root stood in"
fi
echo "ok"
