// Client reminders (.v13-*): vaccinations and dewormings coming due or
// overdue and tomorrow's appointments, with filter chips, a done state, the
// count on the navigation (the number the phones' view shows as waiting
// reminders), and for each the message made from the clinic's template,
// copied to the clipboard, or by the LINE button copied and the clinic's
// LINE official account opened for it to be pasted into the owner's chat.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { latestOnly } from '../lib/latest-only.js';
import { REMINDER_FILTERS, fillTemplate } from '../rules/reminders.js';
import { openReminderTotal, reminderPage } from '../reads/clinic-reads.js';
import { areaField, fieldErrors, recordForm } from '../lib/form.js';
import { messageOf, native } from '../lib/native.js';

const { t } = app;

const TEMPLATE_KINDS = ['vaccine', 'deworm', 'appointment'];
const TEMPLATES_ID = 'reminderTemplates';

// Rows drawn at first, and added by each "more": a clinic may have
// thousands due, all counted in the chips, a page of them drawn.
const PAGE = 50;

// The chosen filter, how many of its rows are drawn, and the navigation's
// count; the rows themselves are the screen's loaded data.
const ui = { filter: 'open', shown: PAGE, count: 0 };

/* How many reminders of today each filter holds, the rows drawn (the first
   `limit` of the chosen filter, read without the others) with their pets
   and owners, and the message templates. */
async function load() {
  const store = app.store();
  const { filter, shown: limit } = ui;
  const [page, templates] = await Promise.all([reminderPage(store, app.today(), { filter, limit }), store.get('meta', TEMPLATES_ID)]);
  ui.count = page.counts.open;
  return { ...page, filter, templates: templates?.value ?? {} };
}

// The navigation's count, kept in step with the records it depends on:
// one count at a time, and asked again while one runs, counted once more
// after it, so an earlier answer never replaces a later one.
const countNow = latestOnly(() => openReminderTotal(app.store(), app.today()), (asked, count) => {
  ui.count = count;
  app.refresh();
});
async function refreshCount() {
  if (!app.user()) return;
  try {
    await countNow();
  } catch { /* the count waits for the next change */ }
}

function choose(filter) {
  ui.filter = filter;
  ui.shown = PAGE;
  app.reload();
}

function showMore() {
  ui.shown += PAGE;
  app.reload();
}

const templateOf = (templates, kind) => templates[kind] || t('remind.template.' + kind);

function messageFor(data, r) {
  const pet = data.pets.get(r.petId);
  const owner = pet ? data.owners.get(pet.ownerId) : null;
  return fillTemplate(templateOf(data.templates, r.kind), {
    owner: owner?.name ?? '', pet: pet?.name ?? '', subject: r.subject, date: app.formatDate(r.date),
    time: r.time, clinic: app.clinic()?.name ?? '', phone: app.clinic()?.phone ?? '',
  });
}

/* Writes the clipboard at once: the engine lets the page do so only while
   it answers the user's click, so nothing may be awaited before it. The
   promise says whether it was copied. */
function copyNow(text) {
  try {
    return Promise.resolve(navigator.clipboard.writeText(text)).then(() => true, () => false);
  } catch {
    return Promise.resolve(false);
  }
}

// Copying refused (a browser without the right, a page not in front): the
// message is shown selected, to copy by hand.
function showToCopy(text) {
  app.openDialog({
    title: t('remind.copyTitle'),
    body: () => html`<div class="alert-banner" role="alert">${t('remind.copyRefused')}</div>
      <textarea class="inp v13-copytext" readonly aria-label=${t('remind.copyTitle')} .value=${text}
        @focus=${(e) => e.target.select()}></textarea>`,
  });
  requestAnimationFrame(() => document.querySelector('.v13-copytext')?.focus());
}

async function copy(text) {
  if (await copyNow(text)) app.notify(t('remind.copied'));
  else showToCopy(text);
}

/* The LINE button: the message is copied within the click, then the clinic's
   LINE official account opens (its short link from the settings) for the
   message to be pasted into the owner's chat. Without that link, or
   outside the desktop program, the copy is all it does, and it says so. */
async function sendByLine(data, r) {
  const copying = copyNow(messageFor(data, r));
  const link = app.clinic()?.lineOa;
  const core = native()?.core;
  if (!(await copying)) {
    showToCopy(messageFor(data, r));
    return;
  }
  if (!link || typeof core?.invoke !== 'function') {
    app.notify(t(link ? 'remind.pasteInLine' : 'remind.pasteInLineNoLink'));
    return;
  }
  app.notify(t('remind.pasteInLineOpening'));
  try {
    await core.invoke('open_url', { url: link });
  } catch (err) {
    app.notify(t('remind.lineOpenFailed', { error: messageOf(err) }), 'error');
  }
}

