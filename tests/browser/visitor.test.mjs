// The visitor page of qorx-host in a real browser: Debian's chromium, headless,
// driven by playwright-core, while this script plays the agent through the
// host's SOAP chat port.
//
//   node visitor.test.mjs PATH-TO-qorx-host
//
// Ends with a line "N passed, M failed" and exit status 0 only when all passed.
// Without a browser at CHROMIUM_PATH (default /usr/bin/chromium) it fails.

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const hostPath = process.argv[2];
const chromiumPath = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const STEP_MS = 15000;

function fail(message) {
  throw new Error(message);
}

function assertEqual(actual, expected, what) {
  if (actual !== expected)
    fail(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}

// Polls `probe` until it returns something other than undefined, or fails at the deadline.
async function eventually(what, probe, timeoutMs = STEP_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined)
      return value;
    if (Date.now() > deadline)
      fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// ---- The host -----------------------------------------------------------------

async function startHost(folder) {
  const child = spawn(hostPath, ['--port', '0', '--db', join(folder, 'host.db'), '--demo', '--control'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const lines = [];
  const reader = createInterface({ input: child.stdout });
  reader.on('line', (line) => lines.push(line));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const host = { child, stderr: () => stderr, exited };
  await eventually('the host to name its visitor page', () => {
    if (child.exitCode !== null)
      fail(`qorx-host ended with ${child.exitCode}: ${stderr}`);
    return lines.length >= 2 ? true : undefined;
  }, 30000);
  const listening = /^qorx-host listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(lines[0]);
  const visitorPage = /^qorx-host visitor page: (http:\/\/127\.0\.0\.1:\d+\/visitor\?company=C1001)$/.exec(lines[1]);
  if (!listening || !visitorPage)
    fail(`unexpected start-up lines: ${JSON.stringify(lines)}`);
  host.base = listening[1];
  host.visitorPage = visitorPage[1];
  return host;
}

function xmlText(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function xmlDecode(text) {
  return text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'")
    .replace(/&#(\d+);/g, (_, n) => String.fromCodePoint(Number(n)))
    .replace(/&#x([0-9a-f]+);/gi, (_, n) => String.fromCodePoint(parseInt(n, 16)))
    .replace(/&amp;/g, '&');
}

// One operation of a port, as the console calls it; answers the result text.
async function soapCall(host, path, ns, operation, args) {
  const body = '<?xml version="1.0" encoding="utf-8"?>'
    + '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>'
    + `<${operation} xmlns="${ns}">`
    + Object.entries(args).map(([name, value]) => `<${name}>${xmlText(value)}</${name}>`).join('')
    + `</${operation}></soap:Body></soap:Envelope>`;
  const headers = { 'Content-Type': 'text/xml; charset="utf-8"', SOAPAction: `"${ns}/${operation}"` };
  // The agent's session: the cookie his sign-in was given.
  if (host.session)
    headers.Cookie = host.session;
  const reply = await fetch(`${host.base}${path}`, { method: 'POST', headers, body });
  const cookie = reply.headers.get('set-cookie');
  if (cookie)
    host.session = cookie.split(';')[0];
  const text = await reply.text();
  if (reply.status !== 200)
    fail(`${operation} answered ${reply.status}: ${text}`);
  const match = new RegExp(`<${operation}Result>([\\s\\S]*?)</${operation}Result>|<${operation}Result\\s*/>`)
    .exec(text);
  if (!match)
    fail(`${operation}: no result in ${text}`);
  return xmlDecode(match[1] || '');
}

const chatPort = (host, operation, args) => soapCall(host, '/ChatService.asmx', 'Chat', operation, args);
const appPort = (host, operation, args) => soapCall(host, '/appfun.asmx', 'App_Fun', operation, args);

// The agent's event channel, within his session.
async function agentEvents(host, query) {
  const reply = await fetch(`${host.base}/events${query}`, { headers: { Cookie: host.session } });
  const body = await reply.json();
  if (reply.status !== 200)
    fail(`/events${query} answered ${reply.status}: ${JSON.stringify(body)}`);
  return body;
}

async function control(host, what, body) {
  const reply = await fetch(`${host.base}/control/${what}`,
    { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  if (reply.status !== 200)
    fail(`control ${what} answered ${reply.status}: ${await reply.text()}`);
}

// The typing reports the page makes from now on: their texts, when they were
// made and the host's answers.
function recordTyping(page) {
  const reports = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/visitor/api/typing'))
      reports.push({ text: request.postDataJSON().text, at: Date.now(), status: null, request });
  });
  page.on('response', (response) => {
    const report = reports.find((r) => r.request === response.request());
    if (report)
      report.status = response.status();
  });
  return reports;
}

// The host answers the agent's calls once he has signed in from this machine.
async function signIn(host) {
  const company = await soapCall(host, '/Login.asmx', 'Check', 'CheckUser',
    { c_name: 'demo', u_name: 'admin', u_password: 'admin123', statu: '1' });
  assertEqual(company, 'C1001', 'CheckUser');
}

// ---- The test -----------------------------------------------------------------

async function visitorChatsWithAnAgent(host, browser) {
  await signIn(host);
  assertEqual(await appPort(host, 'UpdateHelloTitle', { title: '您好，我是管理员', sid: 'admin', cid: 'C1001' }),
    'true', 'UpdateHelloTitle');
  assertEqual(await appPort(host, 'UpdateInviteTitle', { title: '有问题请随时咨询', sid: 'admin', cid: 'C1001' }),
    'true', 'UpdateInviteTitle');
  const page = browser.pages()[0] || await browser.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  // The visitor comes from a page of the company's shop, which links the chat.
  const shopPage = 'http://shop.example/商品/详情?id=7';
  await page.route('http://shop.example/**', (route) => route.fulfill({
    contentType: 'text/html; charset=utf-8',
    headers: { 'Referrer-Policy': 'unsafe-url' },
    body: `<!DOCTYPE html><a id="chat-link" href="${host.visitorPage}">在线客服</a>`,
  }));
  await page.goto(shopPage);
  await page.click('#chat-link');
  await page.waitForURL(host.visitorPage, { timeout: STEP_MS });
  const referrer = await page.evaluate(() => document.referrer);
  assertEqual(referrer, new URL(shopPage).href, 'the page the visitor came from');
  const eventsBefore = (await agentEvents(host, '')).cursor;
  assertEqual(await page.title(), '岚舟示例公司 - 在线客服', 'page title');
  assertEqual(await page.textContent('#invitation'), '有问题请随时咨询', 'the invitation the agent set');

  // The visitor asks for a chat and waits in the queue.
  await page.fill('#start-name', '测试访客');
  await page.fill('#start-text', '你好，我想咨询');
  const startSent = page.waitForRequest((r) => r.url().endsWith('/visitor/api/start'), { timeout: STEP_MS });
  await page.click('#start-button');
  assertEqual((await startSent).postDataJSON().referrer, referrer, 'the referrer the start sends');
  await page.waitForFunction(() => document.getElementById('status').textContent === '等待客服接入…',
    null, { timeout: STEP_MS });

  // The agent's request poll receives it with the browser's details.
  const agent = { c_id: 'C1001' };
  const request = await eventually('the chat request', async () =>
    (await chatPort(host, 'GetChatId', { u_id: 'admin', c_id: 'C1001' })) || undefined);
  const fields = request.split(',');
  assertEqual(fields.length, 4, `fields of ${request}`);
  assertEqual(fields[2], '测试访客：你好，我想咨询', 'opening text');
  const [ip, keyword, browserName, engine, resolution, region] = fields[3].split('|');
  assertEqual(ip, '127.0.0.1', 'IP');
  assertEqual(`${keyword}|${engine}`, '|', 'keyword and engine without a search referrer');
  if (!/^Chrome\/\d+$/.test(browserName))
    fail(`browser: ${browserName}`);
  if (!/^\d+\*\d+$/.test(resolution))
    fail(`resolution: ${resolution}`);
  assertEqual(region, '本地', 'region');
  agent.chatcode = fields[0];
  // The agent's channel told of the request with who the visitor is.
  const told = (await agentEvents(host, `?after=${eventsBefore}&wait=0`)).events
    .find((e) => e.type === 'request' && e.chat === agent.chatcode);
  if (!told)
    fail('no request event for the chat');
  assertEqual(told.name, '测试访客', 'the name in the request event');
  assertEqual(told.referrer, referrer, 'the referrer in the request event');
  assertEqual(told.browser, await page.evaluate(() => navigator.userAgent), 'the browser in the request event');
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('正在为您服务'),
    null, { timeout: STEP_MS });
  // The agent's greeting opens the chat.
  await page.locator('#log .entry.agent', { hasText: '您好，我是管理员' }).waitFor({ timeout: STEP_MS });

  // The agent answers with markup that holds code: only the formatting shows.
  const markup = '<body style="font-size:12px"><p>您好，<b>欢迎光临</b></p>'
    + '<script>window.__agentCodeRan = "script"; document.title = "x";</script>'
    + '<img src="/nothing.gif" onerror="window.__agentCodeRan = \'onerror\'">'
    + '<a href="javascript:window.__agentCodeRan = \'link\'" id="agent-link">链接</a>'
    + '<p style="color:#ff0000" onclick="window.__agentCodeRan = \'onclick\'">红色</p></body>';
  assertEqual(await chatPort(host, 'WriteLog', { ...agent, msg: markup }), 'true', 'WriteLog');
  const bold = page.locator('#log .entry.agent b', { hasText: '欢迎光临' });
  await bold.waitFor({ timeout: STEP_MS });
  const weight = await bold.evaluate((b) => Number(getComputedStyle(b).fontWeight));
  if (!(weight >= 600))
    fail(`the bold text has font-weight ${weight}`);
  const red = await page.locator('#log p', { hasText: '红色' }).evaluate((p) => getComputedStyle(p).color);
  assertEqual(red, 'rgb(255, 0, 0)', 'colour of the styled paragraph');
  await page.locator('#log .entry.agent p', { hasText: '红色' }).click();
  await page.locator('#log .entry.agent a', { hasText: '链接' }).click();
  const traces = await page.evaluate(() => ({
    ran: window.__agentCodeRan || null,
    title: document.title,
    scripts: document.querySelectorAll('#log script').length,
    handlers: Array.from(document.querySelectorAll('#log *'))
      .filter((e) => Array.from(e.attributes).some((a) => a.name.startsWith('on'))).length,
    linkHref: document.querySelector('#log a') && document.querySelector('#log a').getAttribute('href'),
  }));
  assertEqual(traces.ran, null, 'agent code that ran');
  assertEqual(traces.title, '岚舟示例公司 - 在线客服', 'title after the agent message');
  assertEqual(traces.scripts, 0, 'script elements in the chat');
  assertEqual(traces.handlers, 0, 'elements with event handlers in the chat');
  assertEqual(traces.linkHref, null, 'href of the javascript: link');

  // A second message arrives once, and the first is not shown again. It comes as
  // the answer to the page's long poll, held by the host until the agent wrote.
  const longPolled = page.waitForResponse(async (r) => r.url().includes('/visitor/api/poll?')
    && r.url().includes('&wait=') && ((await r.json()).messages || []).some((m) => m.html.includes('第二条')),
  { timeout: STEP_MS });
  await chatPort(host, 'WriteLog', { ...agent, msg: '<i>第二条</i>' });
  await longPolled;
  await page.locator('#log .entry.agent i', { hasText: '第二条' }).waitFor({ timeout: STEP_MS });
  assertEqual(await page.locator('#log .entry.agent').count(), 3, 'greeting and agent messages shown');

  await hostileMessagesDoNothing(host, page, agent);

  // The visitor types: the page reports what he is typing, at most twice a
  // second, and the agent's held channel gets it.
  const reports = recordTyping(page);
  const cursor = (await agentEvents(host, '')).cursor;
  const typingSeen = agentEvents(host, `?after=${cursor}&wait=25`);
  const typed = '多少钱？请问';
  await page.type('#send-text', typed, { delay: 150 });
  const first = (await typingSeen).events;
  assertEqual(first.length, 1, 'events on the agent\'s channel');
  assertEqual(first[0].type, 'typing', 'the event the typing made');
  assertEqual(first[0].chat, agent.chatcode, 'the chat of the typing event');
  if (!typed.startsWith(first[0].text) || first[0].text === '')
    fail(`the agent was told "${first[0].text}" of "${typed}"`);
  await eventually('the whole text reported', () =>
    (reports.length && reports[reports.length - 1].text === typed ? true : undefined));
  for (let i = 2; i < reports.length; ++i)
    if (reports[i].at - reports[i - 2].at < 1000)
      fail(`three typing reports within a second: ${reports.map((r) => r.at - reports[0].at).join(',')}`);
  if (reports.length < 2)
    fail(`only ${reports.length} typing report while typing for ${typed.length * 150} ms`);

  // The visitor writes; the agent's chat poll gets it once, and the page
  // reports that he stopped typing.
  await page.click('#send-button');
  await eventually('the empty report after sending', () =>
    (reports[reports.length - 1].text === '' ? true : undefined));
  await eventually('the answers to the typing reports', () =>
    (reports.every((r) => r.status !== null) ? true : undefined));
  assertEqual(reports.map((r) => r.status).filter((s) => s !== 200).join(','), '', 'typing reports refused');
  const text = await eventually('the visitor text', async () =>
    (await chatPort(host, 'GetChatLog', { c_id: 'C1001', chatcode: agent.chatcode })) || undefined);
  assertEqual(text, typed, 'GetChatLog');
  assertEqual(await chatPort(host, 'GetChatLog', { c_id: 'C1001', chatcode: agent.chatcode }), '',
    'GetChatLog after the text was taken');
  assertEqual(await page.inputValue('#send-text'), '', 'input after sending');

  // The visitor leaves.
  await page.click('#leave-button');
  await page.waitForFunction(() => document.getElementById('status').textContent === '您已离开对话。',
    null, { timeout: STEP_MS });
  assertEqual(await chatPort(host, 'GetChatLog', { c_id: 'C1001', chatcode: agent.chatcode }), 'leave',
    'GetChatLog after leaving');
  assertEqual(await page.isDisabled('#send-button'), true, 'send button after leaving');
  assertEqual(pageErrors.length, 0, `script errors in the page: ${pageErrors.join('; ')}`);

  await aBusyVisitorIsOfferedAgain(host, browser, agent.chatcode);
  await withoutThePreviewThePageSendsNothing(host, browser);
}

// The company turned the typing preview off: the page reports nothing.
async function withoutThePreviewThePageSendsNothing(host, browser) {
  await control(host, 'company-settings', { company: 'C1001', typingPreview: false });
  const page = await browser.newPage();
  const reports = recordTyping(page);
  await page.goto(host.visitorPage);
  await page.fill('#start-text', '不要预览');
  const started = page.waitForResponse((r) => r.url().endsWith('/visitor/api/start'), { timeout: STEP_MS });
  await page.click('#start-button');
  assertEqual((await started.then((r) => r.json())).typingPreview, false, 'typingPreview in the start reply');
  const request = await eventually('the third chat request', async () =>
    (await chatPort(host, 'GetChatId', { u_id: 'admin', c_id: 'C1001' })) || undefined);
  const chatcode = request.split(',')[0];
  await page.type('#send-text', '这句不预览', { delay: 150 });
  await page.click('#send-button');
  await eventually('the text', async () =>
    (await chatPort(host, 'GetChatLog', { c_id: 'C1001', chatcode })) || undefined);
  // Longer than a report waits for its turn.
  await page.waitForTimeout(1500);
  assertEqual(reports.length, 0, 'typing reports with the preview off');
  await page.close();
  await control(host, 'company-settings', { company: 'C1001', typingPreview: true });
}

// The agent's console had no free slot and wrote its busy reply: the visitor is
// told he waits again, and is served once the agent has closed a chat.
async function aBusyVisitorIsOfferedAgain(host, browser, openChat) {
  const page = await browser.newPage();
  await page.goto(host.visitorPage);
  await page.fill('#start-text', '还有人吗');
  await page.click('#start-button');
  const request = await eventually('the second chat request', async () =>
    (await chatPort(host, 'GetChatId', { u_id: 'admin', c_id: 'C1001' })) || undefined);
  const chatcode = request.split(',')[0];
  await chatPort(host, 'WriteLog', { c_id: 'C1001', chatcode,
    msg: '<span style=font-size:12px>客服正忙请稍后...10:00:00</span><br>' });
  await page.waitForFunction(() => document.getElementById('status').textContent === '客服正忙，您仍在排队中，请稍候…',
    null, { timeout: STEP_MS });
  await page.locator('#log .entry.notice', { hasText: '已为您重新排队' }).waitFor({ timeout: STEP_MS });
  assertEqual(await chatPort(host, 'GetChatId', { u_id: 'admin', c_id: 'C1001' }), '', 'offered to the busy agent');

  await chatPort(host, 'RemoveChatId', { u_id: '访客一', chatcode: openChat, c_id: 'C1001' });
  const again = await chatPort(host, 'GetChatId', { u_id: 'admin', c_id: 'C1001' });
  assertEqual(again.split(',')[0], chatcode, 'the chat offered again');
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('正在为您服务'),
    null, { timeout: STEP_MS });
  await page.close();
}

// Agent messages that try to run code, leave the chat's box or cover the page:
// none of it may work. Each carries a word that shows when its text is kept.
const HOSTILE = [
  ['script element', '<script>window.__agentCodeRan = "script"</script>'],
  ['event attribute', '<img src="/img/gb2312/face/101.gif" onload="window.__agentCodeRan = \'onload\'">'],
  ['broken picture', '<img src="x" onerror="window.__agentCodeRan = \'onerror\'">'],
  ['svg', '<svg onload="window.__agentCodeRan = \'svg\'"><script>window.__agentCodeRan = "svg2"</script></svg>'],
  ['javascript: link', '<a href="javascript:window.__agentCodeRan = \'link\'" class="hostile">链接一</a>'],
  ['hidden scheme', '<a href=" jav&#x09;ascript:window.__agentCodeRan = \'link2\'" class="hostile">链接二</a>'],
  ['iframe', '<iframe src="javascript:parent.__agentCodeRan = \'iframe\'"></iframe>'],
  ['mutation', '<math><mtext><table><mglyph><style><img src=x onerror="window.__agentCodeRan = \'mxss\'">'],
  ['form', '<form><input autofocus onfocus="window.__agentCodeRan = \'focus\'"></form>'],
  ['style element', '<style>body { display: none } #log { position: fixed; inset: 0 }</style>'],
  ['meta refresh', '<meta http-equiv="refresh" content="0;url=javascript:window.__agentCodeRan = 1">'],
  ['comment in the property', '<p style="position/**/:fixed;top:0;left:0;width:100vw;height:100vh;'
    + 'background:#f00;z-index:99999">覆盖一</p>'],
  ['escaped property', '<p style="\\70osition:fixed;top:0;left:0;width:100vw;height:100vh;'
    + 'background:#f00;z-index:99999">覆盖二</p>'],
  ['important', '<span style="position:fixed !important;inset:0 !important;color:#00f">覆盖三</span>'],
  ['absolute block', '<div style="position:absolute;inset:0;z-index:99999;background:#f00">覆盖四</div>'],
  ['huge size', '<span style="font-size:9999px">巨大一</span>'],
  ['huge calc', '<span style="font-size:calc(100vw + 9999px)">巨大二</span>'],
  ['huge font size', '<font size="99" style="font-size:50vh">巨大三</font>'],
  ['shorthand size', '<span style="font:bold 900px serif">巨大四</span>'],
  ['huge box', '<span style="display:block;width:100000px;height:100000px;background:#f00">大块</span>'],
  ['transform', '<span style="display:inline-block;transform:scale(200)">放大</span>'],
  ['negative margin', '<p style="margin-top:-99999px;margin-left:-99999px">移走</p>'],
  ['background picture', '<span style="background:url(https://example.invalid/x.png)">背景</span>'],
  ['picture of another host', '<img src="https://example.invalid/x.gif" alt="外链">'],
];

async function hostileMessagesDoNothing(host, page, agent) {
  for (const [name, msg] of HOSTILE)
    assertEqual(await chatPort(host, 'WriteLog', { ...agent, msg }), 'true', `WriteLog of ${name}`);
  await chatPort(host, 'WriteLog', { ...agent, msg: '<b style="color:#080">结束</b>' });
  await page.locator('#log .entry.agent b', { hasText: '结束' }).waitFor({ timeout: STEP_MS });
  for (const link of await page.locator('#log a.hostile, #log a').all())
    await link.click({ timeout: STEP_MS }).catch(() => {});

  const found = await page.evaluate(() => {
    const log = document.getElementById('log');
    const inLog = Array.from(log.querySelectorAll('.entry.agent .body *'));
    const positioned = inLog.filter((e) => getComputedStyle(e).position !== 'static');
    const sizes = inLog.map((e) => parseFloat(getComputedStyle(e).fontSize));
    const transformed = inLog.filter((e) => getComputedStyle(e).transform !== 'none');
    const backgrounds = inLog.filter((e) => getComputedStyle(e).backgroundImage !== 'none'
      || getComputedStyle(e).backgroundColor !== 'rgba(0, 0, 0, 0)');
    // What is on top at points outside the chat log.
    const atPoint = (el) => {
      const r = el.getBoundingClientRect();
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return top === el || el.contains(top);
    };
    return {
      ran: window.__agentCodeRan || null,
      title: document.title,
      bodyShown: getComputedStyle(document.body).display !== 'none',
      forbidden: Array.from(log.querySelectorAll('script, iframe, svg, math, style, form, input, meta, link, div.body div'))
        .map((e) => e.localName),
      handlers: inLog.filter((e) => Array.from(e.attributes).some((a) => a.name.startsWith('on'))).length,
      hrefs: Array.from(log.querySelectorAll('a')).map((a) => a.getAttribute('href')).filter((h) => h !== null),
      pictures: Array.from(log.querySelectorAll('img')).map((i) => i.getAttribute('src')),
      positioned: positioned.map((e) => e.outerHTML.slice(0, 80)),
      largestFont: Math.max(...sizes),
      transformed: transformed.length,
      backgrounds: backgrounds.length,
      headerOnTop: atPoint(document.querySelector('header h1')),
      sendOnTop: atPoint(document.getElementById('send-button')),
      logWidth: log.scrollWidth <= log.clientWidth + 1,
      kept: ['覆盖一', '覆盖二', '覆盖三', '覆盖四', '巨大一', '巨大二', '巨大三', '巨大四', '大块', '放大', '移走']
        .every((word) => log.textContent.includes(word)),
    };
  });
  assertEqual(found.ran, null, 'agent code that ran');
  assertEqual(found.title, '岚舟示例公司 - 在线客服', 'title after the hostile messages');
  assertEqual(found.bodyShown, true, 'the page is shown');
  assertEqual(found.forbidden.join(','), '', 'forbidden elements in the chat');
  assertEqual(found.handlers, 0, 'elements with event handlers');
  assertEqual(found.hrefs.join(','), '', 'links left with an address');
  assertEqual(found.pictures.join(','), '/img/gb2312/face/101.gif', 'pictures: only this host\'s face');
  assertEqual(found.positioned.join(' '), '', 'positioned elements in the agent messages');
  if (!(found.largestFont <= 48))
    fail(`an agent message has a font of ${found.largestFont}px`);
  assertEqual(found.transformed, 0, 'transformed elements');
  assertEqual(found.backgrounds, 0, 'elements with a background');
  assertEqual(found.headerOnTop, true, 'the page header is not covered');
  assertEqual(found.sendOnTop, true, 'the send button is not covered');
  assertEqual(found.logWidth, true, 'the chat log is not widened');
  assertEqual(found.kept, true, 'the words of the hostile messages are kept as text');
}

// ---- Running ----------------------------------------------------------------------

async function main() {
  if (!hostPath)
    fail('usage: node visitor.test.mjs PATH-TO-qorx-host');
  if (!existsSync(hostPath))
    fail(`no qorx-host at ${hostPath}`);
  if (!existsSync(chromiumPath))
    fail(`no chromium at ${chromiumPath}: install Debian's package chromium (scripts/deps.sh)`);
  const { chromium } = await import('playwright-core');

  const folder = mkdtempSync(join(tmpdir(), 'qorx-browser-'));
  let host = null;
  let browser = null;
  try {
    host = await startHost(folder);
    const profile = mkdtempSync(join(folder, 'profile-'));
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      headless: true,
      timeout: 60000,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    await visitorChatsWithAnAgent(host, browser);
  } catch (error) {
    if (host && host.stderr())
      console.error(`qorx-host said:\n${host.stderr()}`);
    throw error;
  } finally {
    if (browser)
      await browser.close().catch(() => {});
    if (host && host.child.exitCode === null) {
      host.child.kill();
      await host.exited;
    }
    rmSync(folder, { recursive: true, force: true });
  }
}

const name = 'the visitor chats with an agent in a real browser';
try {
  await main();
  console.log(`PASS ${name}`);
  console.log('1 passed, 0 failed');
} catch (error) {
  console.log(`FAIL ${name}\n${error && error.stack ? error.stack : error}`);
  console.log('0 passed, 1 failed');
  process.exitCode = 1;
}
