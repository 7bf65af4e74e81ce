// The clinic database: its name, its record kinds and the steps that bring a
// database of any older version up to the current one. A step never changes
// once released; a change of shape is a new step at the end.

import { buildReminderIndex } from './reminder-index.js';
import { createChangeSetStore } from './change-set-memory.js';

export const DB_NAME = 'quelvane-clinic';

export const KINDS = Object.freeze([
  'meta', 'users', 'owners', 'pets', 'visits', 'vaccines', 'appointments', 'queue',
  'cages', 'admissions', 'orders', 'administrations', 'reminderMarks', 'fridge',
  'products', 'lots', 'movements', 'bills', 'payments', 'heldCarts', 'dayCloses',
]);

// Meta keys the store itself keeps.
export const META = Object.freeze({
  counters: 'counters', // { hn: last H.N. number, bill: last bill number }
  stock: 'stock', // stock on hand: { products: {id: qty}, lots: {id: qty}, lotProduct: {lotId: productId}, lotExpiry: {lotId: date} }
  searchIndex: 'searchIndex', // { buckets, rows }: marks a complete search index
});

function createStore(db, name, indexes = []) {
  const store = db.createObjectStore(name, { keyPath: 'id' });
  for (const [indexName, keyPath, options] of indexes) store.createIndex(indexName, keyPath, options);
  return store;
}

// UPGRADES[i] moves a database from version i to version i + 1. Each step gets
// the database and the upgrade transaction (idb wrappers) and may only use
// that transaction, synchronously or through its requests.
export const UPGRADES = Object.freeze([
  function createRecordStores(db) {
    createStore(db, 'meta');
    createStore(db, 'users', [['name', 'name']]);
    createStore(db, 'owners', [['name', 'name'], ['phones', 'phones', { multiEntry: true }]]);
    createStore(db, 'pets', [
      ['ownerId', 'ownerId'],
      ['hn', 'hn', { unique: true }],
      ['microchip', 'microchip'],
      ['name', 'name'],
    ]);
    createStore(db, 'visits', [['petId', 'petId'], ['petId_date', ['petId', 'date']], ['date', 'date']]);
    createStore(db, 'vaccines', [['petId', 'petId'], ['nextDue', 'nextDue']]);
    createStore(db, 'appointments', [['date', 'date'], ['petId', 'petId']]);
    createStore(db, 'queue', [['date', 'date'], ['date_no', ['date', 'no']]]);
  },
  // In-patient care (cages, admissions, treatment orders and the doses given
  // or skipped), the done marks of client reminders, and the vaccine
  // fridge's temperature readings.
  function createCareStores(db) {
    createStore(db, 'cages', [['order', 'order']]);
    createStore(db, 'admissions', [['status', 'status'], ['petId', 'petId'], ['cageId', 'cageId']]);
    createStore(db, 'orders', [['admissionId', 'admissionId']]);
    createStore(db, 'administrations', [['admissionId', 'admissionId'], ['due', 'due']]);
    createStore(db, 'reminderMarks');
    createStore(db, 'fridge', [['date', 'date']]);
  },
  // The point of sale and the stock: the catalogue, lots with their expiry,
  // stock movements, bills (numbered by the store) with their payments,
  // carts put on hold and the day's cash closes. A bill lists the products
  // it sold in `productIds` (kept by the store), so a sold product is found.
  function createSaleStores(db) {
    createStore(db, 'products', [['name', 'name'], ['barcodes', 'barcodes', { multiEntry: true }], ['category', 'category']]);
    createStore(db, 'lots', [['productId', 'productId'], ['expiry', 'expiry']]);
    createStore(db, 'movements', [['productId', 'productId'], ['lotId', 'lotId'], ['date', 'date'], ['billId', 'billId']]);
    createStore(db, 'bills', [
      ['no', 'no', { unique: true }], ['date', 'date'], ['ownerId', 'ownerId'], ['status', 'status'],
      ['productIds', 'productIds', { multiEntry: true }],
    ]);
    createStore(db, 'payments', [['billId', 'billId'], ['date', 'date']]);
    createStore(db, 'heldCarts', [['at', 'at']]);
    createStore(db, 'dayCloses');
  },
  // The reminder lookup the store keeps among its meta records, made from
  // the vaccine rows and done marks already there.
  function buildReminderLookup(db, tx) {
    // A request that fails aborts the upgrade itself: nothing more to do here.
    buildReminderIndex(tx).catch(() => {});
  },
  // The lookup made afresh, so that its counts record also counts the doses
  // marked done (the reminder screen's filters read them there).
  function countMarkedReminders(db, tx) {
    buildReminderIndex(tx).catch(() => {});
  },
  // The ids of the change sets committed, with their answers, so that a
  // change set sent again after its answer was lost is not applied twice
  // (change-set-memory.js). Not a record kind: in no backup.
  function rememberChangeSets(db) {
    createChangeSetStore(db);
  },
]);

export const SCHEMA_VERSION = UPGRADES.length;
