// The global search in the top bar: owners, pets, phone numbers and H.N.,
// answered from the store's search index as one types. Arrows move through
// the results, Enter opens one, Esc closes the list.
import { html, nothing } from './lib/lit.js';
import { app } from './lib/app.js';
import { formatPhone } from './rules/validate.js';

const { t } = app;
const ui = { query: '', results: null, active: 0, open: false, seq: 0 };

const items = () => (ui.results ? [...ui.results.owners.map((o) => ['owners', o]), ...ui.results.pets.map((p) => ['pets', p])] : []);

async function lookUp(query) {
  ui.query = query;
  const seq = ++ui.seq;
  if (!query.trim()) {
    ui.results = null;
    ui.open = false;
    app.refresh();
    return;
  }
  const results = await app.store().search(query, { limit: 6 });
  if (seq !== ui.seq) return;
  ui.results = results;
  ui.active = 0;
  ui.open = true;
  app.refresh();
}

function open([screen, item]) {
  ui.open = false;
  ui.query = '';
  ui.results = null;
  app.go(screen, item.id);
}

function onKey(e) {
  const list = items();
  if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && list.length) {
    e.preventDefault();
    ui.open = true;
    ui.active = (ui.active + (e.key === 'ArrowDown' ? 1 : list.length - 1)) % list.length;
    app.refresh();
  } else if (e.key === 'Enter' && ui.open && list[ui.active]) {
    e.preventDefault();
    open(list[ui.active]);
  } else if (e.key === 'Escape' && ui.open) {
    ui.open = false;
    app.refresh();
  }
}

function itemView(entry, index) {
  const [screen, item] = entry;
  const active = index === ui.active;
  return html`<div class="gs-item" role="option" id=${'gs-opt-' + index} aria-selected=${active ? 'true' : 'false'}
      style=${active ? 'background:#f0fdfa' : ''} @mousedown=${(e) => { e.preventDefault(); open(entry); }}>
    <span class="gs-em" aria-hidden="true"><span class="ic">${app.icon(screen === 'owners' ? 'user' : 'paw')}</span></span>
    <span><span class="gs-t">${item.name}</span>
      <span class="gs-s">${screen === 'owners' ? formatPhone(item.phone) : `${item.hn} · ${t('species.' + item.species)} · ${item.ownerName}`}</span></span>
  </div>`;
}

function view() {
  const list = items();
  const owners = ui.results?.owners.length ?? 0;
  return html`<div class="gs-wrap">
    <div class="gs-box"><input type="search" id="globalSearch" role="combobox" autocomplete="off"
      placeholder=${t('search.placeholder')} aria-label=${t('search.placeholder')} aria-controls="gs-drop"
      aria-expanded=${ui.open ? 'true' : 'false'} aria-activedescendant=${ui.open && list.length ? 'gs-opt-' + ui.active : nothing}
      .value=${ui.query} @input=${(e) => lookUp(e.target.value)} @keydown=${onKey}
      @blur=${() => { ui.open = false; app.refresh(); }}></div>
    ${ui.open ? html`<div class="gs-drop" id="gs-drop" role="listbox">
      ${list.length === 0 ? html`<div class="gs-empty">${t('search.none', { query: ui.query })}</div>` : nothing}
      ${owners ? html`<div class="gs-sec">${t('search.owners')}</div>` : nothing}
      ${list.slice(0, owners).map((e, i) => itemView(e, i))}
      ${list.length > owners ? html`<div class="gs-sec">${t('search.pets')}</div>` : nothing}
      ${list.slice(owners).map((e, i) => itemView(e, owners + i))}
    </div>` : nothing}
  </div>`;
}

app.addTopbarItem({ area: 'middle', order: 10, view });
