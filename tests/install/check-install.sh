#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs: the programs on
# the PATH, a valid desktop entry, the icons and valid AppStream metadata.
#   check-install.sh <build directory>
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
id=org.orlenda.Model
for file in \
    bin/orlenda-model \
    bin/orlenda-experiment \
    share/applications/$id.desktop \
    share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg \
    share/icons/hicolor/128x128/apps/$id.png; do
  [ -f "$prefix/$file" ] || fail "missing $file"
done
for program in orlenda-model orlenda-experiment; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
done
[ "$(find "$prefix/bin" -type f | wc -l)" -eq 2 ] || fail "more than the programs in bin/"
"$prefix/bin/orlenda-experiment" --version | grep -qx "orlenda-experiment 1.6.0" || fail "orlenda-experiment --version"
file "$prefix/share/icons/hicolor/128x128/apps/$id.png" | grep -q "128 x 128" || fail "icon is not 128 px"
# The manual page, as man finds it under the prefix, and the HTML documentation.
[ -f "$prefix/share/man/man1/orlenda-experiment.1" ] || fail "missing the manual page"
MANPATH="$prefix/share/man" MANWIDTH=80 man orlenda-experiment 2>/dev/null | grep -q "EXIT STATUS" \
  || fail "man orlenda-experiment does not show the manual"
if [ -f "$build/docs-html/index.html" ]; then
  [ -f "$prefix/share/doc/orlenda-model/html/index.html" ] || fail "missing the HTML documentation"
fi

# The Python module, where the build made it: under a prefix of one's own in Python's usual
# folder, importable from there with PYTHONPATH as the README shows, and a study from it; under
# /usr/local where Debian's python3 looks without being told.
python_version="$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
module_dir="$prefix/lib/python$python_version/site-packages"
if [ -d "$build/python/orlenda" ]; then
  staged="$prefix/staged"
  DESTDIR="$staged" cmake --install "$build" --prefix /usr/local >/dev/null
  local_dir="/usr/local/lib/python$python_version/dist-packages"
  [ -f "$staged$local_dir/orlenda/__init__.py" ] || fail "not installed in $local_dir under /usr/local"
  /usr/bin/python3 -c "import sys; assert '$local_dir' in sys.path" || fail "python3 does not look in $local_dir"
  rm -rf "$staged"
  for file in __init__.py __init__.pyi py.typed; do
    [ -f "$module_dir/orlenda/$file" ] || fail "missing the Python module's $file"
  done
  (cd "$prefix" && PYTHONPATH="$module_dir" /usr/bin/python3 -c \
      "import orlenda; print(orlenda.study(runs=20, steps=50, progress=False).statistics.head())" \
      | grep -q "5 rows x 14 columns") || fail "the installed Python module does not run a study"
fi

hints="$(desktop-file-validate "$prefix/share/applications/$id.desktop")"
[ -z "$hints" ] || fail "desktop entry: $hints"
grep -qx "Name=Orlenda Model" "$prefix/share/applications/$id.desktop" || fail "desktop entry name"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "desktop entry icon"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"

# The Debian package: the same files, and dependencies found by dpkg-shlibdeps.
(cd "$build" && cpack -G DEB -B "$prefix/package" >/dev/null)
deb="$(find "$prefix/package" -maxdepth 1 -name 'orlenda-model_*.deb' | head -n 1)"
[ -n "$deb" ] || fail "no .deb made"
depends="$(dpkg-deb -f "$deb" Depends)"
for dependency in libqt6widgets6 libc6 qt6-qpa-plugins libgmp10 libmpfr6; do
  grep -q "$dependency" <<<"$depends" || fail "the package does not depend on $dependency: $depends"
done
contents="$(dpkg-deb -c "$deb")"
grep -q "usr/share/applications/$id.desktop" <<<"$contents" || fail "no desktop entry in the package"
grep -q "usr/bin/orlenda-experiment" <<<"$contents" || fail "no orlenda-experiment in the package"
grep -q "usr/share/man/man1/orlenda-experiment.1" <<<"$contents" || fail "no manual page in the package"
if [ -d "$build/python/orlenda" ]; then
  grep -q "usr/lib/python3/dist-packages/orlenda/_orlenda" <<<"$contents" || fail "no Python module in the package"
  dpkg-deb -f "$deb" Recommends | grep -q "python3-pandas" || fail "the package does not recommend pandas"
fi
echo PASS
