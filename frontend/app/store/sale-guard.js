// What the store holds to for the records of the point of sale and the
// stock, whoever writes them: movements and payments are never changed or
// deleted (stock on hand and the day's takings are their sums); a bill is
// voided, never deleted, and after it was made only its payment figures and
// its void move; a product that was sold or moved is retired, not deleted;
// and every such record has the shape its checker accepts.
import { recordValidators } from '../rules/validate.js';
import { billRight, movementRight, roleCan } from '../rules/roles.js';
import { SALE_TEXTS, StoreError } from './messages.js';

const forbidden = (detail) => new StoreError('FORBIDDEN', detail);

// The fields of a stored bill that a later change may move.
const BILL_MOVING_FIELDS = Object.freeze(['paidSatang', 'dueSatang', 'status', 'voided']);

const SALE_KINDS = Object.freeze(['products', 'lots', 'movements', 'bills', 'payments', 'heldCarts', 'dayCloses']);

// Further stores a change reads for its checks (added to the transaction).
export function storesToCheck(change) {
  return change.kind === 'products' && change.op === 'delete' ? ['bills', 'movements'] : [];
}

function needs(actor, right) {
  if (!roleCan(actor.role, right)) throw forbidden(`needs ${right}`);
}

function checkShape(kind, next) {
  const checked = recordValidators[kind](next);
  if (checked.ok) return;
  const field = Object.keys(checked.errors)[0];
  throw new StoreError('BAD_REQUEST', `${kind}.${field}: ${checked.errors[field].key}`);
}

const same = (a, b) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

/* Checks one change of a sale kind inside the transaction `tx`: `existing`
   the stored record or null, `next` the record as it would be stored (null
   for a delete). */
export async function checkSaleChange(tx, actor, change, existing, next) {
  const { kind } = change;
  if (!SALE_KINDS.includes(kind)) return;
  if (kind === 'movements' || kind === 'payments') {
    if (existing || !next) throw forbidden(`${kind} are never changed or deleted`);
  }
  if (kind === 'bills') {
    if (!next) throw forbidden('a bill is voided, never deleted');
    if (existing) {
      if (existing.status === 'void') throw forbidden('a voided bill does not change');
      for (const field of Object.keys({ ...existing, ...next })) {
        if (BILL_MOVING_FIELDS.includes(field) || ['rev', 'created', 'updated', 'by', 'productIds'].includes(field)) continue;
        if (!same(existing[field], next[field])) throw forbidden(`bills.${field} does not change once the bill is made`);
      }
    }
    needs(actor, billRight(existing, next));
  }
  if (kind === 'movements') needs(actor, movementRight(next));
  if (kind === 'products' && !next) {
    const sold = await tx.objectStore('bills').index('productIds').count(change.id);
    const moved = sold || await tx.objectStore('movements').index('productId').count(change.id);
    if (moved) throw new StoreError('CONSTRAINT', `product ${change.id} was sold or moved`, {}, SALE_TEXTS.soldProduct);
  }
  if (next) checkShape(kind, next);
}
