// The pet a form or a page is about: its name, H.N. and owner, and in red
// the allergies whenever it has any, so whoever treats, vaccinates or books
// it has them in view. One header for every form that works on a pet.
import { html, nothing } from './lit.js';
import { app } from './app.js';

const { t } = app;

export const allergyBanner = (pet) => (pet?.allergies
  ? html`<div class="alert-banner allergy-banner" role="alert">${t('pets.allergyFlag', { text: pet.allergies })}</div>`
  : nothing);

export const petHeader = (pet, owner) => html`<div class="pet-header">
  <p class="muted pet-line">${pet.name} · ${pet.hn}${owner ? ' · ' + owner.name : ''}</p>
  ${allergyBanner(pet)}
</div>`;
