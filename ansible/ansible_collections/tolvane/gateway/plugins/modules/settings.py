#!/usr/bin/python3
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: settings
short_description: The desired settings of one gateway module
description:
  - Brings one module's settings (its 210-byte configuration block) to what a parameter file
    and a set of fields say, through C(tolvane-cli fleet) with a one-row plan.
  - The module is written only where the block that would be written differs from the one it
    holds; otherwise nothing is sent but the search, and the task reports C(ok).
  - In check mode nothing is written; with C(--diff) each field that would change is shown.
  - A value that does not fit the module's bytes, or a MAC that is not unicast, fails the task
    with the CLI's message and nothing is sent.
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
  module:
    description:
      - The module, by its MAC (C(00-00-00-22-36-78)) or its current IP address.
    type: str
    required: true
  params:
    description:
      - A parameter file on the site host (as C(tolvane-cli write --params)).
    type: path
  set:
    description:
      - Settings fields by their names (as C(tolvane-cli write --set NAME=VALUE)), applied after
        C(params). A list field takes its entry text or C(#N); the DHCP box C(1) or C(0).
    type: dict
  allow_defaults:
    description:
      - A parameter file may lack sections; their fields take the defaults.
    type: bool
    default: false
'''

EXAMPLES = r'''
- name: Port 1 of the line-3 meter gateway talks to the SCADA server
  tolvane.gateway.settings:
    module: 00-00-00-22-36-78
    params: /srv/plant/line3.Par
    set:
      edtDesc_IP1: 192.168.0.20
      edtLocal_Port1: 4321
'''

RETURN = r'''
modules:
  description: The outcome of the one module (fleet's JSON entry).
  returned: always
  type: list
  elements: dict
diff:
  description: Each settings field that differs, one line per field (MAC, name and value).
  returned: in diff mode
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tolvane.gateway.plugins.module_utils.tolvane_cli import (
    Workspace, cli_argument_spec, run_fleet, set_cell, write_plan)


def main():
    spec = cli_argument_spec()
    spec.update(module=dict(type='str', required=True), params=dict(type='path'),
                set=dict(type='dict'), allow_defaults=dict(type='bool', default=False))
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True,
                           required_one_of=[('params', 'set')])
    workspace = Workspace(module)
    plan = write_plan(workspace, module.params['module'], params=module.params['params'],
                      sets=set_cell(module, module.params['set']))
    extra = ['--allow-defaults'] if module.params['allow_defaults'] else []
    result = run_fleet(module, plan, extra)
    workspace.cleanup()
    module.exit_json(**result)


if __name__ == '__main__':
    main()
