// A bill's number as printed and shown: six digits, zeros in front (000042).
export const billNumberText = (no) => String(no).padStart(6, '0');
