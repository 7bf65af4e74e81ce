// The page's font lists cut down to the fonts this computer has: the
// families are read as CSS writes them, only missing ones are left out (in
// rules inside @media too), and a list is never left empty.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MEMORY_KEY, cutAsRemembered, familiesOf, keepPresentFonts, presentList } from '../../frontend/app/kernel/font-lists.js';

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

// A page of two sheets as the engine gives them: rules with a style whose
// font list can be read and set, one of them inside @media.
function pageOf(lists) {
  const rule = (fontFamily) => ({ style: { fontFamily } });
  const [body, mono, sheet] = lists.map(rule);
  const media = { conditionText: 'screen', cssRules: [rule(''), sheet] };
  return { doc: { styleSheets: [{ cssRules: [body, rule('')] }, { cssRules: [mono, media] }] }, rules: [body, mono, sheet] };
}

// Widths as an engine gives them on a computer with these fonts ({name:
// width}): any other named font falls back to the generic family asked for.
function computerWith(fonts) {
  return {
    font: '',
    measureText() {
      const families = this.font.replace(/^40px /, '').split(', ');
      const font = fonts[families[0]] ? families[0] : families.at(-1);
      return { width: fonts[font] ?? { monospace: 600, serif: 500 }[font] };
    },
  };
}
const canvasOf = (context) => ({ createElement: () => ({ getContext: () => context }) });

function memoryStorage() {
  const items = new Map();
  return { getItem: (k) => (items.has(k) ? items.get(k) : null), setItem: (k, v) => items.set(k, String(v)) };
}

test('the next start cuts the lists as the last one found them, before any font is looked for', async () => {
  const written = [BODY, 'ui-monospace, Consolas, monospace', '"Leelawadee UI", Loma, Tahoma, sans-serif'];
  const storage = memoryStorage();
  const first = pageOf(written);
  await keepPresentFonts({ ...first.doc, ...canvasOf(computerWith({ Loma: 530 })) }, { pause: async () => {}, storage });
  const cut = ['sans-serif', 'monospace', 'Loma, sans-serif'];
  assert.deepEqual(first.rules.map((r) => r.style.fontFamily), cut);

  // The next start: cut from memory, nothing measured.
  const next = pageOf(written);
  cutAsRemembered(next.doc, storage);
  assert.deepEqual(next.rules.map((r) => r.style.fontFamily), cut);

  // After its first screen the fonts are looked for again from the lists as
  // written: Tahoma, installed since, is back in its list, and remembered.
  await keepPresentFonts({ ...next.doc, ...canvasOf(computerWith({ Loma: 530, Tahoma: 545 })) }, { pause: async () => {}, storage });
  const withTahoma = ['sans-serif', 'monospace', 'Loma, Tahoma, sans-serif'];
  assert.deepEqual(next.rules.map((r) => r.style.fontFamily), withTahoma);
  const third = pageOf(written);
  cutAsRemembered(third.doc, storage);
  assert.deepEqual(third.rules.map((r) => r.style.fontFamily), withTahoma);
});

test('a remembered list is taken only for the list it was cut from, and only as a cut of it', () => {
  const written = [BODY, 'ui-monospace, Consolas, monospace', '"Leelawadee UI", Loma, Tahoma, sans-serif'];
  const cases = [
    // the page changed since: another list at that place
    [[{ at: [0, 0], written: 'system-ui, sans-serif', cut: 'sans-serif' }], written],
    // a family the written list does not name
    [[{ at: [0, 0], written: BODY, cut: '"Comic Sans MS", sans-serif' }], written],
    // no such place, a bad place, nothing to cut to, not a list of entries
    [[{ at: [5, 0], written: BODY, cut: 'sans-serif' }, { at: [0, -1], written: BODY, cut: 'sans-serif' }, { at: [0, 0], written: BODY, cut: '' }], written],
    ['{"not": "entries"}', written],
    ['not json', written],
    // the rule inside @media, found by its place
    [[{ at: [1, 1, 1], written: written[2], cut: 'Loma, sans-serif' }], [written[0], written[1], 'Loma, sans-serif']],
  ];
  for (const [memory, expected] of cases) {
    const page = pageOf(written);
    const storage = memoryStorage();
    storage.setItem(MEMORY_KEY, typeof memory === 'string' ? memory : JSON.stringify(memory));
    cutAsRemembered(page.doc, storage);
    assert.deepEqual(page.rules.map((r) => r.style.fontFamily), expected, JSON.stringify(memory));
  }
});
