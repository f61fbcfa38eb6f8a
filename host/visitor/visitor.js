// The visitor's chat page: asks for a chat, shows the agent's messages as they
// arrive, sends the visitor's texts and leaves; or leaves a message instead.
'use strict';

(() => {
  const POLL_MS = 1500;
  const company = document.body.dataset.company || '';
  const $ = (id) => document.getElementById(id);

  let chat = null;     // the token the host gave for this chat
  let cursor = 0;      // the last agent message shown
  let pollTimer = 0;
  let over = false;
  let agentName = '';

  // ---- The agent's markup, made safe ---------------------------------------
  // Agent messages are the body markup of the console's editor. They are parsed
  // in an inert document (nothing runs, nothing loads) and rebuilt from a list
  // of formatting elements and attributes; everything else is dropped, elements
  // that carry code or embedded content together with what they hold.
  const HTML_NS = 'http://www.w3.org/1999/xhtml';
  const DROP = new Set(['script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet',
    'template', 'noscript', 'noembed', 'noframes', 'textarea', 'select', 'option', 'input', 'button', 'form',
    'link', 'meta', 'base', 'title', 'head', 'audio', 'video', 'source', 'track', 'canvas', 'svg', 'math',
    'portal', 'dialog']);
  const ALLOWED = {
    b: [], strong: [], i: [], em: [], u: [], s: [], strike: [], del: [], ins: [], sub: [], sup: [],
    small: [], big: [], br: [], hr: [], p: ['align'], div: ['align'], span: [], font: ['color', 'size', 'face'],
    ul: [], ol: [], li: [], blockquote: [], pre: [], code: [], center: [],
    table: ['border', 'cellpadding', 'cellspacing', 'width'], tbody: [], thead: [], tr: [],
    td: ['colspan', 'rowspan', 'align', 'valign', 'width'], th: ['colspan', 'rowspan', 'align', 'width'],
    a: ['href'], img: ['src', 'alt', 'width', 'height'],
  };
  const COMMON = ['style', 'title'];
  const MAX_DEPTH = 40;

  function safeUrl(value, forImage) {
    let url;
    try {
      url = new URL(value, location.href);
    } catch (e) {
      return null;
    }
    if (forImage)
      return url.origin === location.origin ? url.href : null;
    return ['http:', 'https:', 'mailto:'].includes(url.protocol) ? url.href : null;
  }

  function safeAttribute(tag, name, value) {
    if (name === 'href')
      return safeUrl(value, false);
    if (name === 'src')
      return safeUrl(value, true);
    if (name === 'style')
      return /url\s*\(|expression|javascript:|@import|behavior|-moz-binding|position\s*:/i.test(value)
        ? null : value;
    return value;
  }

  function rebuild(from, into, depth) {
    for (const node of Array.from(from.childNodes)) {
      if (node.nodeType === Node.TEXT_NODE) {
        into.appendChild(document.createTextNode(node.data));
        continue;
      }
      if (node.nodeType !== Node.ELEMENT_NODE || node.namespaceURI !== HTML_NS)
        continue;
      const tag = node.localName;
      if (DROP.has(tag))
        continue;
      if (!Object.prototype.hasOwnProperty.call(ALLOWED, tag) || depth >= MAX_DEPTH) {
        rebuild(node, into, depth + 1); // keep what it holds, not the element itself
        continue;
      }
      const copy = document.createElement(tag);
      for (const name of ALLOWED[tag].concat(COMMON)) {
        const value = node.getAttribute(name);
        if (value === null)
          continue;
        const safe = safeAttribute(tag, name, value);
        if (safe !== null)
          copy.setAttribute(name, safe);
      }
      if (tag === 'a') {
        copy.setAttribute('target', '_blank');
        copy.setAttribute('rel', 'noopener noreferrer');
      }
      if (tag === 'img' && !copy.hasAttribute('src'))
        continue;
      rebuild(node, copy, depth + 1);
      into.appendChild(copy);
    }
  }

  function sanitised(html) {
    const parsed = new DOMParser().parseFromString(String(html), 'text/html');
    const out = document.createDocumentFragment();
    rebuild(parsed.body, out, 0);
    return out;
  }

  // ---- Talking to the host ---------------------------------------------------
  async function api(path, body) {
    const init = body === undefined
      ? { cache: 'no-store' }
      : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
    const reply = await fetch('/visitor/api/' + path, init);
    let data = {};
    try {
      data = await reply.json();
    } catch (e) {
      // an empty or broken body: the status tells
    }
    if (!reply.ok) {
      const error = new Error(data.error || ('HTTP ' + reply.status));
      error.status = reply.status;
      throw error;
    }
    return data;
  }

  function pageDetails() {
    return {
      resolution: (screen.width && screen.height) ? screen.width + '*' + screen.height : '',
      referrer: (document.referrer || '').slice(0, 2048),
    };
  }

  function showError(text) {
    const box = $('error');
    box.textContent = text || '';
    box.hidden = !text;
  }

  function show(view) {
    for (const id of ['start-view', 'chat-view', 'message-view'])
      $(id).hidden = id !== view;
  }

  // ---- The chat --------------------------------------------------------------
  function twoDigits(n) {
    return String(n).padStart(2, '0');
  }

  function now() {
    const d = new Date();
    return twoDigits(d.getHours()) + ':' + twoDigits(d.getMinutes()) + ':' + twoDigits(d.getSeconds());
  }

  function addEntry(kind, who, body) {
    const log = $('log');
    const atEnd = log.scrollHeight - log.scrollTop - log.clientHeight < 40;
    const entry = document.createElement('div');
    entry.className = 'entry ' + kind;
    if (who) {
      const label = document.createElement('div');
      label.className = 'who';
      label.textContent = who;
      entry.appendChild(label);
    }
    const content = document.createElement('div');
    content.className = 'body';
    if (typeof body === 'string')
      content.textContent = body;
    else
      content.appendChild(body);
    entry.appendChild(content);
    log.appendChild(entry);
    if (atEnd || kind === 'visitor')
      log.scrollTop = log.scrollHeight;
  }

  function setStatus(text) {
    $('status').textContent = text;
  }

  function endChat(text) {
    over = true;
    clearTimeout(pollTimer);
    setStatus(text);
    $('send-text').disabled = true;
    $('send-button').disabled = true;
    $('leave-button').disabled = true;
  }

  async function poll() {
    if (!chat || over)
      return;
    try {
      const reply = await api('poll?chat=' + encodeURIComponent(chat) + '&after=' + cursor);
      if (reply.agent)
        agentName = reply.agent;
      for (const m of reply.messages || [])
        addEntry('agent', (agentName || '客服') + ' ' + (m.time || ''), sanitised(m.html));
      cursor = reply.cursor;
      showError('');
      if (reply.left) {
        endChat('您已离开对话。');
        return;
      }
      if (reply.state === 'closed') {
        endChat('客服已结束对话。');
        return;
      }
      setStatus(reply.state === 'taken' ? '客服' + (agentName ? ' ' + agentName + ' ' : '') + '正在为您服务'
                                        : '等待客服接入…');
    } catch (e) {
      if (e.status === 404) {
        endChat('对话已失效，请刷新页面重新开始。');
        return;
      }
      showError('网络连接中断，正在重试…');
    }
    pollTimer = setTimeout(poll, POLL_MS);
  }

  async function start(event) {
    event.preventDefault();
    const button = $('start-button');
    button.disabled = true;
    showError('');
    const name = $('start-name').value.trim();
    const text = $('start-text').value.trim();
    try {
      const reply = await api('start', Object.assign({ company, name, text }, pageDetails()));
      chat = reply.chat;
      show('chat-view');
      addEntry('visitor', (name || '我') + ' ' + now(), text || '您好');
      $('send-text').focus();
      poll();
    } catch (e) {
      showError(e.status === 404 ? '没有找到这家公司的在线客服。' : '无法连接客服，请稍后再试。');
      button.disabled = false;
    }
  }

  async function send(event) {
    if (event)
      event.preventDefault();
    const input = $('send-text');
    const text = input.value.trim();
    if (!text || !chat || over)
      return;
    $('send-button').disabled = true;
    try {
      await api('send', { chat, text });
      addEntry('visitor', '我 ' + now(), text);
      input.value = '';
      showError('');
    } catch (e) {
      if (e.status === 409)
        endChat('对话已结束。');
      else
        showError('消息发送失败，请重试。');
    } finally {
      if (!over)
        $('send-button').disabled = false;
      input.focus();
    }
  }

  async function leave() {
    if (!chat || over)
      return;
    try {
      await api('leave', { chat });
      endChat('您已离开对话。');
    } catch (e) {
      showError('操作失败，请重试。');
    }
  }

  // ---- Leaving a message -----------------------------------------------------
  async function leaveMessage(event) {
    event.preventDefault();
    const form = $('message-form');
    const field = (name) => form.elements[name].value.trim();
    if (!field('content')) {
      showError('请填写留言内容。');
      return;
    }
    $('message-button').disabled = true;
    try {
      await api('message', Object.assign({
        company, name: field('name'), phone: field('phone'), email: field('email'),
        subject: field('subject'), content: field('content'),
      }, pageDetails()));
      form.hidden = true;
      $('message-done').hidden = false;
      showError('');
    } catch (e) {
      showError('留言提交失败，请稍后再试。');
      $('message-button').disabled = false;
    }
  }

  $('start-form').addEventListener('submit', start);
  $('send-form').addEventListener('submit', send);
  $('send-text').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey))
      send(e);
  });
  $('leave-button').addEventListener('click', leave);
  $('show-message').addEventListener('click', (e) => {
    e.preventDefault();
    showError('');
    show('message-view');
  });
  $('message-back').addEventListener('click', () => {
    showError('');
    show('start-view');
  });
  $('message-form').addEventListener('submit', leaveMessage);
  // Closing the page ends the chat for the agent as the leave button does.
  window.addEventListener('pagehide', () => {
    if (chat && !over)
      fetch('/visitor/api/leave', {
        method: 'POST', keepalive: true, headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ chat }),
      }).catch(() => {});
  });
})();
