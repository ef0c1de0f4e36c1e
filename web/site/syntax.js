// The five-field syntax of a source line, from the instruction tables that the
// build puts before this code (ALU, ANALOG, CONSTANTS, CELLS, DAR, SHIFTS,
// MAX_FIELD, END_WORD): a field is coloured as good exactly where the assembler
// takes it, as the Vim syntax file does. Part of the page's module (app.js).

// The text after a prefix as the assembler reads the number: white space, a sign,
// digits up to the first non-digit (none reads as 0); a negative number is refused.
function numberIn(rest, first, last) {
  const m = /^[\t\v\f\r]*([+-]?)(\d*)/.exec(rest);
  const value = m[2] ? parseInt(m[2], 10) : 0;
  if (m[1] === '-' && value !== 0) return false;
  return value >= first && value <= last;
}
const numbered = (field, forms) =>
  forms.some((f) => field.startsWith(f.prefix) && numberIn(field.slice(f.prefix.length), f.first, f.last));
const isAnalog = (field) =>
  ANALOG.some((f) => (f.count === 1 ? field === f.text : field.startsWith(f.text) && numberIn(field.slice(f.text.length), 0, f.count - 1)));
const isCell = (field) => field === DAR || numbered(field, [CELLS]);
const isConstant = (field) => numbered(field, CONSTANTS);
const isShift = (field) => numbered(field, SHIFTS);
const fits = (field) => field.length <= MAX_FIELD;

// A source line as [class, text] pieces; `state.ended` once END was read.
export function colourLine(line, state) {
  if (state.ended) return [['sga-comment', line]];
  if (line.startsWith(';')) return [['sga-comment', line]];
  const pieces = [];
  let at = 0;
  const take = (re) => {
    re.lastIndex = at;
    const m = re.exec(line);
    if (!m || m.index !== at) return '';
    at += m[0].length;
    return m[0];
  };
  const gap = take(/ */y);
  if (gap) pieces.push(['', gap]);
  if (line.startsWith(';', at)) return [...pieces, ['sga-bad', line.slice(at)]];
  const opcode = take(/[^ ;]+/y);
  if (!opcode) return [...pieces, ['', line.slice(at)]];
  if (fits(opcode) && opcode === END_WORD) {
    state.ended = true;
    return [...pieces, ['sga-end', opcode], ['sga-comment', line.slice(at)]];
  }
  if (fits(opcode) && isAnalog(opcode)) return [...pieces, ['sga-op', opcode], ['sga-comment', line.slice(at)]];
  const good = fits(opcode) && ALU.includes(opcode);
  // The fields after the opcode: what each may hold, and what ends it.
  const places = [
    { ends: /[^ ]+/y, check: (f) => (isCell(f) ? 'sga-cell' : isConstant(f) ? 'sga-const' : '') },
    { ends: /[^ ]+/y, check: (f) => (isCell(f) ? 'sga-cell' : isConstant(f) ? 'sga-const' : '') },
    { ends: /[^ ]+/y, check: (f) => (isShift(f) ? 'sga-shift' : '') },
    { ends: /[^ ;]+/y, check: (f) => (isAnalog(f) ? 'sga-analog' : '') },
  ];
  const fields = [[good ? 'sga-op' : 'sga-bad', opcode]];
  for (const place of places) {
    const blanks = take(/ +/y);
    const field = take(place.ends);
    if (!field) {
      // The line ends before this field: the assembler would take the rest from
      // the next line, so the last field here is marked.
      if (blanks) fields.push(['', blanks]);
      fields[fields.length - 1 - (blanks ? 1 : 0)][0] = 'sga-bad';
      return [...pieces, ...fields, ['sga-comment', line.slice(at)]];
    }
    fields.push(['', blanks]);
    const kind = fits(field) ? place.check(field) : '';
    fields.push([kind || 'sga-bad', field]);
  }
  return [...pieces, ...fields, ['sga-comment', line.slice(at)]];
}

// ---- The symbolic form (.sgs), from its table of words (SGS_WORDS). ----
// A line is cut as the translator's lexer cuts it: blanks and tabs between
// tokens, ';' to the end of the line a comment, a word (a letter or '_', then
// letters, digits and '_'), a number (25, 0.5, .5, 1e-3), an option ("--" and
// letters), an operator of the table, or one character the form has no use for.
// A word of the table is coloured by its group in any letter case, a numbered
// one only within its range (M40, R14 and IN4 are bad); an option not in the
// table is bad; other words are names, plain.

const SGS_OPERATORS = SGS_WORDS.filter((w) => w.group === 'Operator').map((w) => w.text);
const SGS_OPTIONS = new Set(SGS_WORDS.filter((w) => w.group === 'Option').map((w) => w.text));
const SGS_PLAIN = new Map(SGS_WORDS.filter((w) => w.first === undefined && w.group !== 'Operator' && w.group !== 'Option')
  .map((w) => [w.text.toUpperCase(), w.group]));
const SGS_NUMBERED = SGS_WORDS.filter((w) => w.first !== undefined).map((w) => ({ ...w, prefix: w.text.toUpperCase() }));
const sgsClass = (group) => `sgs-${group.toLowerCase()}`;

// The class of a word: its group's, 'sgs-bad' for a numbered mnemonic out of its
// range, '' for a name.
function symbolicWord(word) {
  const upper = word.toUpperCase();
  const plain = SGS_PLAIN.get(upper);
  if (plain) return sgsClass(plain);
  let bad = false;
  for (const form of SGS_NUMBERED) {
    if (upper.length <= form.prefix.length || !upper.startsWith(form.prefix)) continue;
    const digits = upper.slice(form.prefix.length);
    if (!/^\d+$/.test(digits)) continue;
    const value = parseInt(digits, 10);
    if (value >= form.first && value <= form.last) return sgsClass(form.group);
    bad = true;
  }
  return bad ? 'sgs-bad' : '';
}

const SGS_TOKEN = /([ \t\v\f\r]+)|(;.*)|([A-Za-z_][A-Za-z0-9_]*)|(\d+(?:\.\d*)?(?:[eE][+-]?\d+)?|\.\d+(?:[eE][+-]?\d+)?)|(--[A-Za-z][A-Za-z0-9-]*)/y;

// A symbolic line as [class, text] pieces.
export function colourSymbolicLine(line) {
  const pieces = [];
  let at = 0;
  while (at < line.length) {
    SGS_TOKEN.lastIndex = at;
    const m = SGS_TOKEN.exec(line);
    if (m) {
      const [all, blanks, comment, word, number, option] = m;
      if (blanks) pieces.push(['', all]);
      else if (comment) pieces.push(['sgs-comment', all]);
      else if (word) pieces.push([symbolicWord(word), all]);
      else if (number) pieces.push(['sgs-number', all]);
      else if (option) pieces.push([SGS_OPTIONS.has(option) ? 'sgs-option' : 'sgs-bad', all]);
      at += all.length;
      continue;
    }
    const operator = SGS_OPERATORS.find((op) => line.startsWith(op, at));
    const piece = operator || line[at];
    pieces.push([operator ? 'sgs-operator' : 'sgs-bad', piece]);
    at += piece.length;
  }
  return pieces;
}
