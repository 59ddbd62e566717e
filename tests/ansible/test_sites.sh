#!/usr/bin/env bash
# Three simulated sites driven by ansible-playbook over real SSH (see sites.sh): the first run
# changes what differs, the second changes nothing and sends nothing that changes a module,
# check mode sends nothing and shows the diff, the backups fetched to the controller equal the
# modules, and a site whose modules are gone fails that host only.
# Usage: test_sites.sh COLLECTIONS_DIR TOLVANE_CLI TOLVANE_SIM
set -euo pipefail
if ! unshare -n true 2>/dev/null; then
  echo "SKIPPED: cannot create a network namespace here (needs root)."
  exit 77
fi
for tool in ansible-playbook sshd nc nsenter; do
  if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
    echo "SKIPPED: $tool is missing (scripts/install-deps.sh installs it)."
    exit 77
  fi
done
collections=$(realpath "$1")
cli=$(realpath "$2")
sim=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tolvane-ansible-test.XXXXXX)
. "$here/sites.sh"
trap 'stop_sites; rm -rf "$work"' EXIT

make_ssh_setup
for n in 1 2 3; do
  start_site "$n" 3
  dir="$work/site$n"
  printf 'order,name,slave,register,type\n0,flow,1,100,只读\n1,total,1,102,只读\n2,valve,2,7,读写\n' \
    >"$dir/meters.csv"
  {
    echo 'mac,set'
    for m in 1 2 3; do echo "00-00-00-0$n-00-0$m,edtDesc_Port1=$((600 + n * 10 + m))"; done
  } >"$dir/plan.csv"
done
write_inventory 1 2 3
playbooks="$here/playbooks"

echo "== first run: every site changes"
run_playbook "$playbooks/apply.yml" >"$work/run1.txt" 2>&1 || { cat "$work/run1.txt"; fail "first run failed"; }
for n in 1 2 3; do
  [ "$(recap_value "$work/run1.txt" "site$n" changed)" = 3 ] ||
    { cat "$work/run1.txt"; fail "site$n: the first run should change 3 tasks"; }
  in_site "$n" "$cli" --from 127.0.0.1 show 127.0.0.2 | grep -qx "edtLocal_Port1=$((4000 + n))" ||
    fail "site$n: the module does not hold the local port"
  in_site "$n" "$cli" --from 127.0.0.1 show 127.0.0.4 | grep -qx "edtDesc_Port1=$((600 + n * 10 + 3))" ||
    fail "site$n: the third module does not hold the plan's target port"
done

echo "== second run: nothing changes, nothing is sent that changes a module"
declare -a before
for n in 1 2 3; do before[n]=$(changing_requests "$n"); done
run_playbook "$playbooks/apply.yml" >"$work/run2.txt" 2>&1 || { cat "$work/run2.txt"; fail "second run failed"; }
for n in 1 2 3; do
  [ "$(recap_value "$work/run2.txt" "site$n" changed)" = 0 ] ||
    { cat "$work/run2.txt"; fail "site$n: the second run changed something"; }
  [ "$(changing_requests "$n")" = "${before[n]}" ] || fail "site$n: the second run sent a write"
done

echo "== check mode: the diff, nothing sent"
run_playbook "$playbooks/apply.yml" --check --diff -e port_base=5000 >"$work/check.txt" 2>&1 ||
  { cat "$work/check.txt"; fail "check mode failed"; }
for n in 1 2 3; do
  grep -q "edtLocal_Port1: $((5000 + n))" "$work/check.txt" ||
    { cat "$work/check.txt"; fail "site$n: check mode shows no diff"; }
  [ "$(recap_value "$work/check.txt" "site$n" changed)" = 1 ] ||
    { cat "$work/check.txt"; fail "site$n: check mode should report one change"; }
  [ "$(changing_requests "$n")" = "${before[n]}" ] || fail "site$n: check mode sent a write"
done

echo "== backups of every site on the controller equal the modules"
run_playbook "$playbooks/backup.yml" >"$work/backup.txt" 2>&1 || { cat "$work/backup.txt"; fail "backup failed"; }
for n in 1 2 3; do
  in_site "$n" "$cli" --from 127.0.0.1 backup "$work/direct$n" --fast >/dev/null 2>&1 ||
    fail "site$n: direct backup failed"
  diff -r "$work/direct$n" "$work/controller/backups/site$n" ||
    fail "site$n: the fetched backup differs from the modules"
done
ls "$work/controller/backups/site1/00-00-00-01-00-02/table1.par" >/dev/null

echo "== a site whose modules are gone fails that host only"
stop_site_modules 3
run_playbook "$playbooks/apply.yml" -e port_base=6000 >"$work/gone.txt" 2>&1 && fail "the run should fail for site3"
for n in 1 2; do
  [ "$(recap_value "$work/gone.txt" "site$n" failed)" = 0 ] ||
    { cat "$work/gone.txt"; fail "site$n should not fail"; }
done
[ "$(recap_value "$work/gone.txt" site3 failed)" = 1 ] || { cat "$work/gone.txt"; fail "site3 should fail"; }

echo "PASS: three sites through ansible-playbook"
