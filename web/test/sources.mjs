// Sources that walk the assembler's edges, shared by the tests.
const crlf = (text) => Buffer.from(text.replace(/\n/g, '\r\n'), 'latin1');

// The assembler's own cases, as its tests write them: bad fields of every place,
// a short line, comments, END, letter case, DOS line ends and Ctrl-Z, a long
// program, control bytes, no END.
export const SOURCES = {
  BAD: crlf(';bad fields\nLDA M1 KP4 R00 IN0\nADD M2 M40 R1 NOP\nXYZ M1 M1 R00 NOP\nSUB M1 KP9 R14 NOP\nLDA M1 M2 L3 CVT8\nEOP\nEND\n'),
  SHORT: crlf('LDA M1 M2\nADD M2 M1 R1 NOP\nEND\n'),
  CASE: crlf('lda m1 kp4 r00 in0\nLDA M01 KM8 R13 OUT7\n  ADD M2 M1 R2 NOP ; after the fields\nCVTS\nEND\nthis is not read\n'),
  DOS: Buffer.concat([crlf('LDA M1 KP4 R00 IN0\nEOP\n'), Buffer.from([0x1a]), Buffer.from('XYZ\r\n')]),
  LONG: crlf(`${'ADD M1 M1 R00 NOP\n'.repeat(193)}END\n`),
  EXACT: crlf(`${'ADD M1 M1 R00 NOP\n'.repeat(191)}EOP\nEND\n`),
  CONTROL: Buffer.from('LDA M1\x01 KP4 R00 IN0\r\n\x00\x7f\r\nEND\r\n', 'latin1'),
  NOEND: Buffer.from('LDA M1 KP4 R00 IN0\nEOP', 'latin1'),
  RUSSIAN: Buffer.from([0x3b, 0x20, 0x8f, 0xe0, 0xa8, 0xac, 0xa5, 0xe0, 0x0d, 0x0a, ...Buffer.from('\x8fDA M1 KP4 R00 IN0\r\nEND\r\n', 'latin1')]),
};
