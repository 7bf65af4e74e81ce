// The customer picker: a field that finds owners and pets as one types and
// offers them in a drop-down under it, each pet with its owner and a red
// allergy flag. Keyboard: arrows move, Enter picks, Esc closes.
import { html, nothing } from './lib/lit.js';
import { app } from './lib/app.js';

const { t } = app;
const pickers = new Map(); // picker id -> {query, options, active, open}

function stateOf(id) {
  if (!pickers.has(id)) pickers.set(id, { query: '', options: [], active: 0, open: false, seq: 0 });
  return pickers.get(id);
}

async function lookUp(s, query) {
  s.query = query;
  const seq = ++s.seq;
  if (!query.trim()) {
    s.options = [];
    s.open = false;
    app.refresh();
    return;
  }
  const found = await app.store().search(query, { limit: 8 });
  if (seq !== s.seq) return; // a later keystroke already answered
  s.options = [
    ...found.pets.map((p) => ({ kind: 'pet', ...p })),
    ...found.owners.map((o) => ({ kind: 'owner', ...o })),
  ];
  s.active = 0;
  s.open = true;
  app.refresh();
}

// picker({id, label, onPick(option)}): option is {kind: 'pet', id, ownerId,
// name, hn, species, ownerName, allergy} or {kind: 'owner', id, name, phone}.
function picker({ id, label, onPick }) {
  const s = stateOf(id);
  const choose = (option) => {
    s.open = false;
    app.refresh();
    onPick(option);
  };
  const onKey = (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!s.options.length) return;
      s.open = true;
      s.active = (s.active + (e.key === 'ArrowDown' ? 1 : s.options.length - 1)) % s.options.length;
      app.refresh();
    } else if (e.key === 'Enter' && s.open && s.options[s.active]) {
      e.preventDefault();
      choose(s.options[s.active]);
    } else if (e.key === 'Escape' && s.open) {
      e.stopPropagation();
      s.open = false;
      app.refresh();
    }
  };
  const listId = id + '-list';
  return html`<div class="cust-picker" style="position:relative">
    <input class="inp" id=${id} type="search" role="combobox" autocomplete="off" placeholder=${label} aria-label=${label}
      aria-expanded=${s.open ? 'true' : 'false'} aria-controls=${listId} .value=${s.query}
      @input=${(e) => lookUp(s, e.target.value)} @keydown=${onKey}>
    ${s.open ? html`<div class="cust-drop" id=${listId} role="listbox">
      ${s.options.length === 0 ? html`<div class="gs-empty">${t('search.none', { query: s.query })}</div>` : nothing}
      ${s.options.map((o, i) => html`<div class="cust-opt" role="option" aria-selected=${i === s.active ? 'true' : 'false'}
          style=${i === s.active ? 'background:#f0fdfa' : ''} @mousedown=${(e) => { e.preventDefault(); choose(o); }}>
        ${o.kind === 'pet'
          ? html`<b>${o.name}</b> <span class="muted">${o.hn} · ${t('species.' + o.species)} · ${o.ownerName}</span>
              ${o.allergy ? html` <span class="cust-alg">⚠ ${t('pets.allergies')}</span>` : nothing}`
          : html`<b>${o.name}</b> <span class="muted">${o.phone}</span>`}
      </div>`)}
    </div>` : nothing}
  </div>`;
}

/* petPicker({id, label, onPet(pet, owner)}): the customer picker for a
   screen that works on a pet: a picked pet comes with its owner's record,
   a picked owner opens the owner's page (where their pets are). */
function petPicker({ id, label, onPet }) {
  return picker({ id, label, onPick: async (o) => {
    if (o.kind !== 'pet') { app.go('owners', o.id); return; }
    const pet = await app.store().get('pets', o.id);
    const owner = pet ? await app.store().get('owners', pet.ownerId) : null;
    if (pet) onPet(pet, owner);
  } });
}

app.provide('customerPicker', picker);
app.provide('petPicker', petPicker);
