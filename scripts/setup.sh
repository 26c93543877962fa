#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the program need.
# Safe to run again: only what is missing is installed, and the package lists
# are refreshed once, only when something is missing.
set -euo pipefail

# The client library of the outside MCP scenario, pinned by its lock file,
# in the test data's own folder (the scenarios run without a network);
# installed after the packages, with the machine's own npm.
MCP_CLIENT="$(cd "$(dirname "$0")/.." && pwd)/src/app/testdata/mcp"
install_mcp_client() {
  if command -v npm >/dev/null 2>&1 && [ ! -d "$MCP_CLIENT/node_modules/@modelcontextprotocol/sdk" ]; then
    npm ci --prefix "$MCP_CLIENT" --no-audit --no-fund >/dev/null || echo "setup: the MCP client library was not installed"
  fi
}

# The one list of packages.
PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git python3
  # quicker linkers than the default (the build takes the first it finds)
  mold lld
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-utils
  # the clipboard the program's copy writes, read back by its outside test
  xclip
  # command-line peers the tests compare against
  gzip xz-utils acme zip unzip sox vorbis-tools socat
  # the debugger's WebSocket, driven by the outside suite
  python3-websockets
  # a real browser for the control API's cross-site check, and the PNG
  # checker its screen captures are run through
  chromium pngcheck
  # the tracker's song files, decoded by the outside suite
  python3-bson python3-protobuf
  # PDF checkers the printer tests run over their output
  poppler-utils qpdf
  # the fuzz targets' compiler and libFuzzer
  clang-14 libclang-rt-14-dev
  # 6502 assembler and linker for firmware and test fixtures; the free
  # Spectrum ROM; the Z80 assembler for Spectrum test fixtures; an outside
  # snapshot converter the Spectrum's snapshot tests check their files with
  cc65 opense-basic z80asm fuse-emulator-utils
  # libraries
  libglfw3-dev libgl-dev libgl1-mesa-dri nlohmann-json3-dev libbson-dev libyaml-cpp-dev
  libprotobuf-dev protobuf-compiler liblzma-dev zlib1g-dev libdeflate-dev libzip-dev
  libssl-dev libstb-dev libre2-dev libboost-dev libsdl2-dev
  libutf8proc-dev libglm-dev libcairo2-dev libsndfile1-dev libfreetype-dev
  # key presses from outside for the input benchmark and end-to-end runs
  libxtst-dev xdotool
  # the printers' TrueType faces (copied into the built-in assets)
  fonts-dejavu-core fonts-dejavu-extra
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  install_mcp_client
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_mcp_client
