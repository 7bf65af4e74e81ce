// lit-html, bundled once into the page's first script and shared with every
// later script through one frozen global, so no script carries a copy of its
// own. Modules reach it through lib/lit.js.
import { html, svg, render, nothing, noChange } from 'lit-html';
import { repeat } from 'lit-html/directives/repeat.js';
import { live } from 'lit-html/directives/live.js';
import { ref, createRef } from 'lit-html/directives/ref.js';
import { classMap } from 'lit-html/directives/class-map.js';
import { styleMap } from 'lit-html/directives/style-map.js';
import { ifDefined } from 'lit-html/directives/if-defined.js';

globalThis.QelLit = Object.freeze({
  html, svg, render, nothing, noChange, repeat, live, ref, createRef, classMap, styleMap, ifDefined,
});
