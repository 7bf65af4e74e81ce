// The veterinarian a bill is for (the sales by veterinarian report reads it):
// the cart offers the vet who saw the bill's pet today, else the signed-in
// vet; the user may pick another one or none.
import { app } from '../lib/app.js';

// Users who may be named on a bill: veterinarians and the clinic owner, as on medical records.
const mayTreat = (u) => u.role === 'vet' || u.role === 'owner';

/* {vets: [{id, name, active}], offered: vetId or ''} for a bill whose pet is
   `petId` (null: none picked). Read beside the cart's other reads. */
export async function defaultBillVet(store, petId) {
  const today = app.today();
  const [users, visits] = await Promise.all([
    store.listUsers(),
    petId ? store.query('visits', 'petId_date', { eq: [petId, today] }, { limit: 50 }) : [],
  ]);
  const vets = users.filter(mayTreat).sort((a, b) => String(a.name).localeCompare(String(b.name), 'th'));
  const known = new Set(vets.map((u) => u.id));
  const seenBy = visits.filter((v) => v.vetId && known.has(v.vetId)).sort((a, b) => (b.at ?? 0) - (a.at ?? 0))[0]?.vetId;
  const me = app.user();
  return { vets, offered: seenBy ?? (me?.role === 'vet' && known.has(me.id) ? me.id : '') };
}

// The vets the picker lists: the active ones, and the one chosen even when no longer active.
export const billVetChoices = (vet, chosen) => vet.vets.filter((u) => u.active !== false || u.id === chosen);
