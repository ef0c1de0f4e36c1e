// The editor's colouring against the assembler: over the examples, the bench
// programs and the assembler's cases, a field is marked bad exactly where
// sigasm --strict reports a bad field (line and column).
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, describe, it } from 'node:test';

import { ROOT, SITE, haveNative, runNative } from './support.mjs';
import { SOURCES } from './sources.mjs';

// The page's module as the build puts it together, up to the syntax (the tables
// and syntax.js), without the page's code, which needs a browser.
async function loadSyntax() {
  const app = readFileSync(join(SITE, 'app.js'), 'utf8');
  const syntax = readFileSync(join(ROOT, 'web/site/syntax.js'), 'utf8');
  const tables = app.slice(0, app.indexOf(syntax));
  const file = join(mkdtempSync(join(tmpdir(), 'sigsyntax-')), 'syntax.mjs');
  writeFileSync(file, `${tables}\n${syntax}`);
  return import(pathToFileURL(file).href);
}

// Where the page marks bad fields: "LINE:COLUMN", the column in characters from 1.
function marked(colourLine, CP866, bytes) {
  const end = bytes.indexOf(0x1a);
  const text = [...(end >= 0 ? bytes.subarray(0, end) : bytes)].map((b) => String.fromCharCode(CP866[b])).join('');
  const state = { ended: false };
  const out = [];
  text.replace(/\r/g, '').split('\n').forEach((line, k) => {
    let column = 1;
    for (const [cls, piece] of colourLine(line, state)) {
      if (cls === 'sga-bad') out.push(`${k + 1}:${column}`);
      column += piece.length;
    }
  });
  return out;
}

const reported = (name, bytes) => runNative('sigasm', ['--strict', name], { [`${name}.SGA`]: bytes }).err
  .toString('latin1').split('\n').map((l) => /^[^:]*:(\d+):(\d+):/.exec(l)).filter(Boolean).map((m) => `${m[1]}:${m[2]}`);

describe('the editor marks the fields sigasm refuses', { skip: !haveNative() && 'the native programs are not built' }, () => {
  let syntax;
  before(async () => { syntax = await loadSyntax(); });
  const cases = [
    ...readdirSync(join(ROOT, 'examples')).filter((n) => n.endsWith('.SGA')).map((n) => [n, readFileSync(join(ROOT, 'examples', n))]),
    ...['BUSY', 'FILTER', 'HEAVY'].map((n) => [n, readFileSync(join(ROOT, 'sim/bench', `${n}.SGA`))]),
    ...Object.entries(SOURCES).filter(([name]) => name !== 'LONG' && name !== 'SHORT'),
  ];
  for (const [file, bytes] of cases) {
    it(file, () => {
      const name = file.replace('.SGA', '');
      assert.deepEqual(marked(syntax.colourLine, syntax.CP866, bytes), reported(name, bytes));
    });
  }
  it('a line that stops short is marked at its last field, where sigasm goes on into the next line', () => {
    assert.deepEqual(marked(syntax.colourLine, syntax.CP866, SOURCES.SHORT), ['1:8']);
    assert.ok(reported('SHORT', SOURCES.SHORT).every((at) => at.startsWith('2:')));
  });
});

// The symbolic form's colouring, from the form's own table of words (SGS_WORDS).
describe('the editor colours the symbolic form from its words', () => {
  let syntax;
  before(async () => { syntax = await loadSyntax(); });
  const classes = (line) => syntax.colourSymbolicLine(line).filter(([cls]) => cls).map(([cls, piece]) => `${cls}:${piece}`);

  it('every word of the table, in any letter case, and each numbered one at both ends of its range and past it', () => {
    const groups = new Set();
    for (const form of syntax.SGS_WORDS) {
      const want = `sgs-${form.group.toLowerCase()}`;
      groups.add(form.group);
      if (form.group === 'Operator' || form.group === 'Option') {
        assert.deepEqual(classes(form.text), [`${want}:${form.text}`], form.text);
        continue;
      }
      const spellings = (w) => [w, w.toLowerCase(), w.toUpperCase()];
      if (form.first === undefined) {
        for (const w of spellings(form.text)) assert.deepEqual(classes(w), [`${want}:${w}`], w);
        continue;
      }
      for (const w of spellings(`${form.text}${form.first}`)) assert.deepEqual(classes(w), [`${want}:${w}`], w);
      for (const w of [`${form.text}${form.last}`, `${form.text}00${form.last}`]) assert.deepEqual(classes(w), [`${want}:${w}`], w);
      const past = `${form.text}${form.last + 1}`;
      assert.deepEqual(classes(past), [`sgs-bad:${past}`], past);
    }
    assert.deepEqual([...groups].sort(), ['Analog', 'Cell', 'Constant', 'Keyword', 'Operation', 'Operator', 'Option', 'Shift', 'Unit']);
  });

  const LINES = [
    ['x <- IN0 ; the sample', ['sgs-operator:<-', 'sgs-analog:IN0', 'sgs-comment:; the sample']],
    ['y+=0.25*x', ['sgs-operator:+=', 'sgs-number:0.25', 'sgs-operator:*']],
    ['\tcell x, y = M3', ['sgs-keyword:cell', 'sgs-operator:,', 'sgs-operator:=', 'sgs-cell:M3']],
    ['rate 10000 Hz at 6000 kHz', ['sgs-keyword:rate', 'sgs-number:10000', 'sgs-unit:Hz', 'sgs-keyword:at', 'sgs-number:6000', 'sgs-unit:kHz']],
    ['y = 1e-3 * x --bits 20 --bogus', ['sgs-operator:=', 'sgs-number:1e-3', 'sgs-operator:*', 'sgs-option:--bits', 'sgs-number:20', 'sgs-bad:--bogus']],
    ['y -= .5 * t - 1/8', ['sgs-operator:-=', 'sgs-number:.5', 'sgs-operator:*', 'sgs-operator:-', 'sgs-number:1', 'sgs-operator:/', 'sgs-number:8']],
    ['M5X = m07', ['sgs-operator:=', 'sgs-cell:m07']],
    ['add y x r2 cnds', ['sgs-operation:add', 'sgs-shift:r2', 'sgs-analog:cnds']],
    ['x $ Ж', ['sgs-bad:$', 'sgs-bad:Ж']],
    ['OUT8 <- y', ['sgs-bad:OUT8', 'sgs-operator:<-']],
  ];
  it('a table of lines: names plain, comments anywhere, numbers, options, what the form has no use for', () => {
    for (const [line, want] of LINES) {
      assert.deepEqual(classes(line), want, line);
      assert.equal(syntax.colourSymbolicLine(line).map(([, piece]) => piece).join(''), line, `${line}: every character shown`);
    }
  });

  for (const file of readdirSync(join(ROOT, 'examples')).filter((n) => n.endsWith('.sgs')).sort()) {
    it(`${file} has no word in the error look`, () => {
      const text = [...readFileSync(join(ROOT, 'examples', file))].map((b) => String.fromCharCode(syntax.CP866[b])).join('');
      for (const line of text.replace(/\r/g, '').split('\n')) {
        assert.deepEqual(classes(line).filter((c) => c.startsWith('sgs-bad')), [], line);
      }
    });
  }
});
