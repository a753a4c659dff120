// The browser side of the TQV pages: the tab row, the POST helper that
// carries the page token, the item openers the result fragments call, and
// the folder-tree control. Names from the index are inserted as text
// (textContent), never as markup.
(function () {
  'use strict';

  function pageToken() {
    var m = document.querySelector('meta[name="tqv-page-token"]');
    return m ? m.getAttribute('content') : '';
  }

  // Posts the fields as a form body to our own server, with the page token;
  // calls done(status, text) when the answer has come.
  function tqvPost(path, fields, done) {
    var body = new URLSearchParams();
    Object.keys(fields || {}).forEach(function (k) { body.append(k, fields[k]); });
    body.append('page_token', pageToken());
    fetch(path, {
      method: 'POST', credentials: 'same-origin', body: body,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' }
    }).then(function (r) {
      return r.text().then(function (t) { if (done) done(r.status, t); });
    }).catch(function () { if (done) done(0, ''); });
  }

  function openAction(fields) { tqvPost('/run.run*', Object.assign({ cgi_mode: 8, ajax_mode: 3 }, fields)); }

  window.tqvPost = tqvPost;
  window.OpenItem = function (path, type) { openAction({ open_file_path: path, open_file_type: type || '' }); };
  window.OpenItem_M = function (key, type) { openAction({ open_mail_name: key, open_mail_type: type || '' }); };
  window.OpenItemATT = function (key) { openAction({ open_mail_name: key, open_mail_type: 'ATT' }); };
  window.OpenItem_J = function (path) { openAction({ open_file_path: path, open_file_type: 'folder' }); };
  window.SearchByDateUI = function (date) {
    var f = document.getElementById('tqv-search');
    if (!f) return;
    var d = f.querySelector('input[name="open_item"]') || document.createElement('input');
    d.type = 'hidden';
    d.name = 'open_item';
    d.value = String(date);
    f.appendChild(d);
    f.submit();
  };

  // The folder tree: nodes are {name, path, children}; names go in as text.
  window.TqvFolderTree = function (container, onPick) {
    this.add = function (parent, node) {
      var li = document.createElement('li');
      var a = document.createElement('a');
      a.href = '#';
      a.textContent = node.name;
      a.addEventListener('click', function (e) { e.preventDefault(); if (onPick) onPick(node); });
      li.appendChild(a);
      var ul = document.createElement('ul');
      li.appendChild(ul);
      (parent || container).appendChild(li);
      return ul;
    };
  };

  document.addEventListener('DOMContentLoaded', function () {
    var tabs = document.getElementById('tqv-tabs');
    var field = document.getElementById('ui_category');
    if (!tabs || !field) return;
    tabs.addEventListener('click', function (e) {
      var a = e.target.closest('a[data-category]');
      if (!a) return;
      e.preventDefault();
      field.value = a.getAttribute('data-category');
      Array.prototype.forEach.call(tabs.querySelectorAll('.tab'), function (t) {
        t.classList.toggle('selected', t.getAttribute('data-category') === field.value);
      });
    });
  });
})();
