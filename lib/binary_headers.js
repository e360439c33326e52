'use strict';
// Whether a native binary's headers let the dynamic loader map it: the file
// is a shared object of this platform's format and CPU, and everything the
// loader maps lies within the file. A binary cut short on disk (an
// interrupted copy, a full disk) is otherwise mapped past the file's end, and
// the first touch of such a page kills the process with SIGBUS inside
// `require`. Only the headers are read (a few KiB), never the whole file.
//
// ELF (Linux, the BSDs) and PE (Windows) are checked. Mach-O is only told
// apart from the others: macOS's loader refuses a segment past the end of
// the file itself, with an error instead of a signal.
const fs = require('node:fs');

// Each Node.js CPU name with its ELF machine number and class (1: 32-bit,
// 2: 64-bit) and its PE machine number where Windows runs on it.
const CPUS = {
  x64: { elf: 62, elfClass: 2, pe: 0x8664 },
  arm64: { elf: 183, elfClass: 2, pe: 0xaa64 },
  ia32: { elf: 3, elfClass: 1, pe: 0x14c },
  arm: { elf: 40, elfClass: 1, pe: 0x1c4 },
  riscv64: { elf: 243, elfClass: 2 },
  loong64: { elf: 258, elfClass: 2 },
  ppc64: { elf: 21, elfClass: 2 },
  s390x: { elf: 22, elfClass: 2 },
  mips: { elf: 8, elfClass: 1 },
  mipsel: { elf: 8, elfClass: 1 },
};

const FORMATS = [
  { name: 'ELF', matches: (head) => head.toString('latin1', 0, 4) === '\x7fELF' },
  { name: 'PE', matches: (head) => head.toString('latin1', 0, 2) === 'MZ' },
  {
    name: 'Mach-O',
    matches: (head) => head.length >= 4 &&
      [0xfeedface, 0xfeedfacf, 0xcefaedfe, 0xcffaedfe, 0xcafebabe].includes(head.readUInt32BE(0)),
  },
];

// The format that the platform's loader reads, or null where none is known.
function formatOf(platform) {
  if (platform === 'win32') return 'PE';
  if (platform === 'darwin') return 'Mach-O';
  if (['linux', 'android', 'freebsd', 'openbsd', 'netbsd', 'sunos'].includes(platform)) return 'ELF';
  return null;
}

const unfit = (text) => ({ kind: 'unfit', text });
const damaged = (text) => ({ kind: 'damaged', text });
const cutShort = (what, end, size) => damaged(`${what} runs past the end of the file (to byte ${end} of ${size})`);

// Reads `length` bytes at `position` of an open file; the caller has checked
// that they lie within it.
function readAt(fd, position, length) {
  const bytes = Buffer.alloc(length);
  const read = fs.readSync(fd, bytes, 0, length, position);
  return bytes.subarray(0, read);
}

function cpuName(table, machine) {
  return Object.keys(CPUS).find((name) => CPUS[name][table] === machine) ?? `machine ${machine}`;
}

// Fields of the ELF header and its program and section header entries, by
// class: [offset, size] in bytes.
const ELF_LAYOUT = {
  1: {
    header: 52, phoff: [28, 4], shoff: [32, 4], phentsize: 42, phnum: 44, shentsize: 46, shnum: 48,
    program: 32, pOffset: [4, 4], pFilesz: [16, 4], section: 40,
  },
  2: {
    header: 64, phoff: [32, 8], shoff: [40, 8], phentsize: 54, phnum: 56, shentsize: 58, shnum: 60,
    program: 56, pOffset: [8, 8], pFilesz: [32, 8], section: 64,
  },
};
const ET_DYN = 3;
const PT_LOAD = 1;

