// The customer picker: a field that finds owners and pets as one types and
// offers them in a drop-down under it, each pet with its owner and a red
// allergy flag. Keyboard: arrows move, Enter picks, Esc closes.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { combobox, resetCombobox } from '../lib/combobox.js';

const { t } = app;

async function find(query) {
  const found = await app.store().search(query, { limit: 8 });
  return [{
    options: [...found.pets.map((p) => ({ kind: 'pet', ...p })), ...found.owners.map((o) => ({ kind: 'owner', ...o }))],
  }];
}

const optionView = (o) => (o.kind === 'pet'
  ? html`<b>${o.name}</b> <span class="muted">${o.hn} · ${t('species.' + o.species)} · ${o.ownerName}</span>
      ${o.allergy ? html` <span class="cust-alg">⚠ ${t('pets.allergies')}</span>` : nothing}`
  : html`<b>${o.name}</b> <span class="muted">${o.phone}</span>`);

// picker({id, label, onPick(option), clearOnPick}): option is {kind: 'pet',
// id, ownerId, name, hn, species, ownerName, allergy} or {kind: 'owner', id,
// name, phone}; clearOnPick empties the box once an option is picked.
const picker = ({ id, label, onPick, clearOnPick = false }) => combobox({
  id, label, find, optionView, onPick, clearOnPick, classes: { wrap: 'cust-picker', drop: 'cust-drop', option: 'cust-opt' },
});

/* petPicker({id, label, onPet(pet, owner)}): the customer picker for a
   screen that works on a pet: a picked pet comes with its owner's record
   (read before onPet runs, so a double pick opens one form), a picked owner
   opens the owner's page (where their pets are). */
const petPickers = new Map(); // id -> {onPet, pick}: one opener per picker, whatever the renders
function petPicker({ id, label, onPet }) {
  if (!petPickers.has(id)) {
    const entry = {
      onPet,
      pick: app.opener(async (o) => {
        if (o.kind !== 'pet') { app.go('owners', o.id); return; }
        const pet = await app.store().get('pets', o.id);
        const owner = pet ? await app.store().get('owners', pet.ownerId) : null;
        if (pet) entry.onPet(pet, owner);
      }),
    };
    petPickers.set(id, entry);
  }
  const entry = petPickers.get(id);
  entry.onPet = onPet;
  return picker({ id, label, onPick: entry.pick });
}

app.provide('customerPicker', picker);
// Empties the picker `id` (a new sale starts with no customer typed).
app.provide('customerPicker.clear', resetCombobox);
app.provide('petPicker', petPicker);
