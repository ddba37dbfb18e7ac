#!/usr/bin/env python3
"""Checks how the kit's sources include each other.

Every include of a kit header names its folder ("exif/ifdWalk.h"); public
headers (include/, and the header an outside library is named after,
outside/<name>/<name>.h) are named bare. No include circle may exist, of any
length, between files or between folders. Which layer may include which is
enforced by the build itself (each layer sees only its own include root and
those below); this check covers what the compiler cannot see: circles inside
a layer and bare names.

    checkIncludes.py <source root> <folder>...

Each folder is a path under the source root whose sub-folders (or itself,
for a folder given with a trailing "/.") are folders of the kit.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def kit_folders(root, specs):
    """Maps a folder's include name to its path."""
    folders = {}
    for spec in specs:
        path = os.path.join(root, spec)
        if spec.endswith('/.'):
            path = os.path.normpath(path)
            folders[os.path.basename(path)] = path
            continue
        for name in sorted(os.listdir(path)):
            sub = os.path.join(path, name)
            if os.path.isdir(sub):
                folders[name] = sub
    return folders


def find_cycle(graph):
    """One circle of the graph as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 'open'
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 'open':
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 'done'
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    root, specs = sys.argv[1], sys.argv[2:]
    folders = kit_folders(root, specs)
    public = set(os.listdir(os.path.join(root, 'include')))
    outside = os.path.join(root, 'outside')
    if os.path.isdir(outside):
        public |= {f'{name}.h' for name in os.listdir(outside)
                   if os.path.exists(os.path.join(outside, name, f'{name}.h'))}
    problems = []
    file_graph, folder_graph = {}, {}
    for folder, path in folders.items():
        for name in sorted(os.listdir(path)):
            if not name.endswith(('.h', '.cpp')):
                continue
            here = f'{folder}/{name}'
            with open(os.path.join(path, name), encoding='utf-8') as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if target in public:
                    continue
                parts = target.split('/')
                if len(parts) != 2 or parts[0] not in folders:
                    problems.append(f'{here}: "{target}" is not a folder-qualified kit header')
                    continue
                if not os.path.exists(os.path.join(folders[parts[0]], parts[1])):
                    problems.append(f'{here}: "{target}" does not exist')
                    continue
                file_graph.setdefault(here, set()).add(target)
                if parts[0] != folder:
                    folder_graph.setdefault(folder, set()).add(parts[0])
    for kind, graph in (('folders', folder_graph), ('files', file_graph)):
        cycle = find_cycle(graph)
        if cycle:
            problems.append(f'include circle between {kind}: ' + ' -> '.join(cycle))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