function checkElf(fd, size, cpu) {
  const head = readAt(fd, 0, Math.min(size, 64));
  const elfClass = head[4];
  const layout = ELF_LAYOUT[elfClass];
  if (layout === undefined || ![1, 2].includes(head[5]) || head[6] !== 1) return damaged('the ELF header is not valid');
  if (head.length < layout.header) return cutShort('the ELF header', layout.header, size);
  const little = head[5] === 1;
  const half = (at) => (little ? head.readUInt16LE(at) : head.readUInt16BE(at));
  const number = (bytes, at, [offset, width]) => {
    if (width === 4) return little ? bytes.readUInt32LE(at + offset) : bytes.readUInt32BE(at + offset);
    return Number(little ? bytes.readBigUInt64LE(at + offset) : bytes.readBigUInt64BE(at + offset));
  };
  if (half(16) !== ET_DYN) return unfit('not a shared object');
  const machine = half(18);
  if (cpu?.elf !== undefined && (machine !== cpu.elf || elfClass !== cpu.elfClass)) {
    return unfit(`built for ${cpuName('elf', machine)} (${elfClass === 2 ? 64 : 32}-bit)`);
  }
  const phoff = number(head, 0, layout.phoff);
  const phnum = half(layout.phnum);
  if (half(layout.phentsize) !== layout.program || phnum === 0) return damaged('the ELF program headers are not valid');
  const tableEnd = phoff + phnum * layout.program;
  if (tableEnd > size) return cutShort('the ELF program header table', tableEnd, size);
  const table = readAt(fd, phoff, phnum * layout.program);
  for (let at = 0; at < table.length; at += layout.program) {
    if (number(table, at, [0, 4]) !== PT_LOAD) continue;
    const end = number(table, at, layout.pOffset) + number(table, at, layout.pFilesz);
    if (end > size) return cutShort('a loadable segment', end, size);
  }
  const shoff = number(head, 0, layout.shoff);
  if (shoff !== 0) {
    if (half(layout.shentsize) !== layout.section) return damaged('the ELF section headers are not valid');
    const sectionsEnd = shoff + Math.max(half(layout.shnum), 1) * layout.section;
    if (sectionsEnd > size) return cutShort('the ELF section header table', sectionsEnd, size);
  }
  return null;
}

const PE_SIGNATURE = 'PE\0\0';
const PE_SECTION = 40;
const COFF_SYMBOL = 18;
const IMAGE_FILE_DLL = 0x2000;

function checkPe(fd, size, cpu) {
  if (size < 64) return cutShort('the DOS header', 64, size);
  const peAt = readAt(fd, 0x3c, 4).readUInt32LE(0);
  const coffEnd = peAt + 24;
  if (coffEnd > size) return cutShort('the PE header', coffEnd, size);
  const coff = readAt(fd, peAt, 24);
  if (coff.toString('latin1', 0, 4) !== PE_SIGNATURE) return damaged('the PE signature is missing');
  const machine = coff.readUInt16LE(4);
  if (cpu?.pe !== undefined && machine !== cpu.pe) return unfit(`built for ${cpuName('pe', machine)}`);
  if ((coff.readUInt16LE(22) & IMAGE_FILE_DLL) === 0) return unfit('not a DLL');
  const sections = coff.readUInt16LE(6);
  const tableAt = coffEnd + coff.readUInt16LE(20);
  const tableEnd = tableAt + sections * PE_SECTION;
  if (tableEnd > size) return cutShort('the PE section table', tableEnd, size);
  const table = readAt(fd, tableAt, sections * PE_SECTION);
  for (let at = 0; at < table.length; at += PE_SECTION) {
    const rawSize = table.readUInt32LE(at + 16);
    const end = table.readUInt32LE(at + 20) + rawSize;
    if (rawSize > 0 && end > size) return cutShort(`the section ${table.toString('latin1', at, at + 8).replace(/\0+$/, '')}`, end, size);
  }
  return checkCoffSymbols(fd, size, coff);
}

// The COFF symbol table and the string table after it, which a DLL built
// with symbols ends with: not loaded, but where a file cut short lost its end.
function checkCoffSymbols(fd, size, coff) {
  const symbolsAt = coff.readUInt32LE(12);
  if (symbolsAt === 0) return null;
  const stringsAt = symbolsAt + coff.readUInt32LE(16) * COFF_SYMBOL;
  if (stringsAt + 4 > size) return cutShort('the COFF symbol table', stringsAt + 4, size);
  const stringsEnd = stringsAt + readAt(fd, stringsAt, 4).readUInt32LE(0);
  return stringsEnd > size ? cutShort('the COFF string table', stringsEnd, size) : null;
}

const CHECKS = { ELF: checkElf, PE: checkPe };

// Why the binary at `file` cannot be loaded on `platform` and `arch` (this
// process's by default): { kind: 'unfit', text } for a binary of another
// format or CPU, { kind: 'damaged', text } for one cut short or with broken
// headers; null when its headers are sound. Throws when the file cannot be
// read, as loading it would.
function binaryProblem(file, { platform = process.platform, arch = process.arch } = {}) {
  const expected = formatOf(platform);
  if (expected === null) return null;
  const fd = fs.openSync(file, 'r');
  try {
    const size = fs.fstatSync(fd).size;
    const head = readAt(fd, 0, Math.min(size, 4));
    if (head.length < 4) return damaged(`the file holds only ${size} bytes`);
    const format = FORMATS.find((candidate) => candidate.matches(head));
    if (format === undefined) return damaged(`not a binary: no ${expected} header`);
    if (format.name !== expected) return unfit(`${format.name} format, not ${expected}`);
    const check = CHECKS[format.name];
    return check ? check(fd, size, CPUS[arch]) : null;
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { binaryProblem };
