// The store methods a second PC may call on the main PC: the store's public
// half, never a local method (restore, export, rebuild).
export const PC_METHODS = Object.freeze([
  'get', 'getMany', 'query', 'count', 'commit', 'search', 'creditTotal', 'salesOfDay', 'billsOfDay', 'petLinesOfOwner', 'stockOnHand', 'kinds', 'listUsers', 'signIn', 'setPin',
]);
