// The application's own date field: day/month/B.E. year typed in one box
// ("17/12/2569") or picked from a calendar beside it, the same whatever the
// computer's locale (the engine's <input type=date> shows month-first
// Christian dates on a computer without a Thai locale). A form receives the
// date as "YYYY-MM-DD"; a date that cannot be read, does not exist or lies
// outside the field's sensible years is refused beside the field.
import { html, nothing, ref } from './lit.js';
import { app } from './app.js';
import { addFieldReader, field } from './form.js';
import { addDays, addMonths, parseDate } from '../rules/dates.js';
import { formatDateEntry, monthTitle, monthWeeks, parseDateEntry, weekdayNames } from '../rules/date-entry.js';

const { t } = app;

// Years a date may have unless the field says otherwise, around this year.
const YEARS_BACK = 50;
const YEARS_AHEAD = 10;

// The text box of each field on the page -> the value the form last gave it.
// Only a new value from the form (a date that follows another, a picked
// day) is written into the box; what is being typed is left alone.
const given = new WeakMap();
// The open calendar: {id, year, month, focus} or null.
let calendar = null;

const rangeOf = ({ minYear, maxYear } = {}) => {
  const year = Number(app.today().slice(0, 4));
  return { minYear: minYear ?? year - YEARS_BACK, maxYear: maxYear ?? year + YEARS_AHEAD };
};

// Reads the date fields of a submitted form: {values: {id: 'YYYY-MM-DD' | ''}, errors: {id: text}}.
export function readDateFields(form) {
  const values = {};
  const errors = {};
  for (const box of form.querySelectorAll('[data-date-field]')) {
    const id = box.dataset.dateField;
    const input = box.querySelector('input.date-text');
    const read = parseDateEntry(input?.value ?? '', { minYear: Number(box.dataset.minYear), maxYear: Number(box.dataset.maxYear) });
    if (read.error) {
      errors[id] = t('date.' + read.error.key, read.error.params);
      values[id] = '';
    } else {
      values[id] = read.value;
    }
  }
  return { values, errors };
}
addFieldReader(readDateFields);

function syncBox(el, value) {
  if (!el) return;
  if (!given.has(el) || given.get(el) !== value) {
    given.set(el, value);
    el.value = formatDateEntry(value);
  }
}

// The date the box holds now: what is typed when it reads as a date, else the form's value.
function boxDate(id, value, range) {
  const read = parseDateEntry(document.getElementById(id)?.value ?? '', range);
  return read.value || value || '';
}

function openCalendar(id, from) {
  const start = parseDate(from) ? from : app.today();
  const { year, month } = parseDate(start);
  calendar = { id, year, month, focus: start };
  app.refresh(true);
  focusDay();
}

function closeCalendar(id, { focusBox = true } = {}) {
  if (calendar?.id !== id) return;
  calendar = null;
  app.refresh(true);
  if (focusBox) document.getElementById(id)?.focus();
}

function focusDay() {
  document.querySelector(`.date-cal [data-date="${calendar?.focus}"]`)?.focus();
  document.querySelector('.date-cal')?.scrollIntoView({ block: 'nearest' });
}

function moveFocus(day) {
  const { year, month } = parseDate(day);
  Object.assign(calendar, { year, month, focus: day });
  app.refresh(true);
  focusDay();
}

function showMonth(step) {
  const first = addMonths(`${calendar.year}-${String(calendar.month).padStart(2, '0')}-01`, step);
  const { year, month } = parseDate(first);
  Object.assign(calendar, { year, month, focus: first });
  app.refresh(true);
}

function pick(id, day, onChange) {
  const el = document.getElementById(id);
  if (el) {
    if (onChange) given.set(el, day); // the form's value becomes this day
    el.value = formatDateEntry(day);
  }
  closeCalendar(id);
  onChange?.(day);
}

