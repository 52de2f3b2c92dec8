#!/usr/bin/env bash
# Builds OpenSSL's libraries (static, no programs, no tests) for Windows with MinGW-w64 from Debian's
# source package, once per bitness, into a cache that later builds reuse. Prints the cache folder
# (include/ and lib/ inside) on standard output; everything else goes to standard error.
#
# usage: build-mingw-openssl.sh i686|x86_64
# RFC_OPENSSL_CACHE overrides the cache's parent folder (default /var/cache/rfc3164-host).
set -euo pipefail

# A version whose source package downloads whole from the main suite; changing it rebuilds the cache.
version=3.0.20-1~deb12u2
upstream=${version%%-*}

arch=${1:?usage: build-mingw-openssl.sh i686|x86_64}
case "$arch" in
  i686) target=mingw ;;
  x86_64) target=mingw64 ;;
  *) echo "build-mingw-openssl.sh: unknown architecture '$arch' (i686 or x86_64)" >&2; exit 2 ;;
esac

cache_root=${RFC_OPENSSL_CACHE:-/var/cache/rfc3164-host}
prefix="$cache_root/openssl-${version//\~/_}-$arch"
if [ -f "$prefix/lib/libssl.a" ] && [ -f "$prefix/lib/libcrypto.a" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
# Two builds at once (CMake and .ci/setup, or both bitnesses) would share the folder; one waits.
exec 9>"$cache_root/.openssl-$arch.lock"
flock 9
if [ -f "$prefix/lib/libssl.a" ] && [ -f "$prefix/lib/libcrypto.a" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "$cache_root/.openssl-build-$arch.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
chown _apt "$work" 2>/dev/null || true # apt's download user writes there
started=$(date +%s)
(
  cd "$work"
  # The source entries come from .ci/setup; dpkg-source checks the files against the .dsc. Debian's
  # patches are left out: they fit its own targets (one makes the 32-bit x86 assembly position-
  # independent for ELF, which the Windows object format cannot represent).
  apt-get source --download-only -qq "openssl=$version" >&2
  dpkg-source --no-check --skip-patches -x "openssl_$version.dsc" src >&2
  cd src
  ./Configure "$target" --cross-compile-prefix="$arch-w64-mingw32-" no-shared no-tests \
    --prefix="$prefix.tmp" --libdir=lib >&2
  make -j"${RFC_OPENSSL_JOBS:-2}" build_libs >&2
  make install_dev >&2
)
rm -rf "$prefix"
mv "$prefix.tmp" "$prefix"
echo "build-mingw-openssl.sh: OpenSSL $upstream for $arch built in $(($(date +%s) - started)) s into $prefix" >&2
echo "$prefix"
