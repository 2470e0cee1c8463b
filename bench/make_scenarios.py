#!/usr/bin/env python3
"""Writes the benchmark scenarios under bench/scenarios/ from the built-in
drive on port 2 of sim/scenarios/builtin.json. Run it again after changing
either; the scenarios are committed."""
import copy
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
BUILTIN = os.path.join(HERE, '..', 'sim', 'scenarios', 'builtin.json')


def builtin_drive():
    machine = json.load(open(BUILTIN))
    return machine['hostControllers'][0]['ports'][1]['device']


def with_serial(device, n):
    device = copy.deepcopy(device)
    device['serial'] = 'DD5641988%04X' % n
    device['disk']['controller']['serial'] = 'ZR2211BENCH%05d' % n
    return device


def large(device):
    """8 channels, 2 banks, 2 dies per CE, 4 planes, 4096 block units,
    hundreds of bad units, 200 UART chunks."""
    device = copy.deepcopy(device)
    vendor = device['disk']['controller']['vendor']
    flash = vendor['flash']
    flash.update(channels=8, banks=2, diesPerCe=2, planes=4, blocksPerDie=4096 * 2 * 4)
    vendor['codeBlock']['locations'] = [{'channel': 0, 'bank': 0}]
    ces = 4
    vendor['defects'] = [{'channel': c, 'ce': ce, 'unit': '0x%04X' % ((c * 389 + ce * 97 + k * 613) % 4096),
                          'planeFlags': (c + ce + k) % 16}
                         for c in range(8) for ce in range(ces) for k in range(6)]
    vendor['early'] = vendor['defects'][:40]
    vendor['badUnits'] = [{'ce': k % ces, 'unit': '0x%04X' % ((k * 131) % 4096), 'code': [1, 3, 5, 6, 7, 2][k % 6],
                           'channels': [k % 8, (k * 3) % 8]}
                          for k in range(400)]
    vendor['uartLog'] = {'chunks': ['[%05d.%03d] FTL event %d: block unit 0x%04X refreshed, ecc %d bits\r\n'
                                    % (k // 10, k % 1000, k, (k * 37) % 4096, k % 72)
                                    for k in range(200)]}
    return device


def hub(ports):
    return {'hub': {'vid': '05E3', 'pid': '0610', 'ports': ports}}


def tree(devices):
    """128 ports: root hub A with 16 ports, 4 of them holding 16-port hubs;
    root hub B with 16 ports, 2 of them holding 16-port hubs. The devices
    are spread over the direct ports and the hubs."""
    devices = list(devices)
    slots = []

    def ports(count, take_every):
        result = [None] * count
        for i in range(0, count, take_every):
            slots.append((result, i))
        return result

    root_a = ports(16, 8)
    for i in (3, 7, 11, 15):
        root_a[i] = hub(ports(16, 6))
    root_b = ports(16, 8)
    for i in (5, 13):
        root_b[i] = hub(ports(16, 6))
    free = [(p, i) for p, i in slots if p[i] is None]
    step = len(free) / len(devices)
    for n, device in enumerate(devices):
        p, i = free[int(n * step)]
        p[i] = {'device': device}
    return {'hostControllers': [{'rootHub': 'root_hub30', 'ports': root_a},
                                {'rootHub': 'root_hub20', 'ports': root_b}]}


def write(name, description, machine):
    machine = dict({'description': description}, **machine)
    with open(os.path.join(HERE, 'scenarios', name), 'w') as out:
        json.dump(machine, out, separators=(',', ':'))
        out.write('\n')


def main():
    drive = builtin_drive()
    write('scan16.json', '16 system-firmware drives over a 128-port tree with external hubs',
          tree(with_serial(drive, n) for n in range(16)))
    big = large(drive)
    write('large_drive.json', 'one large drive: 8 channels, 2 banks, 2 dies per CE, 4 planes, 4096 block units',
          tree([with_serial(big, 0)]))
    write('save16.json', '16 large drives over a 128-port tree with external hubs',
          tree(with_serial(big, n) for n in range(16)))


if __name__ == '__main__':
    main()
