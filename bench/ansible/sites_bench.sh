#!/usr/bin/env bash
# Three simulated sites of 50 modules each (settings and a 101-row table per module), applied
# through ansible-playbook and the plan module over SSH, against fleet run directly on one site;
# then the same plan again (every module unchanged). Prints each time and Ansible's cost per
# site over fleet's. Needs root (network namespaces) and a build in build/.
# Usage: bench/ansible/sites_bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
collections=$root/ansible
cli=$(realpath "$build/src/cli/tolvane-cli")
sim=$(realpath "$build/tools/module_sim/tolvane-sim")
work=$(mktemp -d /tmp/tolvane-ansible-bench.XXXXXX)
. "$root/tests/ansible/sites.sh"
trap 'stop_sites; rm -rf "$work"' EXIT
modules=${BENCH_MODULES:-50}
sites=(1 2 3 4)

make_ssh_setup
# The table: 101 rows, as a command-table file.
{
  echo 'order,name,slave,register,type'
  for i in $(seq 0 100); do echo "$i,r$i,$((i % 5 + 1)),$((100 + i)),只读"; done
} >"$work/table.csv"
"$cli" table-import "$work/table.csv" "$work/table.par" >/dev/null
for n in "${sites[@]}"; do
  start_site "$n" "$modules"
  {
    echo 'mac,set,table1'
    for ((m = 1; m <= modules; m++)); do
      printf '00-00-00-0%d-00-%02X,edtDesc_Port1=%d,%s\n' "$n" "$m" $((700 + m)) "$work/table.par"
    done
  } >"$work/site$n/plan.csv"
done
write_inventory 1 2 3
cat >"$work/plan.yml" <<'YAML'
- hosts: sites
  gather_facts: false
  tasks:
    - tolvane.gateway.plan:
        cli: "{{ tolvane_cli }}"
        search_from: [127.0.0.1]
        fast: true
        plan: "{{ work }}/site{{ site_number }}/plan.csv"
YAML

seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

t0=$(seconds)
in_site 4 "$cli" --from 127.0.0.1 fleet "$work/site4/plan.csv" --fast >/dev/null
t1=$(seconds)
in_site 4 "$cli" --from 127.0.0.1 fleet "$work/site4/plan.csv" --fast >/dev/null
t2=$(seconds)
run_playbook "$work/plan.yml" >"$work/apply.txt" 2>&1 || { cat "$work/apply.txt"; exit 1; }
t3=$(seconds)
run_playbook "$work/plan.yml" >"$work/again.txt" 2>&1 || { cat "$work/again.txt"; exit 1; }
t4=$(seconds)
grep -q 'changed=0' "$work/again.txt" || { cat "$work/again.txt"; exit 1; }

fleet_apply=$(elapsed "$t0" "$t1")
fleet_again=$(elapsed "$t1" "$t2")
ansible_apply=$(elapsed "$t2" "$t3")
ansible_again=$(elapsed "$t3" "$t4")
printf '%-52s %8s s\n' "fleet --fast, one site of $modules modules, apply" "$fleet_apply"
printf '%-52s %8s s\n' "fleet --fast, the same site again (unchanged)" "$fleet_again"
printf '%-52s %8s s\n' "ansible-playbook, 3 sites of $modules in parallel, apply" "$ansible_apply"
printf '%-52s %8s s\n' "ansible-playbook, 3 sites again (changed=0)" "$ansible_again"
printf '%-52s %8s s\n' "Ansible's cost per run over one fleet (apply)" "$(elapsed "$fleet_apply" "$ansible_apply")"
printf '%-52s %8s s\n' "Ansible's cost per run over one fleet (again)" "$(elapsed "$fleet_again" "$ansible_again")"
