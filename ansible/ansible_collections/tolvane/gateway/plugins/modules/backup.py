#!/usr/bin/python3
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: backup
short_description: Back up the gateway modules of a site into a folder on the site host
description:
  - Runs C(tolvane-cli backup) on the site host, one folder per module (C(DEST/<MAC>/) with
    C(settings.Par) and the command tables) and C(DEST/plan.csv), which restores them through
    the C(plan) module or C(tolvane-cli fleet).
  - The files hold no times, so a backup of unchanged modules gives the same bytes; the task
    reports C(changed) only when a file of DEST differs afterwards.
  - In check mode the backup is made in a temporary folder, compared with DEST and removed;
    DEST is not touched.
  - To collect every site's backup on the controller, fetch DEST afterwards (see the example
    playbook C(backup_sites.yml) in the collection's README).
version_added: 1.0.0
author: Tolvane Config developers
extends_documentation_fragment:
  - tolvane.gateway.cli
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
options:
  dest:
    description:
      - The backup folder on the site host. A module's earlier backup in it is replaced.
    type: path
    required: true
  modules:
    description:
      - Back up only these modules (IP or MAC); without it every module found.
    type: list
    elements: str
  tables:
    description:
      - Read and keep the command tables too (without them, C(--no-tables)).
    type: bool
    default: true
  jobs:
    description:
      - How many modules are read at once (C(--jobs)).
    type: int
'''

EXAMPLES = r'''
- name: Back up the site
  tolvane.gateway.backup:
    dest: /var/backups/tolvane
    fast: true
'''

RETURN = r'''
modules:
  description: The CLI's entry for each module backed up, with its outcome.
  returned: always
  type: list
  elements: dict
files:
  description: The files of DEST after the backup, relative to DEST, sorted.
  returned: always
  type: list
  elements: str
'''

import hashlib
import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tolvane.gateway.plugins.module_utils.tolvane_cli import (
    Workspace, cli_argument_spec, pace_args, run_cli)


def tree_digest(root):
    """Each regular file under root (relative name) with its SHA-256."""
    digest = {}
    if not os.path.isdir(root):
        return digest
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith('.')]
        for name in files:
            if name.startswith('.'):
                continue
            path = os.path.join(folder, name)
            with open(path, 'rb') as handle:
                digest[os.path.relpath(path, root)] = hashlib.sha256(handle.read()).hexdigest()
    return digest


def main():
    spec = cli_argument_spec()
    spec.update(dest=dict(type='path', required=True), modules=dict(type='list', elements='str'),
                tables=dict(type='bool', default=True), jobs=dict(type='int'))
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    dest = module.params['dest']
    before = tree_digest(dest)
    workspace = None
    target = dest
    if module.check_mode:
        workspace = Workspace(module)
        target = workspace.file('backup')
    args = ['backup', target] + list(module.params['modules'] or []) + ['--format', 'json']
    args += pace_args(module)
    if not module.check_mode:
        args.append('--force')
    if not module.params['tables']:
        args.append('--no-tables')
    if module.params['jobs']:
        args += ['--jobs', str(module.params['jobs'])]
    rc, data, out, err = run_cli(module, args)
    after = tree_digest(target)
    if workspace:
        # Only the modules backed up now are compared; other folders of DEST stay as they are.
        changed = any(before.get(name) != digest for name, digest in after.items())
        workspace.cleanup()
    else:
        changed = before != after
    entries = (data or {}).get('modules', []) if isinstance(data, dict) else []
    module.exit_json(changed=changed, modules=entries, files=sorted(after), rc=rc)


if __name__ == '__main__':
    main()
