#!/bin/bash
# Installs the Debian 12 packages that the builds and tests need, and only those missing.
# On a machine that has them all it installs nothing and does not touch the package lists.
set -euo pipefail

packages=(
    cmake ninja-build g++
    googletest libgtest-dev libbenchmark-dev
    g++-mingw-w64-x86-64 g++-mingw-w64-i686
    binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
    wine wine64 wine32:i386
    clang
    libclang-rt-14-dev  # libFuzzer and the sanitizers' run times for clang (the fuzz build)
    libcli11-dev
    nlohmann-json3-dev  # the JSON that info and the run reports write
    libxxhash-dev  # the checksum of an input that the tool reads again as it writes
    zip unzip  # the release zip (scripts/package.sh) and its test
    # The picture tests: rendered by rsvg-convert, read back with libpng, checked by xmllint.
    librsvg2-bin libpng-dev libxml2-utils
    # The 3-D page: its packages (three.js, esbuild, playwright-core) installed by npm ci from the
    # lock file (npm: below) and bundled by node; its arrays deflated by zlib and base64 by
    # OpenSSL (libssl-dev, below); its tests in headless Chromium.
    nodejs zlib1g-dev chromium
    # The macOS module without an Apple SDK: ld64.lld, llvm-lipo, libc++'s headers, the Mach-O
    # header of LLVM for the test loader, OpenSSL's SHA-256 for its signature check; the arm64
    # slice's test host: the aarch64 cross compiler and qemu-aarch64.
    lld llvm llvm-14-dev libc++-14-dev libssl-dev
    g++-aarch64-linux-gnu qemu-user
)

installed() {
    [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) == "ii "* ]]
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
# npm is a package of its own beside Debian's nodejs; a nodejs that brings its own npm (and
# conflicts with Debian's) needs none.
if ! command -v npm >/dev/null; then
    missing+=(npm)
fi
if ((${#missing[@]} == 0)); then
    exit 0
fi

if ((EUID != 0)); then
    echo "missing packages: ${missing[*]}" >&2
    echo "install them as root: apt-get install ${missing[*]}" >&2
    if [[ " ${missing[*]} " == *" wine32:i386 "* ]]; then
        echo "(wine32:i386 needs 'dpkg --add-architecture i386' and 'apt-get update' first)" >&2
    fi
    exit 1
fi

echo "installing missing packages: ${missing[*]}"
# 32-bit Wine comes from the i386 architecture.
if [[ " ${missing[*]} " == *" wine32:i386 "* ]] &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y "${missing[@]}"
