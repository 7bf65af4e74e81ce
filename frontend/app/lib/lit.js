// The page's one copy of lit-html (set up by lit-global.js in the first
// script). Import view helpers from here, never from 'lit-html' itself.
const lit = globalThis.QelLit;
if (!lit) throw new Error('QelLit is missing: lit-global.js must run first');

export const {
  html, svg, render, nothing, noChange, repeat, live, ref, createRef, classMap, styleMap, ifDefined,
} = lit;
