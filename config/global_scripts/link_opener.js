/* Adds the "opener" member to the shell's interface object: opening paths and links.
   Without the interface object the page is left as it is. */
(function () {
  'use strict';
  var api = window.__QELVANE__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'opener')) return;
  Object.defineProperty(api, 'opener', { value: Object.freeze({}), writable: false, enumerable: true, configurable: false });
})();
