#!/usr/bin/env python3
# Writes the seed corpus of zipsource_fuzz into fuzz/seeds/zipsource/: small
# ZIPs of the kinds make copies (stored, deflated, directories, streamed
# with data descriptors, UTF-8 and code-page names, comments, false end
# records, terminal escapes in a name), each after an option byte (see
# zipsource_fuzz.cpp). The same files on every run with the same zlib.
import io, os, struct, zipfile, zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'seeds', 'zipsource')
os.makedirs(here, exist_ok=True)
STAMP = (2020, 1, 2, 3, 4, 6)

def info(name, method=zipfile.ZIP_DEFLATED):
    i = zipfile.ZipInfo(name, STAMP)
    i.compress_type = method
    return i

def archive(entries, stream=False, comment=b''):
    buffer = io.BytesIO()
    class Unseekable(io.RawIOBase):
        def writable(self): return True
        def write(self, b): return buffer.write(b)
    with zipfile.ZipFile(Unseekable() if stream else buffer, 'w') as z:
        z.comment = comment
        for name, data, method in entries:
            if stream:
                with z.open(info(name, method), 'w') as f: f.write(data)
            else:
                z.writestr(info(name, method), data)
    return buffer.getvalue()

text = b''.join(b'line %d of a text that compresses\n' % i for i in range(40))
seeds = {
    'stored': (0x00, archive([('a.txt', b'hello\n', zipfile.ZIP_STORED)])),
    'deflated': (0x04, archive([('readme.txt', text, zipfile.ZIP_DEFLATED)])),
    'tree': (0x00, archive([('d/', b'', zipfile.ZIP_STORED), ('d/e/f.txt', text[:200], zipfile.ZIP_DEFLATED),
                            ('g.bin', bytes(range(256)), zipfile.ZIP_STORED)])),
    'streamed': (0x00, archive([('s.txt', text, zipfile.ZIP_DEFLATED), ('t.txt', b'x' * 50, zipfile.ZIP_STORED)], stream=True)),
    'utf8_name': (0x00, archive([('caf\u00e9.txt', b'cafe\n', zipfile.ZIP_DEFLATED)])),
    'japanese_name': (0x02, archive([('\u8868/\u30bd\u30d5\u30c8.txt', b'x\n', zipfile.ZIP_STORED)])),
    'behind_stub': (0x01, archive([('x.txt', text[:100], zipfile.ZIP_DEFLATED)])),
    'password': (0x08, archive([('p.txt', text[:300], zipfile.ZIP_DEFLATED)], comment=b'a comment')),
    'empty_file': (0x00, archive([('empty', b'', zipfile.ZIP_STORED)])),
}
# Behind the ZIP, padding and a false end record that claims two entries in
# its directory: the search reads that directory in vain, then finds the
# real end record.
plain = archive([('a.txt', b'hello\n', zipfile.ZIP_STORED)])
directory = struct.unpack('<I', plain[-6:-2])[0]
padded = plain + bytes(92)
seeds['false_end_record'] = (0x00, padded + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(padded) - directory, directory, 0))
# An end signature inside the comment, ahead of the real record in the search.
seeds['end_signature_in_comment'] = (0x00, archive([('c.txt', b'c\n', zipfile.ZIP_STORED)], comment=b'PK\x05\x06' + bytes(18) + b'!'))
# A name with terminal escapes, which list and verify print escaped.
seeds['escapes_in_name'] = (0x00, archive([('a\x01\x1b[2J\x1b[31mred.txt', b'red\n', zipfile.ZIP_STORED)]))
for name, (option, data) in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(bytes([option]) + data)