function calendarKey(event, id, onChange) {
  const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };
  if (moves[event.key] !== undefined) moveFocus(addDays(calendar.focus, moves[event.key]));
  else if (event.key === 'PageUp' || event.key === 'PageDown') moveFocus(addMonths(calendar.focus, event.key === 'PageUp' ? -1 : 1));
  else if (event.key === 'Escape') closeCalendar(id);
  else if (event.key === 'Enter' && event.target.dataset.date) pick(id, event.target.dataset.date, onChange);
  else return;
  // the calendar's keys are its own: Esc must not close the form's dialog too
  event.preventDefault();
  event.stopPropagation();
}

function calendarView(id, value, onChange) {
  const { year, month, focus } = calendar;
  // value: the date the box holds
  const today = app.today();
  const dayButton = (day) => html`<button type="button" class="date-day ${day === value ? 'on' : ''} ${day === today ? 'today' : ''}"
      data-date=${day} tabindex=${day === focus ? '0' : '-1'} aria-pressed=${day === value ? 'true' : 'false'}
      aria-label=${app.formatDate(day, { long: true })} @click=${() => pick(id, day, onChange)}>${Number(day.slice(8))}</button>`;
  return html`<div class="date-cal" id=${id + '-cal'} role="dialog" aria-label=${t('date.pick')}
      @keydown=${(e) => calendarKey(e, id, onChange)}>
    <div class="date-cal-h">
      <button type="button" class="ico-btn" aria-label=${t('date.prevMonth')} title=${t('date.prevMonth')} @click=${() => showMonth(-1)}>‹</button>
      <b class="date-cal-title">${monthTitle(year, month, app.lang())}</b>
      <button type="button" class="ico-btn" aria-label=${t('date.nextMonth')} title=${t('date.nextMonth')} @click=${() => showMonth(1)}>›</button>
    </div>
    <table class="date-grid" role="presentation">
      <thead><tr>${weekdayNames(app.lang()).map((w) => html`<th scope="col">${w}</th>`)}</tr></thead>
      <tbody>${monthWeeks(year, month).map((week) => html`<tr>${week.map((day) => html`<td>${day ? dayButton(day) : nothing}</td>`)}</tr>`)}</tbody>
    </table>
    <button type="button" class="btn btn-ghost date-today" @click=${() => pick(id, today, onChange)}>${t('date.today')}</button>
  </div>`;
}

/* dateField(errors, id, label, value, {full, autofocus, onChange(date), minYear, maxYear}):
   value and onChange's date are "YYYY-MM-DD" (or ""); minYear and maxYear
   are Christian years (50 years back to 10 ahead unless given). */
export function dateField(errors, id, label, value, options = {}) {
  const { full = false, autofocus = false, onChange } = options;
  const { minYear, maxYear } = rangeOf(options);
  const error = errors[id];
  const open = calendar?.id === id;
  const typed = (event) => {
    const read = parseDateEntry(event.target.value, { minYear, maxYear });
    if (read.value && onChange) {
      given.set(event.target, read.value); // the form's value follows what is typed, which stays as typed
      onChange(read.value);
    }
  };
  const current = () => boxDate(id, value, { minYear, maxYear });
  const control = html`<div class="date-field" data-date-field=${id} data-min-year=${minYear} data-max-year=${maxYear}>
    <input class="inp date-text" id=${id} name=${id} type="text" inputmode="numeric" autocomplete="off"
      placeholder=${t('date.hint')} ?autofocus=${autofocus} aria-invalid=${error ? 'true' : 'false'}
      aria-describedby=${error ? id + '-err' : nothing} ${ref((el) => syncBox(el, value ?? ''))} @input=${typed}
      @keydown=${(e) => { if (e.key === 'ArrowDown' && e.altKey) { e.preventDefault(); openCalendar(id, current()); } }}>
    <button type="button" class="ico-btn date-pick" aria-label=${t('date.pick')} title=${t('date.pick')}
      aria-expanded=${open ? 'true' : 'false'} aria-controls=${id + '-cal'}
      @click=${() => (open ? closeCalendar(id) : openCalendar(id, current()))}>
      <span class="ic" aria-hidden="true">${app.icon('calendar')}</span></button>
    ${open ? calendarView(id, current(), onChange) : nothing}
  </div>`;
  return field({ id, label, error, full }, control);
}
