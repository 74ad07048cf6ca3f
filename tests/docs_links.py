#!/usr/bin/env python3
"""The README's and docs/'s links: each file linked exists, and each
#anchor names a heading of its page, as GitHub makes anchors of headings."""
import os
import re
import sys

root = sys.argv[1]
pages = ['README.md'] + [os.path.join('docs', name) for name in sorted(os.listdir(os.path.join(root, 'docs')))
                         if name.endswith('.md')]


def anchors(page):
    text = open(os.path.join(root, page), encoding='utf-8').read()
    text = re.sub(r'```.*?```', '', text, flags=re.S)  # a shell comment is no heading
    found = set()
    for heading in re.findall(r'^#{1,6} (.+)$', text, flags=re.M):
        anchor = re.sub(r'[^\w\- ]', '', heading.strip().lower()).replace(' ', '-')
        found.add(anchor)
    return found


failures = []
for page in pages:
    text = open(os.path.join(root, page), encoding='utf-8').read()
    text = re.sub(r'```.*?```', '', text, flags=re.S)
    for target in re.findall(r'\]\(([^)\s]+)\)', text) + re.findall(r'src="([^"]+)"', text):
        if re.match(r'[a-z]+://', target):
            continue
        path, _, anchor = target.partition('#')
        linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(os.path.join(root, linked)):
            failures.append(f'{page}: {target}: no file {linked}')
        elif anchor and linked.endswith('.md') and anchor not in anchors(linked):
            failures.append(f'{page}: {target}: no heading #{anchor} in {linked}')
for failure in failures:
    print(failure)
print(f'{len(pages)} pages checked, {len(failures)} broken link(s)')
sys.exit(1 if failures else 0)
