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
