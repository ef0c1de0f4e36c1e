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
