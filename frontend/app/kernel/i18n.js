// Interface language: Thai by default, English on request; the choice is
// remembered on this computer. t(key, params) is the only way screens get
// their texts, so a missing key shows up as the key itself, never as blank.
import th from '../i18n/th.js';
import englishTable from '../i18n/en.js';
import { errorText } from '../rules/validate.js';
import { formatDateFor, todayIn } from '../rules/dates.js';

export const LANGUAGES = Object.freeze(['th', 'en']);
let en = null; // made when English is first asked for
const tableOf = (language) => (language === 'en' ? (en ??= englishTable()) : th);
const STORAGE_KEY = 'qel.lang';

function storedLanguage() {
  try {
    const v = globalThis.localStorage?.getItem(STORAGE_KEY);
    return LANGUAGES.includes(v) ? v : 'th';
  } catch {
    return 'th';
  }
}

let current = storedLanguage();

export const lang = () => current;

export function setLang(next) {
  if (!LANGUAGES.includes(next)) return;
  current = next;
  document.documentElement.lang = next;
  try { globalThis.localStorage?.setItem(STORAGE_KEY, next); } catch { /* private mode: not remembered */ }
}

export function t(key, params) {
  const table = tableOf(current);
  const text = Object.hasOwn(table, key) ? table[key] : Object.hasOwn(th, key) ? th[key] : key;
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (all, name) => (Object.hasOwn(params, name) ? String(params[name]) : all));
}

// A field error of the record checks ({key, params}) in the current language.
export const fieldError = (error) => errorText(error, current);

export const today = () => todayIn(Date.now());
export const formatDate = (text, options) => formatDateFor(text, current, options);
