// Peer for bench/compare.sh: N unique codes of 16 symbols from A-Z0-9 with
// nanoid's customAlphabet, kept unique in a Set, written one per line.
import { customAlphabet } from 'nanoid';
import { writeFileSync } from 'node:fs';

const count = Number(process.argv[2]);
const code = customAlphabet('ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789', 16);
const codes = new Set();
while (codes.size < count) codes.add(code());
writeFileSync(process.argv[3], [...codes].join('\n') + '\n');
