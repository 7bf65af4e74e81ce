// The global search in the top bar: owners, pets, phone numbers and H.N.,
// answered from the store's search index as one types. Arrows move through
// the results, Enter opens one, Esc closes the list.
import { html } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { combobox } from '../lib/combobox.js';
import { formatPhone } from '../rules/validate.js';

const { t } = app;

async function find(query) {
  const { owners, pets } = await app.store().search(query, { limit: 6 });
  return [
    { title: t('search.owners'), options: owners.map((o) => ({ screen: 'owners', item: o })) },
    { title: t('search.pets'), options: pets.map((p) => ({ screen: 'pets', item: p })) },
  ];
}

const optionView = ({ screen, item }) => html`
  <span class="gs-em" aria-hidden="true"><span class="ic">${app.icon(screen === 'owners' ? 'user' : 'paw')}</span></span>
  <span><span class="gs-t">${item.name}</span>
    <span class="gs-s">${screen === 'owners' ? formatPhone(item.phone) : `${item.hn} · ${t('species.' + item.species)} · ${item.ownerName}`}</span></span>`;

const view = () => html`<div class="gs-wrap">${combobox({
  id: 'globalSearch',
  label: t('search.placeholder'),
  find,
  optionView,
  onPick: ({ screen, item }) => app.go(screen, item.id),
  clearOnPick: true,
  listId: 'gs-drop',
  classes: { wrap: 'gs-box', input: 'gs-input', drop: 'gs-drop', option: 'gs-item' },
})}</div>`;

app.addTopbarItem({ area: 'middle', order: 10, view });
