#!/usr/bin/python3
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: modules_info
short_description: Find the gateway modules a site host reaches
description:
  - Searches the site host's networks by UDP broadcast (C(tolvane-cli search)) and returns
    every module that answered, with its IP, MAC, firmware version and search flags.
  - The result is also set as the fact C(tolvane_modules).
  - Sends only the search request; changes nothing.
version_added: 1.0.0
author: Tolvane Config developers
extends_documentation_fragment:
  - tolvane.gateway.cli
attributes:
  check_mode:
    support: full
    description: The search changes nothing, so it runs in check mode too.
options: {}
'''

EXAMPLES = r'''
- name: Find the modules of this site
  tolvane.gateway.modules_info:
    search_from: [192.168.0.10]
  register: found

- name: Show them
  ansible.builtin.debug:
    msg: "{{ item.ip }} {{ item.mac }} V{{ item.version }}"
  loop: "{{ found.modules }}"
'''

RETURN = r'''
modules:
  description: One entry per search answer.
  returned: always
  type: list
  elements: dict
  contains:
    ip:
      description: The module's address as its block states it.
      type: str
      sample: 192.168.0.7
    mac:
      description: The module's MAC, upper-case pairs joined by "-".
      type: str
      sample: 00-00-00-22-36-78
    version:
      description: The firmware version the module reports.
      type: int
      sample: 52
    local_address:
      description: The site host's address that found it.
      type: str
    netmask:
      description: That address's netmask.
      type: str
    flags:
      description: What the search found wrong with this answer (for example C(duplicate-ip)).
      type: list
      elements: str
ansible_facts:
  description: The same list as the fact C(tolvane_modules).
  returned: always
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tolvane.gateway.plugins.module_utils.tolvane_cli import (
    cli_argument_spec, run_cli)


def main():
    module = AnsibleModule(argument_spec=cli_argument_spec(), supports_check_mode=True)
    rc, data, out, err = run_cli(module, ['search', '--format', 'json'])
    # The search's JSON is a list of answers; an object holds them under "modules".
    modules = data.get('modules', []) if isinstance(data, dict) else (data or [])
    result = dict(changed=False, modules=modules,
                  ansible_facts=dict(tolvane_modules=modules))
    warnings = [line for line in err.splitlines() if line.strip()]
    if warnings:
        result['warnings'] = warnings
    module.exit_json(**result)


if __name__ == '__main__':
    main()
