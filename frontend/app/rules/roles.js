export const ROLES = Object.freeze(['owner', 'vet', 'nurse', 'cashier']);
