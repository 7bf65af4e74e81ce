/*
 * Front-end core of the clinic application.
 *
 * QelImport: reads a spreadsheet (xlsx, xls, ods, csv ...) for data import.
 * The spreadsheet library has known faults with crafted files (prototype
 * pollution, regular expressions that run for ever), so it never runs in the
 * page: each read starts a dedicated worker that loads the library, parses the
 * file and sends back plain rows only. The worker is ended after its answer or
 * when the time limit runs out, so a hostile file can neither change the
 * page's objects nor hang the page.
 *
 * Published as module.exports where a module object exists, otherwise as the
 * global QelImport.
 */
(function (root) {
  'use strict';

  var LIBRARY_PATH = 'vendor/import/xlsx.js';
  var DEFAULT_TIME_LIMIT_MS = 30000;

  var MESSAGES = {
    badInput: 'ต้องส่งไฟล์เป็น ArrayBuffer, Uint8Array หรือ Blob',
    badTimeLimit: 'เวลาจำกัดต้องเป็นจำนวนมิลลิวินาทีที่มากกว่า 0',
    timeout: function (ms) {
      return 'อ่านไฟล์ Excel ไม่เสร็จภายใน ' + (ms / 1000) + ' วินาที จึงหยุดอ่าน (ไฟล์อาจเสียหายหรือใหญ่เกินไป)';
    },
    unreadable: 'อ่านไฟล์นี้ไม่ได้ ไฟล์อาจเสียหายหรือไม่ใช่ไฟล์ Excel',
    library: 'โหลดตัวอ่านไฟล์ Excel ไม่ได้',
  };

  function importError(code, message, detail) {
    var err = new Error(message);
    err.code = code;
    if (detail) err.detail = String(detail);
    return err;
  }

  /* Runs inside the worker. It is turned into source text, so it must not
     use anything from the enclosing scope. */
  function workerMain(libraryUrl) {
    var loadFailure = null;
    try {
      importScripts(libraryUrl);
      if (typeof XLSX !== 'object' || XLSX === null) loadFailure = 'XLSX is not defined';
    } catch (e) {
      loadFailure = String(e && e.message ? e.message : e);
    }

    function plainCell(v) {
      if (typeof v === 'string' || typeof v === 'boolean') return v;
      if (typeof v === 'number') return isFinite(v) ? v : null;
      return null;
    }

    function plainRows(rows) {
      var out = [];
      if (!Array.isArray(rows)) return out;
      for (var r = 0; r < rows.length; r++) {
        var row = rows[r];
        var cells = [];
        if (Array.isArray(row)) {
          for (var c = 0; c < row.length; c++) cells.push(plainCell(row[c]));
        }
        out.push(cells);
      }
      return out;
    }

    /* A file may declare a far larger range than the cells it holds (up to
       the whole grid, from a 4 KB file). Rows are padded to the range, so
       the range is cut back to the last row and column that hold a cell. */
    function clampRangeToCells(sheet) {
      if (typeof sheet['!ref'] !== 'string') return;
      var range = XLSX.utils.decode_range(sheet['!ref']);
      var lastRow = -1;
      var lastCol = -1;
      for (var key in sheet) {
        if (!Object.prototype.hasOwnProperty.call(sheet, key) || key.charAt(0) === '!') continue;
        var at = XLSX.utils.decode_cell(key);
        if (at.r > lastRow) lastRow = at.r;
        if (at.c > lastCol) lastCol = at.c;
      }
      if (lastRow < range.s.r || lastCol < range.s.c) {
        delete sheet['!ref'];
        return;
      }
      range.e.r = Math.min(range.e.r, lastRow);
      range.e.c = Math.min(range.e.c, lastCol);
      sheet['!ref'] = XLSX.utils.encode_range(range);
    }

    function isUtf8(bytes) {
      try {
        new TextDecoder('utf-8', { fatal: true }).decode(bytes);
        return true;
      } catch (e) {
        return false;
      }
    }

    /* "350" and "-1.5" are numbers; "0812345678", "1,200" and "01/02/2565"
       stay text. */
    var PLAIN_DECIMAL = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?$/;
    function numbersOfText(row) {
      if (!Array.isArray(row)) return row;
      return row.map(function (cell) {
        return typeof cell === 'string' && PLAIN_DECIMAL.test(cell) ? Number(cell) : cell;
      });
    }

    self.onmessage = function (event) {
      if (loadFailure) {
        self.postMessage({ ok: false, code: 'IMPORT_LIBRARY', detail: loadFailure });
        return;
      }
      var answer;
      try {
        var bytes = new Uint8Array(event.data);
        var options = {
          type: 'array',
          cellFormula: false,
          cellHTML: false,
          cellStyles: false,
          bookVBA: false,
        };
        /* A text file (CSV and the like) that is valid UTF-8 is read as
           UTF-8; left to the library, Thai text in it comes out garbled.
           Workbooks in zip or binary form never decode as UTF-8 and keep
           the library's own handling. */
        var text = isUtf8(bytes);
        if (text) {
          options.codepage = 65001;
          /* Cells of a text file stay as typed: left to the library, a Thai
             date such as 01/02/2565 is read month first, and a phone number
             loses its leading 0. Plain decimal numbers become numbers below. */
          options.raw = true;
        }
        var workbook = XLSX.read(bytes, options);
        var names = Array.isArray(workbook.SheetNames) ? workbook.SheetNames : [];
        var sheets = [];
        for (var i = 0; i < names.length; i++) {
          var sheet = workbook.Sheets[names[i]];
          var rows = [];
          if (sheet) {
            clampRangeToCells(sheet);
            rows = XLSX.utils.sheet_to_json(sheet, { header: 1, raw: true, defval: null, blankrows: true });
            if (text) rows = rows.map(numbersOfText);
          }
          sheets.push({ name: String(names[i]), rows: plainRows(rows) });
        }
        answer = { ok: true, sheets: sheets };
      } catch (e) {
        answer = { ok: false, code: 'IMPORT_UNREADABLE', detail: String(e && e.message ? e.message : e) };
      }
      try {
        self.postMessage(answer);
      } catch (e) {
        self.postMessage({ ok: false, code: 'IMPORT_UNREADABLE', detail: 'answer could not be sent' });
      }
    };
  }

  function libraryUrl() {
    return new URL(LIBRARY_PATH, root.location.href).href;
  }

  /* Copies the caller's bytes into a buffer of our own, which is then handed
     over to the worker; the caller's buffer stays usable. */
  function ownBuffer(data) {
    if (data instanceof ArrayBuffer) return Promise.resolve(data.slice(0));
    if (ArrayBuffer.isView(data)) {
      var bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
      return Promise.resolve(bytes.slice().buffer);
    }
    if (typeof Blob !== 'undefined' && data instanceof Blob) return data.arrayBuffer();
    return Promise.reject(importError('IMPORT_BAD_INPUT', MESSAGES.badInput));
  }

  /* The worker's answer is checked again here and rebuilt into fresh arrays,
     so only the promised shape ever reaches the application. */
  function checkedSheets(sheets) {
    if (!Array.isArray(sheets)) return null;
    var out = [];
    for (var i = 0; i < sheets.length; i++) {
      var s = sheets[i];
      if (!s || typeof s.name !== 'string' || !Array.isArray(s.rows)) return null;
      var rows = [];
      for (var r = 0; r < s.rows.length; r++) {
        var row = s.rows[r];
        if (!Array.isArray(row)) return null;
        var cells = [];
        for (var c = 0; c < row.length; c++) {
          var v = row[c];
          var plain = v === null || typeof v === 'string' || typeof v === 'boolean' ||
            (typeof v === 'number' && isFinite(v));
          cells.push(plain ? v : null);
        }
        rows.push(cells);
      }
      out.push({ name: s.name, rows: rows });
    }
    return out;
  }

  /*
   * readWorkbook(data, options) -> Promise of [{ name, rows }], one entry per
   * sheet in workbook order; rows are arrays of cells, each a string, a
   * number, a boolean or null (empty cell).
   * data: ArrayBuffer, typed array or Blob (a File is a Blob).
   * options.timeLimitMs: how long the read may take, 30 seconds by default.
   * Failures reject with an Error whose message is for the user and whose
   * code is IMPORT_BAD_INPUT, IMPORT_TIMEOUT, IMPORT_UNREADABLE or
   * IMPORT_LIBRARY.
   */
  function readWorkbook(data, options) {
    var timeLimitMs = options && options.timeLimitMs !== undefined ? options.timeLimitMs : DEFAULT_TIME_LIMIT_MS;
    if (typeof timeLimitMs !== 'number' || !(timeLimitMs > 0) || !isFinite(timeLimitMs)) {
      return Promise.reject(importError('IMPORT_BAD_INPUT', MESSAGES.badTimeLimit));
    }
    return ownBuffer(data).then(function (buffer) {
      return new Promise(function (resolve, reject) {
        var worker = null;
        var scriptUrl = null;
        var timer = null;
        var settled = false;

        function finish(error, sheets) {
          if (settled) return;
          settled = true;
          if (timer !== null) clearTimeout(timer);
          if (worker) worker.terminate();
          if (scriptUrl) URL.revokeObjectURL(scriptUrl);
          if (error) reject(error); else resolve(sheets);
        }

        try {
          var source = '(' + workerMain.toString() + ')(' + JSON.stringify(libraryUrl()) + ');';
          scriptUrl = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
          worker = new Worker(scriptUrl);
        } catch (e) {
          finish(importError('IMPORT_LIBRARY', MESSAGES.library, e && e.message));
          return;
        }

        timer = setTimeout(function () {
          finish(importError('IMPORT_TIMEOUT', MESSAGES.timeout(timeLimitMs)));
        }, timeLimitMs);

        worker.onmessage = function (event) {
          var answer = event.data;
          if (answer && answer.ok === true) {
            var sheets = checkedSheets(answer.sheets);
            if (sheets) finish(null, sheets);
            else finish(importError('IMPORT_UNREADABLE', MESSAGES.unreadable, 'malformed answer'));
          } else if (answer && answer.code === 'IMPORT_LIBRARY') {
            finish(importError('IMPORT_LIBRARY', MESSAGES.library, answer.detail));
          } else {
            finish(importError('IMPORT_UNREADABLE', MESSAGES.unreadable, answer && answer.detail));
          }
        };
        worker.onmessageerror = function () {
          finish(importError('IMPORT_UNREADABLE', MESSAGES.unreadable, 'answer could not be read'));
        };
        worker.onerror = function (event) {
          if (event && event.preventDefault) event.preventDefault();
          finish(importError('IMPORT_LIBRARY', MESSAGES.library, event && event.message));
        };

        worker.postMessage(buffer, [buffer]);
      });
    });
  }

  var QelImport = {
    readWorkbook: readWorkbook,
    libraryUrl: libraryUrl,
    DEFAULT_TIME_LIMIT_MS: DEFAULT_TIME_LIMIT_MS,
  };

  if (typeof module === 'object' && module !== null && typeof module.exports === 'object') {
    module.exports = QelImport;
  } else {
    root.QelImport = QelImport;
  }
})(typeof window !== 'undefined' ? window : globalThis);
