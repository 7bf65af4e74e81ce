// The page's font lists cut down to the fonts this computer has: the
// families are read as CSS writes them, only missing ones are left out (in
// rules inside @media too), and a list is never left empty.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { familiesOf, keepPresentFonts, presentList } from '../../frontend/app/kernel/font-lists.js';

const BODY = '"Leelawadee UI", Sarabun, "Noto Sans Thai", "Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif';

test('families are read as written, quotes, commas inside quotes and blanks included', () => {
  const cases = [
    [BODY, ['"Leelawadee UI"', 'Sarabun', '"Noto Sans Thai"', '"Segoe UI Variable Text"', '"Segoe UI"', 'system-ui', 'sans-serif']],
    ['ui-monospace,Consolas,monospace', ['ui-monospace', 'Consolas', 'monospace']],
    ["'A, B' , C", ["'A, B'", 'C']],
    ['inherit', ['inherit']],
    ['', []],
  ];
  for (const [value, families] of cases) assert.deepEqual(familiesOf(value), families, value);
});

test('only the missing families are left out', () => {
  const has = (names) => (name) => names.includes(name);
  const cases = [
    // a Linux PC with none of the named fonts: the generic family alone
    [BODY, [], 'sans-serif'],
    // a Windows PC: nothing to leave out, the value untouched
    [BODY, ['leelawadee ui', 'sarabun', 'noto sans thai', 'segoe ui variable text', 'segoe ui', 'system-ui'], BODY],
    // a Linux PC with Sarabun
    [BODY, ['sarabun'], 'Sarabun, sans-serif'],
    ['ui-monospace,Consolas,monospace', [], 'monospace'],
    // nothing found at all: the list stays as it is
    ['"Nowhere A", "Nowhere B"', [], '"Nowhere A", "Nowhere B"'],
  ];
  for (const [value, names, expected] of cases) assert.equal(presentList(value, has(names)), expected, `${value} with ${names}`);
});

test('every rule with a font list is cut down, inside @media too; each family is looked for once', async () => {
  const rule = (selectorText, fontFamily) => ({ selectorText, style: { fontFamily } });
  const inScreen = [rule('body', BODY), rule('.appt-time', 'ui-monospace, Consolas, monospace')];
  const rules = [rule('body', 'system-ui, sans-serif'), rule('.q-wait', 'ui-monospace,Consolas,monospace'),
    rule('.sheet', '"Leelawadee UI", Loma, Tahoma, sans-serif'), rule('.card', ''), rule('button', 'inherit'),
    { conditionText: 'screen', cssRules: inScreen }];
  // Widths as an engine gives them: Loma is on this computer, every other
  // named font falls back to the generic family asked for.
  const probed = [];
  const context = {
    font: '',
    measureText() {
      const families = this.font.replace(/^40px /, '').split(', ');
      if (families.length > 1) probed.push(families[0]);
      const font = families[0] === 'Loma' ? 'Loma' : families.at(-1);
      return { width: { monospace: 600, serif: 500, Loma: 530 }[font] };
    },
  };
  const doc = { createElement: () => ({ getContext: () => context }), styleSheets: [{ cssRules: rules }, { get cssRules() { throw new Error('another origin'); } }],
    // a font of the page's own, not loaded yet: kept without looking
    fonts: [{ family: '"Tahoma"' }] };
  let pauses = 0;
  await keepPresentFonts(doc, { pause: async () => { pauses++; } });
  assert.deepEqual([...rules.slice(0, 5), ...inScreen].map((r) => r.style.fontFamily),
    ['sans-serif', 'monospace', 'Loma, Tahoma, sans-serif', '', 'inherit', 'sans-serif', 'monospace']);
  // nine named families looked for, each once
  assert.equal(pauses, 9);
  assert.equal(new Set(probed).size, 9);
});
