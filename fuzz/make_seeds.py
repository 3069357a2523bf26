#!/usr/bin/env python3
"""Writes the seed corpus under fuzz/corpus/ (committed; rerun after a
change of an input layout). The targets read their parameters from the end
of the input (FuzzedDataProvider's integers) and their text from the front,
so each seed is: text bytes, then the parameters in reverse order of use."""
import os

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')


def write(target, name, data):
    os.makedirs(os.path.join(root, target), exist_ok=True)
    with open(os.path.join(root, target, name), 'wb') as f:
        f.write(data)


def tail(*values):
    """Parameters in the order the target takes them, laid out from the end."""
    return bytes(reversed(values))


# md5: message, then the cut plan (count; per cut a 16-bit point, high byte
# taken first, and a byte of how to append it).
for name, msg in [('empty', b''), ('abc', b'abc'), ('message_digest', b'message digest'),
                  ('rfc_62', b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'),
                  ('rfc_80', b'1234567890' * 8), ('block_64', b'a' * 64)]:
    write('md5', name, msg + tail(0))
write('md5', 'cuts_200', b'q' * 200 + tail(3, 0, 55, 0x05, 0, 64, 0x0e, 0, 129, 0x0f))

# disk_serial: everything from the end: mode (bit 0-1 capacity kind, bit 2
# raw code units, bit 3 length 40), the capacity (kind 1: one byte, 0-24;
# kind 2: four bytes), the length (one byte, unless bit 3), then one byte
# per character (an index into the target's alphabet).
HEX = '0123456789ABCDEF'
ALPHA = '0123456789ABCDEFabcdef 0123456789 GgZz-:/\t'


def chars(text):
    return [ALPHA.index(c) for c in text]


letters = ''.join('%02X' % (0x41 + i) for i in range(20))      # A..T
write('disk_serial', 'hex40_letters', tail(8, *chars(letters)))
write('disk_serial', 'hex40_lower', tail(8, *chars(letters.lower())))
write('disk_serial', 'hex40_capacity_5', tail(9, 5, *chars(letters)))
write('disk_serial', 'hex40_capacity_0', tail(9, 0, *chars(letters)))
write('disk_serial', 'hex40_capacity_huge', tail(10, 0xFF, 0xFF, 0xFF, 0xFF, *chars(letters)))
write('disk_serial', 'hex40_nul_pair', tail(8, *chars('4142' + '00' + letters[6:])))
write('disk_serial', 'hex40_spaces', tail(8, *chars('2041204220432044204520462047204820492050')))
write('disk_serial', 'hex39_space', tail(8, *chars(letters[:39] + ' ')))
write('disk_serial', 'odd_plain', tail(0, 5, *chars('abcde')))
write('disk_serial', 'spaces', tail(0, 4, *chars(' 1 2')))
write('disk_serial', 'raw_units', tail(4, 9) + bytes(range(1, 40)))

# wql: the query text, then (from the end) the mode (bit 0: two bytes per
# character; bits 1-2 zero: also through the COM surface) and the count of
# property-value bytes.
ROWS = [
    "SELECT * FROM Win32_NetworkAdapter WHERE (MACAddress IS NOT NULL) AND (NOT (PNPDeviceID LIKE 'ROOT%'))",
    "SELECT * FROM Win32_DiskDrive WHERE (SerialNumber IS NOT NULL) AND (MediaType LIKE 'Fixed hard disk%')",
    "SELECT * FROM Win32_BaseBoard WHERE (SerialNumber IS NOT NULL)",
    "SELECT * FROM Win32_Processor WHERE (ProcessorId IS NOT NULL)",
    "SELECT * FROM Win32_ComputerSystemProduct WHERE (UUID IS NOT NULL)",
    "SELECT * FROM Win32_BaseBoard WHERE (Product IS NOT NULL)",
    "select * from win32_networkadapter where macaddress <> 'x' or not pnpdeviceid like '%_%' and pnpdeviceid = 'a'",
]
for i, row in enumerate(ROWS):
    write('wql', 'row%d' % i, row.encode() + tail(0, 0))
write('wql', 'row4_values', ROWS[4].encode() + tail(2, 6, *b'AB CD '))
write('wql', 'nested', b'SELECT * FROM Win32_BaseBoard WHERE ' + b'(' * 50 + b'NOT Product IS NULL' + b')' * 50 + tail(2, 0))
write('wql', 'like_percent', b"SELECT * FROM Win32_BaseBoard WHERE Product LIKE '" + b'%a' * 100 + b"'" + tail(2, 8, *b'aaaaaaaa'))
write('wql', 'wide_row4', ROWS[4].encode('utf-16-le') + tail(1, 0))

# wmic_reader: what the child writes, then (from the end) the piece count
# (1 + byte % 4), each piece's length (two bytes, high first) and whether to
# repeat the bytes up to the lengths.
def pieces(*lengths, repeat=0):
    seq = [len(lengths) - 1]
    for n in lengths:
        seq += [n >> 8, n & 0xFF]
    return tail(*seq, repeat)


out = b'UUID                                  \r\r\n4C4C4544-0042-3510-8052-B4C04F4E3132  \r\r\n\r\r\n'
write('wmic_reader', 'wmic_output', out + pieces(len(out)))
write('wmic_reader', 'wmic_in_two_pieces', out + pieces(10, len(out) - 10))
two = b'UUID  \r\nAAAA-1\r\nBBBB-2\r\nNode - HOST\r\nERROR:\r\n\tx'
write('wmic_reader', 'two_values', two + pieces(len(two)))
write('wmic_reader', 'lower_case', b'uuid\r\n1234\r\n' + pieces(12))
u16 = 'UUID\r\n1234'.encode('utf-16-le')
write('wmic_reader', 'utf16', u16 + pieces(len(u16)))
write('wmic_reader', 'marker_at_the_end', b'x' * 16 + b'UUID' + pieces(9996, 20, repeat=1))
write('wmic_reader', 'beyond_one_read', b'UUID 1 ' + pieces(11000, repeat=1))
write('wmic_reader', 'nothing_written', pieces(0))

# utf8: the text, then the mode byte (bit 0 clear: the bytes as UTF-8).
for name, text in [('ascii', b'4C4C4544-0042-3510-8052-B4C04F4E3132'),
                   ('valid_mix', 'caf\u00e9 \u20ac \U0001F600 \u0800 \uffff'.encode()),
                   ('truncated', b'ab\xe2\x82'), ('overlong_and_surrogate', b'\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80A'),
                   ('lone_bytes', b'\x80\xbf\xfe\xffZ\xc3'), ('nul_inside', b'ab\x00\xc3\xa9'),
                   ('ansi_high', bytes(range(0x80, 0x100)))]:
    write('utf8', name, text + tail(0))
write('utf8', 'code_points', bytes(range(1, 64)) + tail(1))

# wmi_runner: its layout is all parameters (row, mode, limit, failing step,
# objects and their values and driver answers); a few fixed pseudo-random
# inputs start the search, which finds its own way from there.
import random
rng = random.Random(7)
for i in range(6):
    write('wmi_runner', 'start%d' % i, bytes(rng.randrange(256) for _ in range(rng.randrange(64, 600))))