async function setDone(r, done) {
  const result = await app.commit([done
    ? { op: 'put', kind: 'reminderMarks', record: { id: r.id, doneAt: Date.now() } }
    : { op: 'delete', kind: 'reminderMarks', id: r.id }]);
  if (!result.ok) app.notify(result.message, 'error');
}

function openTemplates(templates) {
  const form = recordForm({
    allowed: () => app.can('settings.edit'),
    check: async (v) => {
      const value = Object.fromEntries(TEMPLATE_KINDS.map((k) => [k, (v[k] ?? '').trim()]));
      const had = await app.store().get('meta', TEMPLATES_ID);
      return {
        errors: fieldErrors({}),
        changes: [had
          ? { op: 'patch', kind: 'meta', id: TEMPLATES_ID, set: { value }, was: { value: had.value } }
          : { op: 'put', kind: 'meta', record: { id: TEMPLATES_ID, value } }],
      };
    },
  });
  form.openDialog({
    title: t('remind.templates'),
    wide: true,
    body: () => html`<form novalidate @submit=${form.submit}>
      <p class="muted">${t('remind.templateHint')}</p>
      <div class="form-grid">${TEMPLATE_KINDS.map((k) => areaField(form.errors, k, t('remind.kind.' + k), templateOf(templates, k)))}</div>
      ${form.foot()}</form>`,
  });
}

function rowView(data, r) {
  const pet = data.pets.get(r.petId);
  const owner = pet ? data.owners.get(pet.ownerId) : null;
  const canEdit = app.can('records.edit');
  const when = r.kind === 'appointment' ? `${app.formatDate(r.date)}${r.time ? ' ' + r.time : ''}` : app.formatDate(r.date);
  return html`<div class="v13-row ${r.state === 'late' ? 'late' : ''} ${r.done ? 'done' : ''}" data-reminder=${r.id}>
    <div class="v13-main">
      <div><b>${t('remind.kind.' + r.kind)}</b> · ${r.subject || '—'} · ${t('remind.state.' + r.state, { date: when })}</div>
      <div class="muted">${pet ? html`<button type="button" class="link" @click=${() => app.go('pets', pet.id)}>${pet.name}</button>` : ''}
        ${owner ? ` · ${owner.name}${owner.phones?.[0] ? ' · ' + owner.phones[0] : ''}` : ''}</div>
    </div>
    <div class="v13-btns">
      <button type="button" class="btn btn-soft" @click=${() => copy(messageFor(data, r))}>${t('remind.copy')}</button>
      <button type="button" class="btn v13-line" @click=${() => sendByLine(data, r)}>${t('remind.line')}</button>
      ${canEdit ? html`<button type="button" class="btn btn-ghost" aria-pressed=${r.done ? 'true' : 'false'}
        @click=${() => setDone(r, !r.done)}>${r.done ? t('remind.undo') : t('remind.markDone')}</button>` : nothing}
    </div>
  </div>`;
}

function view(arg, data) {
  const shown = data.rows;
  const more = data.counts[data.filter] - shown.length;
  return html`<div class="card">
    <div class="card-h"><div class="v13-chips" role="group" aria-label=${t('remind.filter')}>
      ${REMINDER_FILTERS.map((f) => html`<button type="button" class="v13-chip ${data.filter === f ? 'on' : ''}" aria-pressed=${data.filter === f ? 'true' : 'false'}
        @click=${() => choose(f)}>${t('remind.filter.' + f)} (${data.counts[f]})</button>`)}</div>
      ${app.can('settings.edit') ? html`<button type="button" class="btn btn-ghost" @click=${() => openTemplates(data.templates)}>${t('remind.templates')}</button>` : nothing}</div>
    ${shown.length === 0 ? html`<div class="empty">${t('remind.none')}</div>` : shown.map((r) => rowView(data, r))}
    ${more > 0 ? html`<button type="button" class="btn btn-ghost v13-more"
        @click=${showMore}>${t('remind.more', { count: more })}</button>` : nothing}
  </div>`;
}

app.defineScreen({
  id: 'reminders',
  nav: {
    order: 45, icon: 'bell', label: 'remind.nav',
    // Counted at each sign-in, then kept in step (below).
    badge: () => ui.count,
  },
  title: 'remind.title',
  load,
  view,
  reloadOn: ['vaccines', 'appointments', 'reminderMarks', 'pets', 'owners', 'meta'],
});

// The count follows the records it is made from, and the day.
const COUNTED_KINDS = new Set(['vaccines', 'appointments', 'reminderMarks', 'meta']);
app.onStart(async () => {
  await app.store().onChange((changes) => {
    if (changes.some((c) => COUNTED_KINDS.has(c.kind) || c.op === 'replace')) refreshCount();
  });
});
// Not waited for: the first screen opens meanwhile.
app.onSignIn(() => { refreshCount(); });
app.onDayChange(() => refreshCount());

app.provide('reminders.openCount', () => openReminderTotal(app.store(), app.today()));
app.provide('reminders.refreshCount', refreshCount);
