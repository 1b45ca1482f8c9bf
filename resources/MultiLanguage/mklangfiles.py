#!/usr/bin/env python3
"""Writes the language files (CHS in GB2312, CHT in Big5, ENG in UTF-8) from
texts.tsv. Traditional Chinese comes from OpenCC (opencc -c s2tw). Run it
after changing texts.tsv and commit the files it writes."""
import collections, os, subprocess, sys
from xml.sax.saxutils import quoteattr

here = os.path.dirname(os.path.abspath(__file__))
rows = []
for line in open(os.path.join(here, 'texts.tsv'), encoding='utf-8'):
    line = line.rstrip('\n')
    if not line or line.startswith('#'):
        continue
    section, key, zh, en = line.split('\t')
    unescape = lambda t: t.replace('\\r', '\r').replace('\\n', '\n').replace('\\t', '\t')
    rows.append((section, key, unescape(zh), unescape(en)))

def s2t(texts):
    joined = '\x1e'.join(texts)
    out = subprocess.run(['opencc', '-c', 's2tw'], input=joined, capture_output=True, text=True, check=True).stdout
    return out.rstrip('\n').split('\x1e')

traditional = s2t([r[2] for r in rows])
langs = {'CHS': ('GB2312', 'gb2312', [r[2] for r in rows]),
         'CHT': ('BIG5', 'cp950', traditional),
         'ENG': ('UTF-8', 'utf-8', [r[3] for r in rows])}
for lang, (decl, codec, texts) in langs.items():
    sections = collections.OrderedDict()
    for (section, key, _, _), text in zip(rows, texts):
        sections.setdefault(section, []).append((key, text))
    os.makedirs(os.path.join(here, lang), exist_ok=True)
    for section, entries in sections.items():
        root_attrs = ''.join(' %s=%s' % (k[1:], quoteattr(t, {'\r': '&#13;', '\n': '&#10;'}))
                             for k, t in entries if k.startswith('@'))
        esc = {'\r': '&#13;', '\n': '&#10;'}
        body = ''.join('  <%s Msg=%s/>\n' % (k, quoteattr(t, esc))
                       for k, t in entries if not k.startswith('@') and '.' not in k)
        # "component.Property": one element per component, its properties as attributes.
        components = collections.OrderedDict()
        for k, t in entries:
            if '.' in k and not k.startswith('@'):
                name, prop = k.split('.', 1)
                components.setdefault(name, []).append((prop, t))
        body += ''.join('  <%s%s/>\n' % (name, ''.join(' %s=%s' % (p, quoteattr(t, esc)) for p, t in props))
                        for name, props in components.items())
        xml = '<?xml version="1.0" encoding="%s"?>\n<%s%s>\n%s</%s>\n' % (decl, section, root_attrs, body, section)
        with open(os.path.join(here, lang, section + '.Lng'), 'wb') as f:
            f.write(xml.encode(codec))
print('written:', ', '.join(langs))
