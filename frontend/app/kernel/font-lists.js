/* The page's font lists name fonts of several systems ("Leelawadee UI" and
   "Segoe UI" on Windows, Sarabun or Noto Sans Thai where installed). The
   engine looks every missing one up again at each new size and weight of
   text, a few milliseconds each on a Linux PC: 20 ms and more the first
   time a screen shows a size it has not shown before. So once, after the
   first screen, the page's font lists are cut down to the fonts this
   computer has: the same fonts are chosen as before (a missing font is never
   chosen), only the missing ones are no longer looked for.
   The lists so cut are remembered on this computer, and the next start cuts
   them so before its first screen is worked out: the lookups of the missing
   fonts were most of the time the page's first style took (about 13 of
   20 ms on a Linux PC). The fonts are looked for again after each first
   screen, from the lists as written, so a font installed since the last
   start is in the lists from then on. */

// Generic families: always there, never looked up as a font of that name.
const GENERIC = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'inherit', 'initial', 'unset']);
// Text whose width tells fonts apart (Latin and Thai, wide and narrow).
const PROBE_TEXT = 'mmmmmmmmmmlliWW 0123456789 กขฃคฅฆงจฉชซ';
const PROBE_SIZE = '40px';

// The families of a font-family value, as written ("Segoe UI" with its quotes).
export function familiesOf(value) {
  const out = [];
  let current = '';
  let quote = '';
  for (const c of value) {
    if (quote) {
      current += c;
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") {
      quote = c;
      current += c;
    } else if (c === ',') {
      out.push(current.trim());
      current = '';
    } else {
      current += c;
    }
  }
  if (current.trim()) out.push(current.trim());
  return out;
}

const nameOf = (family) => family.replace(/^(["'])(.*)\1$/, '$2').toLowerCase();

/* Whether the engine finds a font for a family: text set in it, falling
   back to a generic family, is not as wide as in the generic family alone
   (two generic families, so that a font as wide as one of them is still
   seen). */
function fontProbe(context) {
  const width = (font) => {
    context.font = `${PROBE_SIZE} ${font}`;
    return context.measureText(PROBE_TEXT).width;
  };
  const baselines = ['monospace', 'serif'].map((generic) => [generic, width(generic)]);
  return (family) => baselines.some(([generic, w]) => width(`${family}, ${generic}`) !== w);
}

// The list without its missing families (`present(name)`); unchanged when
// nothing is missing or nothing would be left.
export function presentList(value, present) {
  const families = familiesOf(value);
  const kept = families.filter((f) => GENERIC.has(nameOf(f)) || present(nameOf(f)));
  return kept.length === families.length || kept.length === 0 ? value : kept.join(', ');
}

// Every style rule with a font list, inside grouping rules (@media ...) too,
// with where it is: `at` holds its index in each list of rules on the way.
function* fontRules(rules, at) {
  for (let i = 0; i < rules.length; i++) {
    const rule = rules[i];
    if (rule.style?.fontFamily) yield { rule, at: [...at, i] };
    if (rule.cssRules?.length) yield* fontRules(rule.cssRules, [...at, i]);
  }
}

function documentFontRules(doc) {
  const found = [];
  [...doc.styleSheets].forEach((sheet, index) => {
    try {
      found.push(...fontRules(sheet.cssRules, [index]));
    } catch {
      // a sheet of another origin: left as it is
    }
  });
  return found;
}

// The rule at `at` (sheet index, then rule indexes), if there is one.
function ruleAt(doc, [sheet, ...path]) {
  try {
    let rules = doc.styleSheets[sheet]?.cssRules;
    let rule = null;
    for (const i of path) {
      rule = rules?.[i] ?? null;
      rules = rule?.cssRules;
    }
    return rule;
  } catch {
    return null;
  }
}

/* Where the cut lists are remembered: [{at, written, cut}] for each rule
   whose list was cut. By place, so that the next start touches those rules
   only: reading every rule's style (to find the lists) would cost the
   page's first style a few milliseconds of its own. */
export const MEMORY_KEY = 'qel.fontLists';
// The lists as the page wrote them, of the rules cut from memory.
const written = new WeakMap();
const writtenList = (rule) => written.get(rule) ?? rule.style.fontFamily;

const isPlace = (at) => Array.isArray(at) && at.length >= 2 && at.every((i) => Number.isSafeInteger(i) && i >= 0);

// `storage`: the page's local storage unless given (reading it may throw too).
function readMemory(storage) {
  try {
    const memory = JSON.parse((storage ?? globalThis.localStorage)?.getItem(MEMORY_KEY) ?? 'null');
    return Array.isArray(memory) ? memory : [];
  } catch {
    return [];
  }
}

/* Cuts the lists as the last start on this computer cut them (nothing when
   it remembers none). A rule is cut only when it still holds the list as
   written then, and only to a list that leaves some of its families out:
   nothing else a stored value might say is taken. */
export function cutAsRemembered(doc = globalThis.document, storage = null) {
  for (const entry of readMemory(storage)) {
    const { at, written: value, cut } = entry ?? {};
    if (!isPlace(at) || typeof value !== 'string' || typeof cut !== 'string' || cut === value) continue;
    const rule = ruleAt(doc, at);
    if (!rule?.style || rule.style.fontFamily !== value) continue;
    const families = familiesOf(cut);
    const allowed = new Set(familiesOf(value));
    if (families.length === 0 || !families.every((f) => allowed.has(f))) continue;
    written.set(rule, value);
    rule.style.fontFamily = cut;
  }
}

/* Cuts the font lists of the document's style rules down to the fonts this
   computer has. Each family is looked for in a task of its own (`pause`
   between them), so that the page answers meanwhile. */
export async function keepPresentFonts(doc = globalThis.document, {
  pause = () => new Promise((r) => setTimeout(r, 0)),
  storage = null,
} = {}) {
  const context = doc?.createElement('canvas').getContext?.('2d');
  if (!context) return;
  const rules = documentFontRules(doc);
  const probe = fontProbe(context);
  // A font of the page's own (@font-face) may not have loaded yet: kept.
  const found = new Map([...(doc.fonts ?? [])].map((face) => [nameOf(face.family), true]));
  for (const { rule } of rules) {
    for (const family of familiesOf(writtenList(rule))) {
      const name = nameOf(family);
      if (GENERIC.has(name) || found.has(name)) continue;
      found.set(name, probe(family));
      await pause();
    }
  }
  const memory = [];
  for (const { rule, at } of rules) {
    const value = writtenList(rule);
    const list = presentList(value, (name) => found.get(name) !== false);
    if (list !== rule.style.fontFamily) rule.style.fontFamily = list;
    if (list !== value) memory.push({ at, written: value, cut: list });
  }
  try {
    (storage ?? globalThis.localStorage)?.setItem(MEMORY_KEY, JSON.stringify(memory));
  } catch {
    // not remembered: the next start cuts them after its first screen
  }
}
