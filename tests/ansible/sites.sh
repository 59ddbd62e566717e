# Simulated sites for the Ansible tests, sourced by the test scripts: each site is a network
# namespace of its own holding an sshd on 127.0.0.1:22 and a tolvane-sim whose modules use the
# same addresses at every site (127.0.0.2 ...), as plants reuse them. The controller reaches a
# site's sshd through a ProxyCommand that enters the namespace, so all traffic stays on loopback
# inside namespaces made here. Needs root (unshare, nsenter, sshd).
#
# Uses: $work (a private temporary folder), $sim (tolvane-sim), $cli (tolvane-cli).

site_pids=()

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The sshd's keys and configuration, shared by every site.
make_ssh_setup() {
  mkdir -p "$work/ssh" /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/client_key"
  cp "$work/ssh/client_key.pub" "$work/ssh/authorized_keys"
  chmod 600 "$work/ssh/authorized_keys"
  cat >"$work/ssh/sshd_config" <<CONF
ListenAddress 127.0.0.1:22
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile none
MaxStartups 64
MaxSessions 64
Subsystem sftp internal-sftp
CONF
}

# start_site N MODULES: a namespace with loopback up, the simulator (MACs 00-00-00-0N-00-01 on)
# and the sshd. The site's process id is site_pids[N]; its simulator logs to $work/siteN/sim.log.
start_site() {
  local n=$1 modules=$2 dir="$work/site$1"
  mkdir -p "$dir"
  unshare -n bash -c '
    ip link set lo up || exit 1
    "$1" --modules "$2" --mac "00-00-00-0$3-00-01" >"$4/sim.out" 2>"$4/sim.log" &
    echo $! >"$4/sim.pid"
    /usr/sbin/sshd -D -e -f "$5/sshd_config" 2>"$4/sshd.log" &
    wait' site "$sim" "$modules" "$n" "$dir" "$work/ssh" &
  site_pids[n]=$!
  # Ready when the simulator's line is out and the sshd listens (bounded).
  local i
  for ((i = 0; i < 100; i++)); do
    if grep -q 'ready' "$dir/sim.out" 2>/dev/null &&
      grep -q 'Server listening' "$dir/sshd.log" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  fail "site $n did not start: $(cat "$dir/sim.log" "$dir/sshd.log" 2>/dev/null)"
}

# in_site N COMMAND...: runs COMMAND inside site N's network namespace.
in_site() {
  local n=$1
  shift
  nsenter --net="/proc/${site_pids[n]}/ns/net" "$@"
}

stop_site_modules() {
  kill "$(cat "$work/site$1/sim.pid")" 2>/dev/null || true
}

stop_sites() {
  local pid
  for pid in "${site_pids[@]}"; do
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}

# Lines of what changes a module (writes, table rows and ends, reboots, resets) that site N's
# simulator has logged so far.
changing_requests() {
  grep -cE 'write accepted|table row|table end|reboot|factory reset' "$work/site$1/sim.log" || true
}

# The inventory: one host per site, reached through its namespace.
write_inventory() {
  local n
  {
    echo '[sites]'
    for n in "$@"; do
      echo "site$n ansible_host=site$n site_number=$n ansible_ssh_common_args='-o ProxyCommand=\"nsenter --net=/proc/${site_pids[n]}/ns/net nc 127.0.0.1 22\"'"
    done
    echo
    echo '[sites:vars]'
    echo "ansible_user=root"
    echo "ansible_ssh_private_key_file=$work/ssh/client_key"
    echo "ansible_python_interpreter=/usr/bin/python3"
    echo "tolvane_cli=$cli"
    echo "work=$work"
  } >"$work/inventory.ini"
}

run_playbook() {
  ANSIBLE_COLLECTIONS_PATH="$collections" ANSIBLE_HOST_KEY_CHECKING=False \
    ANSIBLE_LOCAL_TEMP="$work/ansible-local" ANSIBLE_REMOTE_TEMP="$work/ansible-remote" \
    ANSIBLE_SSH_CONTROL_PATH_DIR="$work/cp" ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 \
    ANSIBLE_STDOUT_CALLBACK=default ANSIBLE_RETRY_FILES_ENABLED=False ANSIBLE_PIPELINING=True \
    timeout 600 ansible-playbook -i "$work/inventory.ini" "$@"
}

# recap_value OUTPUT HOST KEY: the number the PLAY RECAP gives HOST for KEY (ok, changed, failed).
recap_value() {
  sed -n "/PLAY RECAP/,\$p" "$1" | grep -E "^$2 " | grep -oE "$3=[0-9]+" | cut -d= -f2
}
