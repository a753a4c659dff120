// The browser side of the TQV pages: the tab row, the POST helper that
// carries the page token, the item openers the result fragments call, and
// the folder-tree control. Names from the index are inserted as text
// (textContent), never as markup.
//
// The pages hold no script of their own (the server's content policy runs
// none): what a page needs to tell this script is in a <meta> element or a
// data- attribute. An element with data-call="OpenItem" (one of the openers
// below) calls it with its data-arg1, data-arg2, ... as texts when clicked.
(function () {
  'use strict';

  function meta(name) {
    var m = document.querySelector('meta[name="' + name + '"]');
    return m ? m.getAttribute('content') : '';
  }

  function pageToken() { return meta('tqv-page-token'); }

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
      // The answers are in the page code page; text() would read UTF-8.
      return r.arrayBuffer().then(function (b) {
        if (done) done(r.status, new TextDecoder('euc-kr').decode(b));
      });
    }).catch(function () { if (done) done(0, ''); });
  }

  // The answers of the local actions: "-1:" and a message when one failed;
  // the message is shown in the page's status line, never in a dialog.
  function showActionStatus(status, text) {
    var line = document.getElementById('tqv-action-status');
    if (!line) {
      line = document.createElement('div');
      line.id = 'tqv-action-status';
      line.className = 'action-status';
      document.body.appendChild(line);
    }
    if (status === 403) line.textContent = '허용되지 않은 요청입니다.';
    else if (text.indexOf('-1:') === 0) line.textContent = text.substring(3);
    else if (status !== 200) line.textContent = '요청을 처리할 수 없습니다.';
    else line.textContent = '';
  }

  function openAction(fields) {
    tqvPost('/run.run*', Object.assign({ cgi_mode: 8 }, fields), showActionStatus);
  }

  window.tqvPost = tqvPost;
  // OpenItem(obscured path, kind): kind is the open_file_type text, or a
  // number of the older links (no kind).
  window.OpenItem = function (path, kind) {
    openAction({ ajax_mode: 4, open_file_path: path,
                 open_file_type: typeof kind === 'string' ? kind : '' });
  };
  // OpenItem_M(key, type, name), or the attachment links' form
  // OpenItem_M(6, key, -1, -1, name, type); keys and names obscured.
  window.OpenItem_M = function (a, b, c, d, e, f) {
    var key = a, type = b, name = c;
    if (typeof a === 'number') { key = b; name = e; type = f; }
    openAction({ ajax_mode: 6, open_item: key, open_mail_type: type || '',
                 open_mail_name: name || '' });
  };
  window.OpenItemATT = function (key) { openAction({ ajax_mode: 6, open_item: key, open_mail_type: 'ATTACH' }); };
  // OpenItem_J(path) opens the item's folder; the upload link's form is
  // OpenItem_J(5, path, kind).
  window.OpenItem_J = function (a, b, c) {
    var path = a, kind = 'FOLDER';
    if (arguments.length >= 3) { path = b; kind = c; }
    openAction({ ajax_mode: 4, open_file_path: path, open_file_type: kind });
  };
  window.OpenHelp = function () { openAction({ ajax_mode: 9, open_item: 'help.chm' }); };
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

  // One level of the folder tree from the local-action page: the answer is
  // the percent-encoded XML of the tree control; done(items) gets
  // [{child, id, text}], or null when the answer was no tree.
  function loadFolderLevel(path, id, done) {
    var q = 'cgi_mode=8&ajax_mode=1&open_item=' + encodeURIComponent(path) +
            '&id=' + encodeURIComponent(id);
    fetch('/run.run*?' + q, { credentials: 'same-origin' }).then(function (r) {
      return r.ok ? r.text() : '';
    }).then(function (t) {
      var xml;
      try { xml = decodeURIComponent(t); } catch (e) { xml = unescape(t); }
      var doc = new DOMParser().parseFromString(xml, 'application/xml');
      if (!doc.querySelector('tree')) { done(null); return; }
      done(Array.prototype.map.call(doc.querySelectorAll('tree > item'), function (it) {
        return { child: it.getAttribute('child') === '1', id: it.getAttribute('id'),
                 text: it.getAttribute('text') };
      }));
    }).catch(function () { done(null); });
  }
  window.tqvLoadFolderLevel = loadFolderLevel;

  // The folder tree: nodes are {name, path, children}; names go in as
  // text. expand(node, ul) fills a node's list when its toggle is clicked.
  window.TqvFolderTree = function (container, onPick, expand) {
    this.add = function (parent, node) {
      var li = document.createElement('li');
      var ul = document.createElement('ul');
      if (node.children && expand) {
        var t = document.createElement('a');
        t.href = '#';
        t.className = 'toggle';
        t.textContent = '+';
        t.addEventListener('click', function (e) {
          e.preventDefault();
          if (t.textContent === '+') { t.textContent = '-'; expand(node, ul); }
          else { t.textContent = '+'; ul.textContent = ''; }
        });
        li.appendChild(t);
      }
      var a = document.createElement('a');
      a.href = '#';
      a.className = 'name';
      a.textContent = node.name;
      a.addEventListener('click', function (e) { e.preventDefault(); if (onPick) onPick(node); });
      li.appendChild(a);
      li.appendChild(ul);
      (parent || container).appendChild(li);
      return ul;
    };
  };

  // The options page: lists edited in place, the folder picker, the save
  // and the index reset, all posted with the page token.
  function optionsPage(form) {
    function select(name) { return form.querySelector('select[data-list="' + name + '"]'); }
    var status = document.getElementById('op-status');
    function say(text) { status.textContent = text; }
    // A value the list refuses is said in the save bar, which stays in view.
    function addOption(sel, text) {
      var known = Array.prototype.some.call(sel.options, function (o) { return o.textContent === text; });
      if (text === '') { say('추가할 값을 입력하십시오.'); return; }
      if (known) { say('이미 목록에 있습니다: ' + text); return; }
      var o = document.createElement('option');
      o.textContent = text;
      sel.appendChild(o);
      sel.selectedIndex = sel.options.length - 1;
      say('');
    }
    function addTyped(name) {
      var input = form.querySelector('input.op-new[data-list="' + name + '"]');
      addOption(select(name), input.value.trim());
      input.value = '';
    }
    function joined(sel) {
      return Array.prototype.map.call(sel.options, function (o) { return o.textContent + ';'; }).join('');
    }
    function order(sel) {
      return Array.prototype.map.call(sel.options, function (o) { return o.value + ';'; }).join('');
    }
    form.addEventListener('click', function (e) {
      var b = e.target.closest('button[data-list]');
      if (!b) return;
      var sel = select(b.getAttribute('data-list')) || document.getElementById(b.getAttribute('data-list'));
      var i = sel.selectedIndex;
      // After a removal the next item is chosen, so the key that removed
      // one removes the next.
      if (b.classList.contains('op-remove') && i >= 0) {
        sel.remove(i);
        sel.selectedIndex = Math.min(i, sel.options.length - 1);
      } else if (b.classList.contains('op-remove')) say('지울 항목을 목록에서 고르십시오.');
      if (b.classList.contains('op-add')) addTyped(b.getAttribute('data-list'));
      if (b.classList.contains('op-up') && i > 0) sel.insertBefore(sel.options[i], sel.options[i - 1]);
      if (b.classList.contains('op-down') && i >= 0 && i + 1 < sel.options.length)
        sel.insertBefore(sel.options[i + 1], sel.options[i]);
      if (b.classList.contains('op-pick')) openPicker(sel);
    });
    // Enter in a list's field adds the value to that list (it would
    // otherwise save the whole form); Delete in a list removes the chosen
    // item.
    form.addEventListener('keydown', function (e) {
      var t = e.target;
      if (e.key === 'Enter' && t.classList.contains('op-new')) {
        e.preventDefault();
        addTyped(t.getAttribute('data-list'));
      } else if (e.key === 'Delete' && t.tagName === 'SELECT' && t.hasAttribute('data-list') && t.selectedIndex >= 0) {
        e.preventDefault();
        var i = t.selectedIndex;
        t.remove(i);
        t.selectedIndex = Math.min(i, t.options.length - 1);
      }
    });

    var picker = document.getElementById('tqv-picker');
    var treeRoot = document.getElementById('tqv-picker-tree');
    var target = null;
    var tree = new TqvFolderTree(treeRoot, function (node) {
      var path = node.path.length > 1 ? node.path.replace(/\/$/, '') : node.path;
      if (target) addOption(target, path);
      picker.hidden = true;
    }, expandNode);
    function expandNode(node, ul) {
      loadFolderLevel(node.path, node.path, function (items) {
        (items || []).forEach(function (it) {
          tree.add(ul, { name: it.text, path: it.id, children: it.child });
        });
      });
    }
    function openPicker(sel) {
      target = sel;
      picker.hidden = false;
      treeRoot.textContent = '';
      loadFolderLevel('', '0', function (items) {
        (items || []).forEach(function (it) {
          tree.add(null, { name: it.text, path: it.id, children: it.child });
        });
      });
    }
    document.getElementById('tqv-picker-close').addEventListener('click', function () { picker.hidden = true; });

    document.getElementById('op-sch-add').addEventListener('click', function () {
      var day = document.getElementById('op-sch-day').value;
      var half = document.getElementById('op-sch-half').value;
      var h = parseInt(document.getElementById('op-sch-hour').value, 10);
      var m = parseInt(document.getElementById('op-sch-minute').value, 10);
      if (!(h >= 1 && h <= 12) || !(m >= 0 && m <= 59)) { say('시각은 1시에서 12시, 0분에서 59분 사이로 입력하십시오.'); return; }
      var two = function (n) { return (n < 10 ? '0' : '') + n; };
      addOption(select('schedule_list'), (day === '매일' ? '매일' : '매주 ' + day) + ' ' + half + ' ' +
                two(h) + '시 ' + two(m) + '분');
    });

    document.getElementById('op-reset').addEventListener('click', function () {
      var line = document.getElementById('op-reset-status');
      tqvPost('/run.run*', { cgi_mode: 8, ajax_mode: 3 }, function (status, text) {
        if (text.indexOf('00:') === 0) line.textContent = '검색 목록을 다시 만듭니다.';
        else if (text.indexOf('-1:') === 0) line.textContent = text.substring(3);
        else line.textContent = '초기화를 요청할 수 없습니다.';
      });
    });

    form.addEventListener('submit', function (e) {
      e.preventDefault();
      var f = { cgi_mode: 8, ajax_mode: 0, use_flag: 0 };
      Array.prototype.forEach.call(form.querySelectorAll('input[type=checkbox]'), function (c) {
        f[c.name] = c.checked ? 1 : 0;
      });
      Array.prototype.forEach.call(form.querySelectorAll('input[type=radio]:checked'), function (r) {
        f[r.name] = r.value;
      });
      ['folder_to_index', 'folder_to_skip', 'ext_to_skip', 'skip_url', 'schedule_list'].forEach(function (n) {
        f[n] = joined(select(n));
      });
      f.search_menu_order = order(document.getElementById('search_menu'));
      f.ext_menu_order = order(document.getElementById('ext_menu'));
      f.lock_passwd = document.getElementById('lock_passwd').value;
      f.lock_time = document.getElementById('lock_time').value;
      say('');
      tqvPost('/run.run*', f, function (code, text) {
        say(code === 200 ? '저장되었습니다.' : text.indexOf('-1:') === 0 ? text.substring(3) : '저장할 수 없습니다.');
        status.classList.toggle('bad', code !== 200);
      });
    });
  }

  // The calls a data-call attribute may name.
  var CALLS = ['OpenItem', 'OpenItem_M', 'OpenItemATT', 'OpenItem_J', 'SearchByDateUI', 'OpenHelp'];

  function callArguments(el) {
    var args = [];
    for (var i = 1; el.hasAttribute('data-arg' + i); i++) args.push(el.getAttribute('data-arg' + i));
    return args;
  }

  document.addEventListener('click', function (e) {
    var el = e.target.closest ? e.target.closest('[data-call]') : null;
    if (!el) return;
    var name = el.getAttribute('data-call');
    if (CALLS.indexOf(name) < 0) return;
    e.preventDefault();
    window[name].apply(null, callArguments(el));
  });

  // A picture whose thumbnail the server cannot make (its file moved or
  // is no picture it reads) shows the product's drawing of a missing
  // picture in its place, not the browser's broken image. An image's
  // error does not bubble: it is caught on its way down.
  var NO_THUMB = '/img/no_thumb.svg';
  document.addEventListener('error', function (e) {
    var img = e.target;
    if (!img || img.tagName !== 'IMG' || !img.classList.contains('thumb') || img.classList.contains('missing')) return;
    img.classList.add('missing');
    img.src = NO_THUMB;
  }, true);

  // The query as the person typed it, for the page's own use (its <meta>
  // stands before this script in the head).
  window.tqvQuery = meta('tqv-query');

  document.addEventListener('DOMContentLoaded', function () {
    var options = document.getElementById('tqv-options');
    if (options) optionsPage(options);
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
