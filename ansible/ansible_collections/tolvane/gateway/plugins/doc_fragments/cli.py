# -*- coding: utf-8 -*-
# Options that every module of the collection takes: where tolvane-cli is and how it searches.

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r'''
options:
  cli:
    description:
      - Path of C(tolvane-cli) on the site host.
      - Without it the module takes C(tolvane-cli) from C(PATH).
    type: path
  search_from:
    description:
      - Local IPv4 addresses of the site host to search from (C(tolvane-cli --from)).
      - Without it the host searches from every address of its interfaces that are up.
    type: list
    elements: str
  fast:
    description:
      - Send the next datagram as soon as the module answers the last one (C(--fast)),
        instead of the configuration window's pace.
    type: bool
    default: false
  timeout:
    description:
      - Seconds without an answer before a module counts as not answering (C(--timeout)).
    type: int
    default: 10
requirements:
  - C(tolvane-cli) on the site host (Debian package C(tolvane-config)).
notes:
  - Every module runs on the site host, which must reach the modules by UDP broadcast.
'''
