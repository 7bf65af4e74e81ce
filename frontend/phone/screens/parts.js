// Pieces that several screens draw.
import { html, nothing } from 'lit-html';
import { has, text } from '../lib/format.js';

export function card(inner) {
  return html`<div class="card">${inner}</div>`;
}

// A banner line; tone is "info", "amber" or "red".
export function note(line, tone) {
  return html`<div class=${'banner ' + tone}>${line}</div>`;
}

export function muted(line) {
  return html`<div class="muted">${line}</div>`;
}

// A pet's key as its rows carry it: "<owner id>|<pet id>".
export function petKeyOf(o) {
  return text(o.ownerId) + '|' + text(o.petId);
}

// The button that opens the pet of a queue entry or appointment (one with a pet).
export function petButton(o, act) {
  if (!has(o.petId)) return nothing;
  const key = petKeyOf(o);
  return html`<button type="button" data-act="pet" data-key=${key} @click=${() => act.openPet(key)}>ประวัติ</button>`;
}

// A list row that opens a pet.
export function petRow(o, act, inner) {
  const key = petKeyOf(o);
  return html`<div class="row tap" data-act="pet" data-key=${key} @click=${() => act.openPet(key)}><div class="grow">${inner}</div><span class="go">›</span></div>`;
}
