/* Adds the "opener" member to the shell's interface object: opening paths and links with the desktop's
   default handlers. It also sends qualifying link clicks to the opener: a link meant for a new window (or
   clicked with Ctrl or Shift) leaves the application for the user's browser, mail or telephone program.
   Without the interface object the page is left as it is. */
(function () {
  'use strict';
  var api = window.__QELVANE__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'opener')) return;

  function openUrl(url) {
    return api.core.invoke('plugin:opener|open_url', { url: url });
  }

  function openPath(path) {
    return api.core.invoke('plugin:opener|open_path', { path: path });
  }

  Object.defineProperty(api, 'opener', {
    value: Object.freeze({ openUrl: openUrl, openPath: openPath }),
    writable: false,
    enumerable: true,
    configurable: false
  });

  var EXTERNAL_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  /* The nearest link element on the click's way up, shadow roots included. */
  function nearestLink(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeType === 1 && /^(a|area)$/i.test(node.localName)) return node;
    }
    return null;
  }

  /* The link's absolute address, or null when it has none. */
  function addressOf(link) {
    var href = link.getAttribute('href');
    if (href === null) {
      href = link.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
      if (href === null) return null;
    }
    try {
      return new URL(href, link.baseURI).href;
    } catch (e) {
      return null;
    }
  }

  /* Listening on the window in the bubbling phase lets every handler of the page run first, so a click
     the page has cancelled is seen as cancelled. */
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented) return;
    if (event.button !== 0 || event.metaKey || event.altKey) return;
    var link = nearestLink(event);
    if (!link) return;
    var address = addressOf(link);
    if (address === null) return;
    var target = (link.getAttribute('target') || '').toLowerCase();
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    if (EXTERNAL_SCHEMES.indexOf(new URL(address).protocol) < 0) return;
    event.preventDefault();
    openUrl(address).catch(function (error) {
      console.warn('the link could not be opened:', error);
    });
  }, false);
})();
