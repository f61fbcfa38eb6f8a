// The visitor's chat page: asks for a chat, shows the agent's messages as they
// arrive, sends the visitor's texts and leaves; or leaves a message instead.
'use strict';

(() => {
  const POLL_MS = 1500;
  // The poll is a long poll: the host answers when the agent writes or the chat
  // changes, waiting at most this long. When one fails the page polls every
  // POLL_MS instead, and tries the long poll again after LONG_POLL_RETRY_MS.
  const LONG_POLL_WAIT_S = 25;
  const LONG_POLL_RETRY_MS = 30000;
  // What the visitor is typing goes to the agent (when the company lets it):
  // the end of the input, at most TYPING_MAX characters, at most one report
  // every TYPING_MS (the host takes two a second), and an empty one when the
  // input is emptied or its text sent.
  const TYPING_MS = 600;
  const TYPING_MAX = 200;
  const company = document.body.dataset.company || '';
  const $ = (id) => document.getElementById(id);

  let chat = null;     // the token the host gave for this chat
  let cursor = 0;      // the last agent message shown
  let pollTimer = 0;
  let over = false;
  let agentName = '';
  let lastState = 'queued';
  let busyShown = false;
  let longPoll = true;
  let shortPollSince = 0;
  let typingPreview = false; // the start reply says whether the company wants reports
  let typingReported = '';   // the text of the last report
  let typingLast = 0;        // when it was made
  let typingTimer = 0;

  // ---- The agent's markup, made safe ---------------------------------------
  // Agent messages are the body markup of the console's editor: paragraphs and
  // spans with inline styles, <font> for the sizes, face pictures of this host and
  // the download link of a file sent. DOMPurify (served by the host) keeps only an
  // allow-list of elements and attributes and hands back nodes, never markup to
  // parse again. Inline styles keep only text formatting, read back through the
  // browser's own CSS parser, so comments, escapes or shorthands cannot carry a
  // property past the list; sizes are bounded.
  const TAGS = ['font', 'b', 'i', 'u', 'strong', 'em', 'br', 'p', 'span', 'img', 'a'];
  const ATTRIBUTES = ['style', 'color', 'size', 'face', 'href', 'src', 'alt', 'title'];
  const MAX_FONT_PX = 48; // the editor's largest size, <font size="7">
  const FONT_SIZE_WORDS = ['xx-small', 'x-small', 'small', 'medium', 'large', 'x-large', 'xx-large',
    'xxx-large', 'smaller', 'larger'];
  const PX_PER = { px: 1, pt: 4 / 3, pc: 16, em: 16, rem: 16, '%': 0.16 };
  const NAME_LIST = /^[^<>`;{}()\\]{0,200}$/; // font families: names, commas, quotes
  const STYLE_RULES = {
    'font-weight': (v) => /^(normal|bold|bolder|lighter|[1-9]00)$/.test(v),
    'font-style': (v) => /^(normal|italic|oblique)$/.test(v),
    'text-decoration': (v) => /^(none|(underline|overline|line-through)( (underline|overline|line-through))*)$/
      .test(v),
    'color': (v) => /^(#[0-9a-f]{3,8}|rgba?\([0-9.,%\s]+\)|[a-z]+)$/i.test(v),
    'font-size': (v) => {
      if (FONT_SIZE_WORDS.includes(v))
        return true;
      const m = /^([0-9]*\.?[0-9]+)(px|pt|pc|em|rem|%)$/.exec(v);
      return m !== null && Number(m[1]) * PX_PER[m[2]] <= MAX_FONT_PX;
    },
    'font-family': (v) => NAME_LIST.test(v),
  };
  const ATTRIBUTE_RULES = {
    color: (v) => /^#?[0-9a-z]{1,20}$/i.test(v),
    size: (v) => /^[1-7]$/.test(v.trim()),
    face: (v) => NAME_LIST.test(v),
  };
  const styleProbe = document.implementation.createHTMLDocument('').createElement('span');

  function cleanStyle(value) {
    styleProbe.removeAttribute('style');
    styleProbe.setAttribute('style', value);
    const kept = [];
    for (const [name, allowed] of Object.entries(STYLE_RULES)) {
      const v = styleProbe.style.getPropertyValue(name).trim();
      if (v && !styleProbe.style.getPropertyPriority(name) && allowed(v))
        kept.push(name + ': ' + v);
    }
    return kept.join('; ');
  }

  // A face picture: this host's own /img/ pictures only.
  function ownPicture(src) {
    try {
      const url = new URL(src, location.href);
      return url.origin === location.origin && url.pathname.startsWith('/img/');
    } catch (e) {
      return false;
    }
  }

  const purifier = window.DOMPurify;
  const PURIFY_CONFIG = {
    ALLOWED_TAGS: TAGS,
    ALLOWED_ATTR: ATTRIBUTES,
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#|\/(?!\/))/i, // web, mail, this page, this host
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    RETURN_DOM_FRAGMENT: true,
  };
  if (purifier) {
    purifier.addHook('uponSanitizeAttribute', (node, data) => {
      if (data.attrName === 'style')
        data.attrValue = cleanStyle(data.attrValue);
      else if (Object.prototype.hasOwnProperty.call(ATTRIBUTE_RULES, data.attrName))
        data.keepAttr = ATTRIBUTE_RULES[data.attrName](data.attrValue);
      if (data.attrValue === '')
        data.keepAttr = false;
    });
    purifier.addHook('afterSanitizeAttributes', (node) => {
      if (node.localName === 'img' && !ownPicture(node.getAttribute('src') || '')) {
        node.remove();
        return;
      }
      if (node.localName === 'a' && node.hasAttribute('href')) {
        node.setAttribute('target', '_blank');
        node.setAttribute('rel', 'noopener noreferrer');
      }
    });
  }

  function sanitised(html) {
    if (purifier)
      return purifier.sanitize(String(html), PURIFY_CONFIG);
    // Without the sanitiser the text alone is shown.
    const text = new DOMParser().parseFromString(String(html), 'text/html').body.textContent;
    return document.createTextNode(text || '');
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

  // ---- What the visitor is typing ---------------------------------------------
  function typingText() {
    let text = $('send-text').value;
    if (text.length > TYPING_MAX) {
      text = text.slice(-TYPING_MAX);
      // Never half of a character outside the basic plane.
      if (/^[\uDC00-\uDFFF]/.test(text))
        text = text.slice(1);
    }
    return text;
  }

  // Reports the input's text now, or as soon as the last report is TYPING_MS old.
  function reportTyping() {
    clearTimeout(typingTimer);
    typingTimer = 0;
    if (!typingPreview || !chat || over)
      return;
    const text = typingText();
    if (text === typingReported)
      return;
    const wait = typingLast + TYPING_MS - Date.now();
    if (wait > 0) {
      typingTimer = setTimeout(reportTyping, wait);
      return;
    }
    typingReported = text;
    typingLast = Date.now();
    api('typing', { chat, text }).catch((e) => {
      if (e.status === 403) {
        typingPreview = false; // turned off meanwhile
      } else if (typingReported === text) {
        // Not passed on: the next input tries again; one refused as too many
        // is tried again after the pause.
        typingReported = null;
        if (e.status === 429)
          reportTyping();
      }
    });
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
    if (!longPoll && Date.now() - shortPollSince >= LONG_POLL_RETRY_MS)
      longPoll = true;
    const waiting = longPoll;
    const asked = Date.now();
    let next = POLL_MS;
    try {
      const reply = await api('poll?chat=' + encodeURIComponent(chat) + '&after=' + cursor +
        (waiting ? '&wait=' + LONG_POLL_WAIT_S : ''));
      // Answered because something happened, or because the wait was over: ask
      // again at once. A quick answer with nothing in it was not held: pause.
      const quick = Date.now() - asked < 1000;
      if (waiting && (!quick || (reply.messages || []).length > 0 || reply.state !== lastState))
        next = 0;
      if (reply.agent)
        agentName = reply.agent;
      // An agent took the chat: his greeting opens it.
      if (reply.state === 'taken' && lastState !== 'taken' && reply.greeting)
        addEntry('agent', agentName || '客服', reply.greeting);
      lastState = reply.state;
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
      // Every agent was busy: the chat waits in the queue again until a slot is free.
      const busy = reply.state === 'queued' && reply.busy;
      if (busy && !busyShown)
        addEntry('notice', '', '客服正忙，已为您重新排队，有客服空闲时会马上接待您。');
      busyShown = busy;
      setStatus(reply.state === 'taken' ? '客服' + (agentName ? ' ' + agentName + ' ' : '') + '正在为您服务'
        : busy ? '客服正忙，您仍在排队中，请稍候…' : '等待客服接入…');
    } catch (e) {
      if (e.status === 404) {
        endChat('对话已失效，请刷新页面重新开始。');
        return;
      }
      if (waiting) {
        // The long poll failed: the short poll goes on for a while.
        longPoll = false;
        shortPollSince = Date.now();
        next = 0;
      } else {
        showError('网络连接中断，正在重试…');
      }
    }
    if (!over)
      pollTimer = setTimeout(poll, next);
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
      typingPreview = reply.typingPreview === true;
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
      reportTyping();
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
  $('send-text').addEventListener('input', reportTyping);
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
