// The one combobox of the application: a search box that offers what it
// finds in a list under it as one types (the global search, the customer
// picker). Arrows move through the offers, Enter picks, Esc closes the
// list; a slower answer to an earlier keystroke never replaces a later one
// (latest-only.js).
import { html, nothing } from './lit.js';
import { app } from './app.js';
import { latestOnly } from './latest-only.js';

const { t } = app;
const boxes = new Map(); // id -> {query, groups, active, open, find, look}

function stateOf(id) {
  if (!boxes.has(id)) {
    const s = { query: '', groups: [], active: 0, open: false, find: null };
    s.look = latestOnly((query) => s.find(query), (query, groups) => {
      Object.assign(s, { groups: groups.filter((g) => g.options.length), active: 0, open: true });
      app.refresh();
    });
    boxes.set(id, s);
  }
  return boxes.get(id);
}

const offers = (s) => s.groups.flatMap((g) => g.options);

function lookUp(s, query) {
  s.query = query;
  if (query.trim()) return s.look(query);
  s.look.cancel();
  Object.assign(s, { groups: [], open: false });
  app.refresh();
  return undefined;
}

// Empties the box `id`: no text left in it and no list open.
export function resetCombobox(id) {
  const s = boxes.get(id);
  if (!s) return;
  s.look.cancel();
  Object.assign(s, { query: '', groups: [], active: 0, open: false });
}

/* combobox({id, label, find(query) -> Promise of [{title?, options}],
     optionView(option) -> template, onPick(option), clearOnPick, classes, listId}):
   classes {wrap, input, drop, option} style the box where it sits; the
   list's id is listId (id + "-list" unless given). */
export function combobox({ id, label, find, optionView, onPick, clearOnPick = false, classes = {}, listId = id + '-list' }) {
  const s = stateOf(id);
  s.find = find;
  const list = offers(s);
  const choose = (option) => {
    // A look-up still running for the text typed so far must not open the list again.
    s.look.cancel();
    Object.assign(s, { open: false }, clearOnPick ? { query: '', groups: [] } : {});
    app.refresh();
    onPick(option);
  };
  const onKey = (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!list.length) return;
      s.open = true;
      s.active = (s.active + (e.key === 'ArrowDown' ? 1 : list.length - 1)) % list.length;
      app.refresh();
    } else if (e.key === 'Enter' && s.open && list[s.active]) {
      e.preventDefault();
      choose(list[s.active]);
    } else if (e.key === 'Escape' && s.open) {
      e.stopPropagation();
      s.open = false;
      app.refresh();
    }
  };
  let index = 0;
  const optionRow = (option) => {
    const i = index++;
    return html`<div class="cb-opt ${classes.option ?? ''}" role="option" id=${`${id}-opt-${i}`}
        aria-selected=${i === s.active ? 'true' : 'false'} @mousedown=${(e) => { e.preventDefault(); choose(option); }}>
      ${optionView(option)}</div>`;
  };
  return html`<div class="cb ${classes.wrap ?? ''}">
    <input class=${classes.input ?? 'inp'} id=${id} type="search" role="combobox" autocomplete="off" placeholder=${label}
      aria-label=${label} aria-autocomplete="list" aria-controls=${listId} aria-expanded=${s.open ? 'true' : 'false'}
      aria-activedescendant=${s.open && list.length ? `${id}-opt-${s.active}` : nothing}
      .value=${s.query} @input=${(e) => lookUp(s, e.target.value)} @keydown=${onKey}
      @blur=${() => { if (s.open) { s.open = false; app.refresh(); } }}>
    ${s.open ? html`<div class="cb-drop ${classes.drop ?? ''}" id=${listId} role="listbox" aria-label=${label}>
      ${list.length === 0 ? html`<div class="gs-empty">${t('search.none', { query: s.query })}</div>` : nothing}
      ${s.groups.map((g) => html`${g.title ? html`<div class="gs-sec" role="presentation">${g.title}</div>` : nothing}${g.options.map(optionRow)}`)}
    </div>` : nothing}
  </div>`;
}
