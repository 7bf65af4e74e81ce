// The LAN's secrets among the clinic's settings: meta "phones" holds the
// tokens that the LAN server checks (the phones' link, the clinic's other
// PCs) beside its switches. With a token a phone or PC acts for the clinic,
// so only the clinic owner on this PC reads them (the phone settings and
// the start of the LAN server need them here); every other reader, and
// every call that came over the LAN (a second PC's, its owner's too), gets
// the record's switches (phone use on or off, ...) and nothing more, and may
// not write the record it cannot read whole.
//
// Whatever fields the record has: a field whose value is true or false is a
// switch and readable; every other field (tokens, port, what is added
// later) is the owner's on this PC.
import { PHONE_SETTINGS_ID } from '../rules/roles.js';
import { StoreError } from './messages.js';

export const SECRET_META_IDS = Object.freeze([PHONE_SETTINGS_ID]);

/* Marks a principal as acting over the LAN (a second PC's call): the mark
   travels with the principal through the store without being one of its
   named keys. */
export const OVER_LAN = Symbol('over the LAN');
export const overLan = (principal) => (principal ? { ...principal, [OVER_LAN]: true } : principal);
export const isOverLan = (principal) => !!principal?.[OVER_LAN];

const holdsSecrets = (kind, record) => kind === 'meta' && !!record && SECRET_META_IDS.includes(record.id);

// Whether a caller of this role, as the principal says where it calls from, reads the secrets.
export const seesSecrets = (role, principal) => role === 'owner' && !isOverLan(principal);

// The record as a caller who does not see the secrets gets it.
export function withoutSecrets(kind, record) {
  if (!holdsSecrets(kind, record)) return record;
  const value = record.value && typeof record.value === 'object' ? record.value : {};
  return { ...record, value: Object.fromEntries(Object.entries(value).filter(([, v]) => typeof v === 'boolean')) };
}

// Whether any of these records (null for none) holds secrets: only then is the reader's role looked up.
export const anySecret = (kind, records) => kind === 'meta' && records.some((r) => holdsSecrets(kind, r));

/* Refuses a write over the LAN of a record holding secrets: the caller was
   shown it without them, and a settings record saved from that would lose
   its tokens. (Other roles may not write the clinic's settings at all.) */
export function checkSecretWrite(principal, kind, id) {
  if (kind === 'meta' && SECRET_META_IDS.includes(id) && isOverLan(principal)) {
    throw new StoreError('FORBIDDEN', `meta ${id} is changed on the main PC only`);
  }
}
