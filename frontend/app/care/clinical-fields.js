// What the medical forms (visits, vaccinations) share: the veterinarians to
// choose from, the one offered first, and the right to write medical records.
import { app } from '../lib/app.js';

const { t } = app;

/* The users who may sign medical records (veterinarians and the clinic
   owner), active ones by name; `keepId` keeps a former one that an older
   record names. */
export async function loadVets(keepId = '') {
  const users = await app.store().query('users', 'name', null, { limit: 1000 });
  return users.filter((u) => (u.role === 'vet' || u.role === 'owner') && (u.active !== false || u.id === keepId));
}

// The veterinarian offered first: the signed-in user when they may sign, else the first one.
export function defaultVetId(vets, current) {
  if (current && vets.some((v) => v.id === current)) return current;
  const me = app.user();
  if (me && vets.some((v) => v.id === me.id)) return me.id;
  return vets[0]?.id ?? '';
}

// Refuses a change of a medical record by a user without the right, with a message.
export function mayEditMedical() {
  if (app.can('medical.edit')) return true;
  app.notify(t('clinical.noRight'), 'error');
  return false;
}
