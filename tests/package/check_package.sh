#!/usr/bin/env bash
# Checks a built package without installing it: unpacks it into a temporary folder, checks
# what it holds and what it depends on, runs the unpacked programs and validates the desktop
# entry. Usage: check_package.sh PACKAGE.deb
set -euo pipefail
deb=${1:?usage: check_package.sh PACKAGE.deb}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }

dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root

# Exactly these programs, and the upgrade library only inside tolvane-config.
programs=$(cd "$root/usr/bin" && ls | sort | tr '\n' ' ')
[ "$programs" = "tolvane-cli tolvane-config tolvane-sim " ] && pass "programs: $programs" ||
  fail "programs in /usr/bin: $programs"
strays=$(find "$root" -name '*.so*' -o -name '*.a' | sed "s|$root||")
[ -z "$strays" ] && pass "no libraries beside the programs" || fail "libraries installed: $strays"
for f in usr/share/applications/tolvane-config.desktop \
         usr/share/icons/hicolor/scalable/apps/tolvane-config.svg \
         usr/share/tolvane-config/help/index.html \
         usr/share/man/man1/tolvane-config.1.gz \
         usr/share/man/man1/tolvane-cli.1.gz usr/share/man/man1/tolvane-sim.1.gz \
         usr/share/bash-completion/completions/tolvane-cli \
         usr/share/doc/tolvane-config/copyright usr/share/doc/tolvane-config/changelog.gz; do
  [ -s "$root/$f" ] && pass "/$f" || fail "missing /$f"
done

# Depends: the shared libraries found by dpkg-shlibdeps and what it cannot see.
depends=$(dpkg-deb -f "$deb" Depends)
names=" $(echo "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | tr '\n' ' ')"
for needed in libqt6serialport6 qt6-translations-l10n libqt6svg6 libqt6widgets6 libqt6network6 \
              libc6 libstdc++6; do
  [[ "$names" == *" $needed "* ]] && pass "Depends names $needed" ||
    fail "Depends lacks $needed: $depends"
done

# The unpacked programs run.
for p in tolvane-cli tolvane-sim; do
  out=$("$root/usr/bin/$p" --help 2>&1) && [[ "$out" == *Usage* || "$out" == *用法* ]] &&
    pass "$p --help" || fail "$p --help: $out"
done
for p in tolvane-config tolvane-cli; do
  if man_out=$(zcat "$root/usr/share/man/man1/$p.1.gz" | head -c 200) &&
     [[ "$man_out" == *.TH* ]]; then pass "$p(1) is a manual page"; else
    fail "$p(1) is no manual page"; fi
done
out=$("$root/usr/bin/tolvane-config" --help 2>&1) && [[ "$out" == *用法* ]] &&
  pass "tolvane-config --help" || fail "tolvane-config --help: $out"

# tolvane-config on the offscreen platform: its upgrade library loads from inside the program,
# and it finds the help document installed beside it.
out=$(QT_QPA_PLATFORM=offscreen timeout 60 "$root/usr/bin/tolvane-config" --self-test 2>&1) ||
  fail "tolvane-config --self-test: $out"
[[ "$out" == *"upgrade library: loaded"* ]] && pass "upgrade library loaded" ||
  fail "upgrade library: $out"
[[ "$out" == *"help: $root/usr/share/tolvane-config/help/index.html"* ]] &&
  pass "help document found" || fail "help document: $out"

desktop-file-validate "$root/usr/share/applications/tolvane-config.desktop" &&
  pass "desktop entry valid" || fail "desktop entry invalid"
# One main menu category, so that the program appears in one place of the menu.
categories=$(sed -n 's/^Categories=//p' "$root/usr/share/applications/tolvane-config.desktop")
[ "$categories" = "Network;" ] && pass "menu category: $categories" ||
  fail "menu categories: $categories"

# The Ansible collection where Debian's Ansible finds it, every module documented.
collection=$root/usr/share/ansible/collections/ansible_collections/tolvane/gateway
for f in galaxy.yml README.md meta/runtime.yml plugins/module_utils/tolvane_cli.py; do
  [ -s "$collection/$f" ] && pass "collection: $f" || fail "collection lacks $f"
done
if command -v ansible-doc >/dev/null; then
  for m in modules_info settings command_table plan backup; do
    ANSIBLE_COLLECTIONS_PATH=$root/usr/share/ansible/collections ANSIBLE_LOCAL_TEMP=$scratch/at \
      ansible-doc "tolvane.gateway.$m" >/dev/null 2>&1 && pass "ansible-doc tolvane.gateway.$m" ||
      fail "ansible-doc tolvane.gateway.$m"
  done
fi

# Debian's own checks: no error and no warning.
if lint=$(lintian --fail-on error,warning "$deb" 2>&1); then pass "lintian"; else
  fail "lintian: $lint"; fi

if ((failures)); then
  echo "$failures check(s) failed for $deb"
  exit 1
fi
echo "package OK: $deb"
