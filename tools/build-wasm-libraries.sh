#!/usr/bin/env bash
# Builds GMP and MPFR for WebAssembly (static, plain C, no assembly) from Debian's source
# packages, once: into a cache outside the clone, so that later builds of the web page take
# seconds. Prints the prefix they are installed under. Needs emscripten (tools/install-deps.sh).
#   ORLENDA_WASM_CACHE  where the cache lives (default ~/.cache/orlenda-wasm)
set -euo pipefail

cache="${ORLENDA_WASM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orlenda-wasm}"
prefix="$cache/prefix"
# The versions Debian has: a new one builds afresh.
gmp_version="$(apt-cache show --no-all-versions libgmp-dev 2>/dev/null | sed -n 's/^Version: //p' | head -n 1)"
mpfr_version="$(apt-cache show --no-all-versions libmpfr-dev 2>/dev/null | sed -n 's/^Version: //p' | head -n 1)"
stamp="$prefix/built-gmp-${gmp_version}-mpfr-${mpfr_version}"
if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
jobs="$(nproc)"
work="$(mktemp -d "${TMPDIR:-/tmp}/orlenda-wasm-libraries.XXXXXX")"
sources_list=/etc/apt/sources.list.d/orlenda-wasm-sources.sources
cleanup() {
  rm -rf "$work"
  if [ -f "$sources_list" ]; then $sudo rm -f "$sources_list"; fi
}
trap cleanup EXIT

# The source packages come from the machine's own Debian archive: a deb-src entry for as long as
# the download takes.
{
  sed -n 's/^\(URIs\|Suites\|Components\|Signed-By\):/&/p' /etc/apt/sources.list.d/debian.sources \
    2>/dev/null | head -n 4 | sed '1i Types: deb-src'
} > "$work/deb-src.sources"
if ! grep -q '^URIs:' "$work/deb-src.sources"; then
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    > "$work/deb-src.sources"
fi
$sudo cp "$work/deb-src.sources" "$sources_list"
$sudo apt-get update -qq
(cd "$work" && apt-get source -qq gmp mpfr4 >/dev/null 2>&1)
$sudo rm -f "$sources_list"

gmp_dir="$(find "$work" -maxdepth 1 -type d -name 'gmp-*' | head -n 1)"
mpfr_dir="$(find "$work" -maxdepth 1 -type d -name 'mpfr4-*' | head -n 1)"
[ -n "$gmp_dir" ] && [ -n "$mpfr_dir" ] || { echo "build-wasm-libraries: the sources of gmp and mpfr4 did not arrive" >&2; exit 1; }

rm -rf "$prefix"
mkdir -p "$prefix"

# Debian's GMP source leaves out the manual: a stub in its place lets configure finish.
if [ ! -f "$gmp_dir/doc/Makefile.in" ]; then
  mkdir -p "$gmp_dir/doc"
  printf 'all:\ninstall:\nclean:\ndistclean:\n' > "$gmp_dir/doc/Makefile.in"
fi
sed -i 's/^\(SUBDIRS = .*\) doc\b/\1/' "$gmp_dir/Makefile.in"

(
  cd "$gmp_dir"
  emconfigure ./configure --host=none --build="$(./config.guess)" --disable-assembly \
    --disable-shared --enable-static --disable-cxx --prefix="$prefix" \
    CFLAGS="-O2" >"$work/gmp-configure.log" 2>&1 || { tail -n 30 "$work/gmp-configure.log" >&2; exit 1; }
  emmake make -j"$jobs" >"$work/gmp-make.log" 2>&1 || { tail -n 30 "$work/gmp-make.log" >&2; exit 1; }
  emmake make install >/dev/null
)
(
  cd "$mpfr_dir"
  emconfigure ./configure --host=none --build="$(./config.guess 2>/dev/null || "$gmp_dir/config.guess")" \
    --disable-shared --enable-static --disable-thread-safe --with-gmp="$prefix" \
    --prefix="$prefix" CFLAGS="-O2" >"$work/mpfr-configure.log" 2>&1 || { tail -n 30 "$work/mpfr-configure.log" >&2; exit 1; }
  emmake make -j"$jobs" -C src >"$work/mpfr-make.log" 2>&1 || { tail -n 30 "$work/mpfr-make.log" >&2; exit 1; }
  emmake make -C src install >/dev/null
  emmake make install-pkgconfigDATA >/dev/null
)
touch "$stamp"
echo "$prefix"
