/* The page's font lists name fonts of several systems ("Leelawadee UI" and
   "Segoe UI" on Windows, Sarabun or Noto Sans Thai where installed). The
   engine looks every missing one up again at each new size and weight of
   text, a few milliseconds each on a Linux PC: 20 ms and more the first
   time a screen shows a size it has not shown before. So once, after the
   first screen, the page's font lists are cut down to the fonts this
   computer has: the same fonts are chosen as before (a missing font is never
   chosen), only the missing ones are no longer looked for. */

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

// Every style rule with a font list, inside grouping rules (@media ...) too.
function* fontRules(rules) {
  for (const rule of rules) {
    if (rule.style?.fontFamily) yield rule;
    if (rule.cssRules?.length) yield* fontRules(rule.cssRules);
  }
}

/* Cuts the font lists of the document's style rules down to the fonts this
   computer has. Each family is looked for in a task of its own (`pause`
   between them), so that the page answers meanwhile. */
export async function keepPresentFonts(doc = globalThis.document, { pause = () => new Promise((r) => setTimeout(r, 0)) } = {}) {
  const context = doc?.createElement('canvas').getContext?.('2d');
  if (!context) return;
  const rules = [];
  for (const sheet of doc.styleSheets) {
    try {
      rules.push(...fontRules(sheet.cssRules));
    } catch {
      // a sheet of another origin: left as it is
    }
  }
  const probe = fontProbe(context);
  // A font of the page's own (@font-face) may not have loaded yet: kept.
  const found = new Map([...(doc.fonts ?? [])].map((face) => [nameOf(face.family), true]));
  for (const rule of rules) {
    for (const family of familiesOf(rule.style.fontFamily)) {
      const name = nameOf(family);
      if (GENERIC.has(name) || found.has(name)) continue;
      found.set(name, probe(family));
      await pause();
    }
  }
  for (const rule of rules) {
    const value = rule.style.fontFamily;
    const list = presentList(value, (name) => found.get(name) !== false);
    if (list !== value) rule.style.fontFamily = list;
  }
}
