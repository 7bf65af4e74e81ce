// The starter catalogue seeded once, when the first user who may edit the
// catalogue and its stock (the clinic's owner) signs in: on a new clinic's
// first start, or on the first start after this program gained its point of
// sale. A clinic that has products already (restored) only gets the mark.
import { app } from '../lib/app.js';
import { SEED_MARK, seedChanges } from '../rules/catalog-seed.js';

const { t } = app;

async function seedCatalogue() {
  if (!['catalog.edit', 'stock', 'settings.edit'].every((right) => app.can(right))) return;
  const store = app.store();
  if (await store.get('meta', SEED_MARK)) return;
  const at = Date.now();
  const rows = Array.isArray(globalThis.SEED_CATALOG) ? globalThis.SEED_CATALOG : [];
  const changes = (await store.count('products')) > 0
    ? [{ op: 'put', kind: 'meta', record: { id: SEED_MARK, value: { at, rows: 0 } } }]
    : seedChanges(rows, { date: app.today(), at });
  const result = await app.commit(changes);
  // Another PC seeded at the same moment: its catalogue is the one.
  if (!result.ok && result.code !== 'CONFLICT') app.notify(t('pos.seedFailed', { error: result.message }), 'error');
}

app.onSignIn(seedCatalogue);
