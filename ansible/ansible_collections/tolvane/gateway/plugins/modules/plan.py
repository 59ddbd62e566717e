#!/usr/bin/python3
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: plan
short_description: Apply a fleet plan to the modules of a site
description:
  - Applies a fleet plan (CSV, one row per module) with C(tolvane-cli fleet) on the site host;
    each module gets only what differs from what it holds (settings, tables).
  - Reports per module whether it changed, was unchanged, failed or was not found.
  - In check mode nothing is sent but the search and the table reads; with C(--diff) each
    field and table row that would change is shown.
version_added: 1.0.0
author: Tolvane Config developers
extends_documentation_fragment:
  - tolvane.gateway.cli
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
options:
  plan:
    description:
      - The plan on the site host (C(tolvane-cli fleet PLAN.csv)); relative file names in it
        are taken from its folder.
    type: path
    required: true
  only:
    description:
      - Apply only the rows of these modules (MAC or IP, after C(map)); no other module is sent
        anything.
    type: list
    elements: str
  map:
    description:
      - The row of the old MAC goes to the module of the new MAC (a spare in place of a module
        backed up), as C(--map OLD=NEW).
    type: dict
  skip_missing:
    description:
      - Apply the rows whose modules were found and name the missing ones as warnings, instead
        of failing before anything is sent.
    type: bool
    default: false
  verify:
    description:
      - Read each table back and compare it after the upload (C(--verify)).
    type: bool
    default: false
  jobs:
    description:
      - How many modules are worked on at once (C(--jobs)).
    type: int
  allow_defaults:
    description:
      - A parameter file of the plan may lack sections; their fields take the defaults.
    type: bool
    default: false
'''

EXAMPLES = r'''
- name: Restore one spare from the plant's backup, touching no other module
  tolvane.gateway.plan:
    plan: /srv/plant/backup/plan.csv
    only: [00-00-00-22-36-99]
    map:
      00-00-00-22-36-78: 00-00-00-22-36-99
    fast: true
'''

RETURN = r'''
modules:
  description: One entry per row of the plan, with its C(outcome) (C(changed), C(unchanged),
    C(would-change) in check mode, C(failed), C(missing)) and what differed.
  returned: always
  type: list
  elements: dict
missing:
  description: The rows whose modules the search did not find (with C(skip_missing)).
  returned: always
  type: list
  elements: str
diff:
  description: Each field and table row that differs, per module.
  returned: in diff mode
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tolvane.gateway.plugins.module_utils.tolvane_cli import (
    cli_argument_spec, run_fleet)

NOT_FOUND = 4


def main():
    spec = cli_argument_spec()
    spec.update(plan=dict(type='path', required=True), only=dict(type='list', elements='str'),
                map=dict(type='dict'), skip_missing=dict(type='bool', default=False),
                verify=dict(type='bool', default=False), jobs=dict(type='int'),
                allow_defaults=dict(type='bool', default=False))
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    extra = []
    for target in module.params['only'] or []:
        extra += ['--only', target]
    for old, new in (module.params['map'] or {}).items():
        extra += ['--map', '%s=%s' % (old, new)]
    if module.params['skip_missing']:
        extra.append('--skip-missing')
    if module.params['verify']:
        extra.append('--verify')
    if module.params['jobs']:
        extra += ['--jobs', str(module.params['jobs'])]
    if module.params['allow_defaults']:
        extra.append('--allow-defaults')
    ok_codes = (0, NOT_FOUND) if module.params['skip_missing'] else (0,)
    result = run_fleet(module, module.params['plan'], extra, ok_codes=ok_codes)
    missing = [e.get('target') or e.get('mac') or e.get('ip') for e in result['modules']
               if e.get('outcome') == 'missing']
    result['missing'] = missing
    failed = [e.get('target') or e.get('mac') or e.get('ip') for e in result['modules']
              if e.get('outcome') == 'failed']
    if failed:
        module.fail_json(msg='failed: %s' % ', '.join(failed), **result)
    if missing:
        result['warnings'] = ['not found by the search, nothing sent: %s' % ', '.join(missing)]
    module.exit_json(**result)


if __name__ == '__main__':
    main()
