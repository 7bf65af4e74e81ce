// What the store holds to when a record is deleted, whoever asks: a record
// that others still refer to stays, so that no pet is left pointing at an
// owner who is gone, no visit or stay at a pet who is gone, and no owed
// money leaves the clinic's outstanding total unnoticed. The refusal says
// what still refers to the record. (A sold product is the sale guard's.)
import { formatBaht } from '../rules/money.js';
import { DELETE_TEXTS, StoreError } from './messages.js';

/* The references of each kind: [name, stores read, counter(tx, id,
   stored record) -> how many]. A counter reads through an index of the
   referring kind, never a whole store. */
const countIn = (kind, index) => (tx, id) => tx.objectStore(kind).index(index).count(id);

// A pet's bills are its owner's bills whose lines name the pet.
async function petBills(tx, id, pet) {
  if (typeof pet.ownerId !== 'string' || pet.ownerId === '') return 0;
  const bills = await tx.objectStore('bills').index('ownerId').getAll(pet.ownerId);
  return bills.filter((b) => Array.isArray(b.lines) && b.lines.some((l) => l?.petId === id)).length;
}

const REFERENCES = Object.freeze({
  owners: [
    ['pets', ['pets'], countIn('pets', 'ownerId')],
    ['bills', ['bills'], countIn('bills', 'ownerId')],
  ],
  pets: [
    ['visits', ['visits'], countIn('visits', 'petId')],
    ['vaccines', ['vaccines'], countIn('vaccines', 'petId')],
    ['admissions', ['admissions'], countIn('admissions', 'petId')],
    ['appointments', ['appointments'], countIn('appointments', 'petId')],
    ['bills', ['bills'], petBills],
  ],
});

// Further stores a delete reads for its check (added to the transaction).
export function storesToCheckDelete(change) {
  if (change.op !== 'delete' || !Object.hasOwn(REFERENCES, change.kind)) return [];
  return REFERENCES[change.kind].flatMap(([, stores]) => stores);
}

/* What still refers to the stored record `existing` of `kind`:
   {name: count} of the referring records found, and `creditSatang` for an
   owner whose balance is not settled. Empty when nothing does. */
export async function referencesTo(tx, kind, existing) {
  const found = {};
  const checks = Object.hasOwn(REFERENCES, kind) ? REFERENCES[kind] : [];
  const counts = await Promise.all(checks.map(([, , counter]) => counter(tx, existing.id, existing)));
  checks.forEach(([name], i) => { if (counts[i] > 0) found[name] = counts[i]; });
  const balance = kind === 'owners' && Number.isSafeInteger(existing.creditSatang) ? existing.creditSatang : 0;
  if (balance !== 0) found.creditSatang = balance;
  return found;
}

// The Thai sentence naming what refers to the record.
function refusalText(kind, found) {
  const parts = Object.entries(found).map(([name, n]) => (name === 'creditSatang'
    ? (n > 0 ? DELETE_TEXTS.owed : DELETE_TEXTS.credit).replace('{baht}', formatBaht(Math.abs(n)))
    : DELETE_TEXTS.refs[name].replace('{n}', String(n))));
  const list = parts.length > 1 ? `${parts.slice(0, -1).join(' ')} และ${parts.at(-1)}` : parts[0];
  return DELETE_TEXTS.refused.replace('{what}', DELETE_TEXTS.kinds[kind]).replace('{refs}', list);
}

/* Refuses (CONSTRAINT, with data.refs) the delete of the stored record
   `existing` of `kind` while anything refers to it. */
export async function checkDelete(tx, kind, existing) {
  const found = await referencesTo(tx, kind, existing);
  if (Object.keys(found).length === 0) return;
  throw new StoreError('CONSTRAINT', `${kind} ${existing.id} is referred to`, { refs: found }, refusalText(kind, found));
}
