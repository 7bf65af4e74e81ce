/* Adds the "updater" member to the shell's interface object: checking for, downloading and installing updates.
   Without the interface object the page is left as it is. */
(function () {
  'use strict';
  var api = window.__QELVANE__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'updater')) return;

  /* The native side reports a download's progress as events of this name,
     tagged with the id the page gave the download. */
  var PROGRESS_EVENT = 'updater://download';
  var pageTag = Math.random().toString(36).slice(2);
  var nextDownload = 1;

  function invoke(command, args) {
    return window.__QELVANE__.core.invoke('plugin:updater|' + command, args);
  }

  /* Runs a download command; onEvent gets {event, data} for "Started"
     ({contentLength}), "Progress" ({chunkLength}) and "Finished". */
  function download(command, rid, onEvent) {
    if (typeof onEvent !== 'function') return invoke(command, { rid: rid });
    var id = pageTag + '-' + nextDownload++;
    return api.event.listen(PROGRESS_EVENT, function (e) {
      var p = e.payload;
      if (p && p.id === id) onEvent({ event: p.event, data: p.data });
    }).then(function (stopListening) {
      return invoke(command, { rid: rid, progressId: id }).then(
        function (value) { stopListening(); return value; },
        function (error) { stopListening(); throw error; });
    });
  }

  function nothing() {}

  /* An update the endpoint offers; rid names it on the native side. */
  function offeredUpdate(offer) {
    var rid = offer.rid;
    return Object.freeze({
      version: offer.version,
      currentVersion: offer.currentVersion,
      date: offer.date,
      body: offer.body,
      download: function (onEvent) { return download('download', rid, onEvent).then(nothing); },
      /* Installs the downloaded, verified update and restarts the application. */
      install: function () { return invoke('install', { rid: rid }).then(nothing); },
      downloadAndInstall: function (onEvent) { return download('download_and_install', rid, onEvent).then(nothing); }
    });
  }

  var updater = Object.freeze({
    /* Resolves to null when no newer version is offered. */
    check: function () {
      return invoke('check', {}).then(function (offer) { return offer ? offeredUpdate(offer) : null; });
    }
  });
  Object.defineProperty(api, 'updater', { value: updater, writable: false, enumerable: true, configurable: false });
})();
