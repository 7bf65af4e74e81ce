// Records of the point of sale and the stock for the store's tests: products
// of full shape, lots received into stock, and a sale's change set built by
// the sale rules from what the store holds.
import { saleChanges } from '../../../frontend/app/rules/sale.js';

export const TODAY = '2026-03-01';

export const product = (over = {}) => ({
  name: 'ยาถ่ายพยาธิ', category: 'controlled', unit: 'เม็ด', priceSatang: 3000, type: 'good', barcodes: [], reorderLevel: 0,
  drug: null, register: '', items: [], retired: false, generic: '', ...over,
});

/* Puts a product with lots received into stock: lots [{lotNo, expiry, qty}].
   Resolves to {product, lots}. */
export async function stocked(s, over = {}, lots = [{ lotNo: 'L1', expiry: '2027-01-01', qty: 10 }]) {
  const { saved: [p] } = await s.commit([{ op: 'put', kind: 'products', record: product(over) }]);
  const made = [];
  for (const l of lots) {
    const { saved: [lot] } = await s.commit([
      { op: 'put', kind: 'lots', record: { productId: p.id, lotNo: l.lotNo, expiry: l.expiry, costSatang: 1000 } },
    ]);
    await s.commit([{ op: 'put', kind: 'movements', record: { productId: p.id, lotId: lot.id, type: 'received', qty: l.qty, reason: '', billId: null, date: TODAY, at: 1 } }]);
    made.push(lot);
  }
  return { product: p, lots: made };
}

let billCounter = 0;

/* The change set of selling `cart` ({ownerId, lines: [{productId, qty}] ...})
   with `payments`, built from the products, lots and stock on hand in `s`. */
export async function saleOf(s, cart, payments, { confirmOver = false, date = TODAY } = {}) {
  const ids = [...new Set(cart.lines.map((l) => l.productId))];
  const products = await s.getMany('products', ids);
  const productsById = new Map(products.filter(Boolean).map((p) => [p.id, p]));
  for (const p of [...productsById.values()]) {
    for (const item of p.items ?? []) productsById.set(item.productId, await s.get('products', item.productId));
  }
  const lots = new Map();
  for (const id of productsById.keys()) lots.set(id, await s.query('lots', 'productId', { eq: id }));
  const onHand = await s.stockOnHand([...productsById.keys()]);
  return saleChanges({
    cart: { ownerId: null, vetId: '', discount: null, ...cart }, productsById, lots, onHand, payments, confirmOver,
    ids: { bill: `bill-${process.pid}-${++billCounter}` }, date, at: 1_700_000_000_000,
  });
}
