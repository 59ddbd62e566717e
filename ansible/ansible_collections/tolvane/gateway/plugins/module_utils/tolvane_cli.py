# -*- coding: utf-8 -*-
# Runs tolvane-cli on the site host and reads its JSON. The modules of this collection are thin:
# every decision (what differs, what is sent) is the CLI's, so a playbook and a shell on the site
# host give the same result.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import csv
import io
import json
import os
import re
import shutil
import tempfile

# The CLI's exit codes (tolvane-cli --help).
EXIT_MESSAGES = {
    1: 'tolvane-cli failed',
    2: 'tolvane-cli refused the input',
    3: 'a module did not answer',
    4: 'a module was not found by the search',
}

MAC_PATTERN = re.compile(r'^[0-9A-Fa-f]{2}([-:][0-9A-Fa-f]{2}){5}$')


def cli_argument_spec():
    """The options every module takes (doc fragment tolvane.gateway.cli)."""
    return dict(
        cli=dict(type='path'),
        search_from=dict(type='list', elements='str'),
        fast=dict(type='bool', default=False),
        timeout=dict(type='int', default=10),
    )


def cli_path(module):
    path = module.params.get('cli')
    if path:
        return path
    found = module.get_bin_path('tolvane-cli', required=False)
    if not found:
        module.fail_json(msg='tolvane-cli was not found in PATH on this host; '
                             'install the tolvane-config package or set the option cli')
    return found


def global_args(module):
    args = []
    for address in module.params.get('search_from') or []:
        args += ['--from', address]
    return args


def pace_args(module, with_fast=True):
    args = ['--timeout', str(module.params['timeout'])]
    if with_fast and module.params.get('fast'):
        args.append('--fast')
    return args


def run_cli(module, args, ok_codes=(0,)):
    """Runs the CLI with the global options and `args`; returns (rc, parsed JSON or None,
    stdout, stderr). Fails the host with the CLI's own message for an exit code outside
    `ok_codes`."""
    command = [cli_path(module)] + global_args(module) + args
    rc, out, err = module.run_command(command)
    data = None
    if out.strip():
        try:
            data = json.loads(out)
        except ValueError:
            data = None
    if rc not in ok_codes:
        message = err.strip() or EXIT_MESSAGES.get(rc, 'tolvane-cli failed')
        module.fail_json(msg=message, rc=rc, cmd=command, stdout=out, stderr=err,
                         result=data)
    return rc, data, out, err


def is_mac(text):
    return bool(MAC_PATTERN.match(text or ''))


def set_cell(module, values):
    """The plan's `set` column: NAME=VALUE pairs joined by ';' in the order given."""
    pairs = []
    for name, value in (values or {}).items():
        if isinstance(value, bool):
            value = '1' if value else '0'
        text = str(value)
        if ';' in text or ';' in name or '=' in name:
            module.fail_json(msg='set: %s=%s cannot be given (a plan cell separates pairs by ";")'
                             % (name, text))
        pairs.append('%s=%s' % (name, text))
    return ';'.join(pairs)


class Workspace(object):
    """A private temporary folder on the site host for the plans and files a module makes."""

    def __init__(self, module):
        self.path = tempfile.mkdtemp(prefix='tolvane-ansible-')
        module.add_cleanup_file(self.path)
        self._module = module

    def file(self, name):
        return os.path.join(self.path, name)

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


def write_plan(workspace, target, params=None, sets='', table1=None, table2=None):
    """A one-row fleet plan naming the module by MAC or IP; file names absolute."""
    column = 'mac' if is_mac(target) else 'ip'
    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator='\n')
    writer.writerow([column, 'params', 'set', 'table1', 'table2', 'reboot'])
    writer.writerow([target, os.path.abspath(params) if params else '', sets,
                     os.path.abspath(table1) if table1 else '',
                     os.path.abspath(table2) if table2 else '', 'no'])
    path = workspace.file('plan.csv')
    with open(path, 'w', encoding='utf-8') as handle:
        handle.write(buffer.getvalue())
    return path


def fleet_entries(data):
    return (data or {}).get('modules') or []


CHANGING = ('changed', 'would-change')


def diff_of_entries(entries):
    """Ansible's diff (before/after texts) from fleet's per-module changes: one line per settings
    field (`MODULE NAME: value`) and per table difference (`MODULE tableN ROW: value`)."""
    before, after = [], []
    for entry in entries:
        who = entry.get('mac') or entry.get('ip') or entry.get('target') or ''
        for change in entry.get('settings') or []:
            before.append('%s %s: %s' % (who, change.get('name'), change.get('old')))
            after.append('%s %s: %s' % (who, change.get('name'), change.get('new')))
        for table in entry.get('tables') or []:
            name = '%s table%s' % (who, table.get('port'))
            differences = table.get('differences') or []
            if not differences:
                # The row counts differ, so the module's rows were not read.
                before.append('%s: %s rows' % (name, table.get('rows_now')))
                after.append('%s: %s rows' % (name, table.get('rows_after')))
            for difference in differences:
                label, _, values = difference.partition(': ')
                old, arrow, new = values.partition(' \u2192 ')
                if not arrow:
                    old, new = values, values
                before.append('%s %s: %s' % (name, label, old))
                after.append('%s %s: %s' % (name, label, new))
    return {'before': '\n'.join(before) + ('\n' if before else ''),
            'after': '\n'.join(after) + ('\n' if after else '')}


def run_fleet(module, plan, extra_args=(), ok_codes=(0,)):
    """Applies a fleet plan (a dry run in check mode) and returns the Ansible result: changed
    when any module differed, a diff of what differed, and each module's outcome."""
    args = ['fleet', plan, '--format', 'json'] + pace_args(module) + list(extra_args)
    if module.check_mode:
        args.append('--dry-run')
    rc, data, out, err = run_cli(module, args, ok_codes=ok_codes)
    if data is None:
        module.fail_json(msg='tolvane-cli fleet printed no JSON', rc=rc, stdout=out, stderr=err)
    entries = fleet_entries(data)
    result = dict(changed=any(e.get('outcome') in CHANGING for e in entries),
                  modules=entries, rc=rc)
    if module._diff:
        result['diff'] = diff_of_entries(entries)
    return result
