#!/usr/bin/python3
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: command_table
short_description: The desired Modbus command table of one port of a gateway module
description:
  - Brings the polling command table of serial port 1 or 2 of one module to the rows of a
    command-table file (C(.par)) or a CSV file (C(order,name,slave,register,type)), through
    C(tolvane-cli fleet) with a one-row plan.
  - The module's table is read first and uploaded only where it differs, row for row.
  - In check mode nothing is uploaded; with C(--diff) the rows now and after are shown.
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
      - The module, by its MAC or its current IP address.
    type: str
    required: true
  port:
    description:
      - The serial port whose table this is.
    type: int
    required: true
    choices: [1, 2]
  file:
    description:
      - The table on the site host, a command-table file or, when its name ends in C(.csv), a
        CSV file as C(tolvane-cli table-import) reads it.
    type: path
    required: true
'''

EXAMPLES = r'''
- name: The meters' registers on port 1
  tolvane.gateway.command_table:
    module: 00-00-00-22-36-78
    port: 1
    file: /srv/plant/meters.csv
    fast: true
'''

RETURN = r'''
modules:
  description: The outcome of the one module (fleet's JSON entry), with the table compared.
  returned: always
  type: list
  elements: dict
diff:
  description: The table's rows now and after, when they differ.
  returned: in diff mode
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tolvane.gateway.plugins.module_utils.tolvane_cli import (
    Workspace, cli_argument_spec, run_cli, run_fleet, write_plan)


def main():
    spec = cli_argument_spec()
    spec.update(module=dict(type='str', required=True),
                port=dict(type='int', required=True, choices=[1, 2]),
                file=dict(type='path', required=True))
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    workspace = Workspace(module)
    table = module.params['file']
    if table.lower().endswith('.csv'):
        converted = workspace.file('table.par')
        run_cli(module, ['table-import', table, converted])
        table = converted
    tables = {'table1': None, 'table2': None}
    tables['table%d' % module.params['port']] = table
    plan = write_plan(workspace, module.params['module'], **tables)
    result = run_fleet(module, plan)
    workspace.cleanup()
    module.exit_json(**result)


if __name__ == '__main__':
    main()
