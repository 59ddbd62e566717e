#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, only when missing.
# --windows: also the cross compiler, Wine and GoogleTest's sources for the Windows build of the
# model core (scripts/test-windows-core.sh).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev
          libgtest-dev libgmock-dev fonts-wqy-microhei xvfb xauth qt6-translations-l10n
          # lupdate and lrelease for the English catalogue, and their CMake functions
          qt6-l10n-tools qt6-tools-dev
          iproute2 util-linux
          # the package: dpkg-shlibdeps, the icon's SVG plugins, the desktop entry and man checks
          dpkg-dev libqt6svg6 desktop-file-utils groff-base lintian
          # the fuzzers (libFuzzer comes with clang's runtime libraries)
          clang libclang-rt-14-dev
          # compiler cache; libpcap writes the UDP traces
          ccache libpcap-dev
          # scripts/check-format.sh and scripts/tidy.sh
          clang-format clang-tidy
          # the test of tolvane-cli's completion
          bash-completion
          # the Ansible collection's tests: ansible-playbook over SSH into simulated sites
          ansible-core openssh-server openssh-client netcat-openbsd)
case "${1:-}" in
  "") ;;
  --windows) packages+=(g++-mingw-w64-x86-64-posix wine64 googletest) ;;
  *)
    echo "usage: $0 [--windows]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
