/* The orders and pets of admitted stays as the ward last read them, kept
   between reads of the ward so that the next read asks only for the doses
   and what changed: reading a stay's orders through their index is the
   dearest part of the ward's reads, and both kinds change seldom.

   Sound only where every change set of the records is told to forget(): the
   store of this PC's own database tells each one made through it (this PC's
   screens, the phones, the clinic's other PCs) and a restore. A change of
   either kind forgets that kind whole; what a read started before the
   change brings back is not kept. */
export function wardMemory() {
  let generation = 0;
  let ordersByStay = new Map(); // admissionId -> every order of that stay
  let pets = new Map(); // petId -> pet

  return {
    // touched: the store's list of changes [{kind, id, op}]; a restore is op 'replace'.
    forget(touched) {
      const all = touched.some((c) => c.op === 'replace');
      if (all || touched.some((c) => c.kind === 'orders')) {
        ordersByStay = new Map();
        generation++;
      }
      if (all || touched.some((c) => c.kind === 'pets')) {
        pets = new Map();
        generation++;
      }
    },
    // Taken before a read: keep() stores its answers only if nothing was forgotten meanwhile.
    mark: () => generation,
    ordersOf: (admissionId) => ordersByStay.get(admissionId),
    pet: (petId) => pets.get(petId),
    /* The answers of a read started at `mark`: `stays` whose orders were
       read (all of them, none cut by a limit) and the pets found. */
    keep(mark, { stays, orders, found }) {
      if (mark !== generation) return;
      const own = new Map(stays.map((a) => [a.id, []]));
      for (const order of orders) own.get(order.admissionId)?.push(order);
      for (const [id, list] of own) ordersByStay.set(id, list);
      for (const pet of found) if (pet) pets.set(pet.id, pet);
    },
  };
}
