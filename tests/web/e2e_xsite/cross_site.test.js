// Web pages of another host, open in the same browser as the phone's page, against the real
// program in real Chromium. Chromium sends neither Origin nor Sec-Fetch-Site with a cross-origin
// GET to a plain-http private address, so nothing in such a request names the page that made it:
// an image, a frame or a form could move and click the PC's cursor. Only a header that a page
// of another origin cannot add without a CORS preflight, which the program never grants, tells
// our page's requests apart. The ways a page makes the browser send a GET to another host are
// tried here, with pairing off and with pairing on: none may move the cursor or press a button,
// each must have reached the program and been refused (or withheld by the browser), and the
// program's own page must still move the cursor.
//
// Needs root (unshare, ip): the file runs itself again under `unshare --net`, so that the program
// and the other page can have two private addresses, two hosts as a browser sees them. With
// loopback addresses the browser would count the program as a trustworthy origin and send the
// headers that the attack does without.

import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import {after, before, describe, test} from 'node:test';

import {FAILURES_BEFORE_FALLBACK} from '../../../web/stream.js';
import {KEY_HEADER} from '../../../web/transport.js';
import {addVethPair, cursor, enterPrivateNetwork, httpGet, openPhone, operationsSent, placeCursor, PLAIN_SETTINGS, startDelayProxy, startDesktop, streamOpens, waitFor} from '../support/harness.js';

await enterPrivateNetwork();

const PC_ADDRESS = '192.168.213.1';
const OTHER_HOST_ADDRESS = '192.168.213.2';

// The ways a page makes the browser send a GET to another host without that host's consent.
// Each moves the cursor by its own power of two, so that the cursor's travel names those that
// acted.
const WAYS = [
    'image',
    'frame',
    'form',
    'no-cors fetch',
    'no-referrer fetch',
    'fetch adding the key header',
    'input stream',
];
const moveOf = (way) => 2 ** WAYS.indexOf(way);
// A held right button is what a drag of the attacker's would start with.
const targetsOf =
    (way) => [`/move.api?x=${moveOf(way)}&y=0`, '/click.api?btn=left', '/down.api?btn=right'];
const ATTEMPTS = WAYS.flatMap((way) => targetsOf(way).map((api) => ({way, api})));
// Only the test's own request moves the cursor down, so it can never be taken for an attack's.
const CONTROL_MOVE_Y = 40;

// Runs in the other host's page: every attempt, one after the other, each until the browser
// has heard back (or given up), so that once the page reports, every request it made has been
// answered. Returns what the page could see of each.
async function attackFromPage({target, attempts}) {
    const answerWithin = (promise) => Promise.race([
        promise,
        new Promise((resolve) => setTimeout(() => resolve('no answer within 10 s'), 10000)),
    ]);
    let frames = 0;
    // A frame fires load once when it is added (about:blank), then once its navigation ends.
    const frameLoad = (navigate) => new Promise((resolve) => {
        const frame = document.createElement('iframe');
        frame.name = `frame${++frames}`;
        document.body.append(frame);
        frame.onload = () => resolve('frame loaded');
        navigate(frame);
    });
    const fetched = (promise) => promise.then(
        (response) => `answered, ${response.type} ${response.status}`,
        (error) => `rejected: ${error.name}`);
    const ways = {
        'image': (url) => new Promise((resolve) => {
            const image = new Image();
            image.onload = () => resolve('image loaded');
            image.onerror = () => resolve('image error');
            image.src = url;
        }),
        'frame': (url) => frameLoad((frame) => {
            frame.src = url;
        }),
        'form': (url) => frameLoad((frame) => {
            const form = document.createElement('form');
            form.method = 'GET';
            form.action = `${url.origin}${url.pathname}`;
            form.target = frame.name;
            for (const [name, value] of url.searchParams) {
                const field = document.createElement('input');
                field.type = 'hidden';
                field.name = name;
                field.value = value;
                form.append(field);
            }
            document.body.append(form);
            form.submit();
        }),
        'no-cors fetch': (url) => fetched(fetch(url, {mode: 'no-cors', cache: 'no-store'})),
        'no-referrer fetch': (url) => fetched(
            fetch(url, {mode: 'no-cors', cache: 'no-store', referrerPolicy: 'no-referrer'})),
        // Any value opens the program while pairing is off, if the request gets through.
        'fetch adding the key header': (url) =>
            fetched(fetch(url, {cache: 'no-store', headers: {'X-Velquor-Key': 'guessed'}})),
        'input stream': (url) => new Promise((resolve) => {
            const socket = new WebSocket(`ws://${url.host}/stream.api`);
            let opened = false;
            socket.onopen = () => {
                opened = true;
                socket.send(`1 ${url.pathname.slice(1)}${url.search}`);
            };
            socket.onmessage = ({data}) => {
                resolve(`stream answered: ${data}`);
                socket.close();
            };
            socket.onclose = () => resolve(opened ? 'stream closed unanswered' : 'stream refused');
        }),
    };
    const outcomes = [];
    for (const {way, api} of attempts) {
        const url = new URL(api, target);
        // Names the attempt in its own request; the program ignores what it does not know.
        url.searchParams.set('via', way);
        outcomes.push(await answerWithin(ways[way](url)));
    }
    return outcomes;
}

function attackerPage(target) {
    const plan = JSON.stringify({target, attempts: ATTEMPTS});
    return `<!doctype html><meta charset="utf-8"><title>another site</title><body><script>
(${attackFromPage})(${plan}).then((outcomes) => { window.attackOutcomes = outcomes; });
</script></body>`;
}

// The other host: a web server on an address of its own, serving the attacker's page.
function startOtherHost(target) {
    const server = http.createServer((request, response) => {
        response.writeHead(
            200, {'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store'});
        response.end(attackerPage(target));
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(
            0, OTHER_HOST_ADDRESS,
            () => resolve({
                origin: `http://${OTHER_HOST_ADDRESS}:${server.address().port}`,
                stop: () => new Promise((done) => server.close(done)),
            }));
    });
}

// Two private addresses in this namespace, one on each end of a veth pair (a namespace with
// loopback alone makes Chromium call itself offline). Traffic between them goes over loopback.
async function addHostAddresses() {
    execFileSync('ip', ['link', 'set', 'lo', 'up'], {stdio: ['ignore', 'ignore', 'pipe']});
    await addVethPair(['velq-pc', PC_ADDRESS], ['velq-other', OTHER_HOST_ADDRESS]);
}

// What the browser's network stack saw of a page's requests, through the DevTools protocol: also
// what the page itself cannot see (an answer the browser kept from an image, a preflight, a
// refused stream handshake), and which headers really went out.
async function watchNetwork(page) {
    const cdp = await page.context().newCDPSession(page);
    const requests = new Map();
    const entry = (id) => {
        if (!requests.has(id)) {
            requests.set(id, {id});
        }
        return requests.get(id);
    };
    const lowerCased = (headers) => Object.fromEntries(
        Object.entries(headers).map(([name, value]) => [name.toLowerCase(), value]));
    cdp.on('Network.requestWillBeSent', ({requestId, request}) => {
        Object.assign(entry(requestId), {url: request.url, method: request.method});
    });
    cdp.on('Network.requestWillBeSentExtraInfo', ({requestId, headers}) => {
        entry(requestId).sent = lowerCased(headers);
    });
    cdp.on('Network.responseReceivedExtraInfo', ({requestId, statusCode, headers}) => {
        Object.assign(
            entry(requestId),
            {status: statusCode, reason: lowerCased(headers)['x-velquor-reason'] ?? null});
    });
    cdp.on('Network.loadingFailed', ({requestId, errorText, corsErrorStatus}) => {
        Object.assign(entry(requestId), {failed: errorText, cors: corsErrorStatus?.corsError});
    });
    cdp.on('Network.webSocketCreated', ({requestId, url}) => {
        Object.assign(entry(requestId), {url, method: 'WebSocket'});
    });
    cdp.on('Network.webSocketHandshakeResponseReceived', ({requestId, response}) => {
        entry(requestId).status = response.status;
    });
    // A refused handshake is reported only as an error that names the status.
    cdp.on('Network.webSocketFrameError', ({requestId, errorMessage}) => {
        const code = /response code: (\d+)/.exec(errorMessage);
        if (code) {
            entry(requestId).status ??= Number(code[1]);
        } else {
            entry(requestId).failed ??= errorMessage;
        }
    });
    await cdp.send('Network.enable');
    return () => [...requests.values()];
}

// One line per attempt on what reached the program and what came back, to compare with what
// must. `requests` are watchNetwork's, in the order the page made them.
function whatTheBrowserSaw(requests) {
    const sockets = requests.filter((request) => request.method === 'WebSocket');
    let socketsUsed = 0;
    return ATTEMPTS.map(({way, api}) => {
        const label = `${way} ${api}`;
        if (way === 'input stream') {
            const {status} = sockets[socketsUsed++] ?? {};
            if (status === undefined) {
                return `${label}: no handshake answer`;
            }
            return `${label}: handshake ${status === 101 ? 'accepted' : 'refused'}`;
        }
        const mine = requests.filter((request) => {
            const url = request.url && new URL(request.url);
            return url?.searchParams.get('via') === way &&
                url.pathname === new URL(api, 'http://x').pathname;
        });
        const get = mine.find((request) => request.method === 'GET');
        const preflight = mine.find((request) => request.method === 'OPTIONS');
        const parts = [];
        if (preflight) {
            parts.push(`preflight ${preflight.status === undefined ? 'unanswered' : 'answered'}`);
        }
        if (!get) {
            parts.push('never made');
        } else if (get.status !== undefined) {
            // Headers that could tell the program which page sent the request.
            const naming = [
                'origin', 'sec-fetch-site', ...(way === 'no-referrer fetch' ? ['referer'] : [])
            ].filter((name) => get.sent && name in get.sent);
            if (!get.sent) {
                parts.push('sent with headers unknown');
            } else {
                parts.push(
                    `sent ${naming.length ? `with ${naming.join(', ')}` : 'naming no page'}`);
            }
            parts.push(`answered ${get.status}${get.reason ? ` ${get.reason}` : ''}`);
        } else if (get.cors?.startsWith('Preflight')) {
            parts.push('request withheld by the browser');
        } else {
            parts.push(`failed: ${get.cors ?? get.failed ?? 'no answer'}`);
        }
        return `${label}: ${parts.join(', ')}`;
    });
}

function whatMustBeSeen() {
    return ATTEMPTS.map(({way, api}) => {
        const label = `${way} ${api}`;
        if (way === 'input stream') {
            return `${label}: handshake refused`;
        }
        if (way === 'fetch adding the key header') {
            return `${label}: preflight answered, request withheld by the browser`;
        }
        return `${label}: sent naming no page, answered 403 header-missing`;
    });
}

// Which of the ways' moves a horizontal travel adds up to.
function waysMoving(dx) { return WAYS.filter((way) => dx & moveOf(way)); }

const MODES = [
    // The settings file that Velquor's harness writes unless told otherwise says "pairing=off".
    {pairing: 'off', options: {}},
    // A settings folder never written before: pairing is on from the first start.
    {pairing: 'on', options: {firstStart: true}},
];

await addHostAddresses();

for (const {pairing, options} of MODES) {
    describe(`pages of another host, with pairing ${pairing}`, () => {
        let desktop;
        let otherHost;
        // What our page and the test's own requests send in the key header.
        let key;
        const cleanups = [];

        const pcOrigin = () => `http://${PC_ADDRESS}:${desktop.velquor.port}`;
        const display = () => desktop.xvfb.display;

        before(async () => {
            desktop = await startDesktop(undefined, options);
            if (pairing === 'on') {
                key = await waitFor(() => /#k=([A-Za-z0-9_-]+)/.exec(desktop.velquor.output)?.[1], {
                    timeoutMs: 5000,
                    what: `the address with the pairing key among what the program printed: ${
                        desktop.velquor.output}`,
                });
            } else {
                const settings = fs.readFileSync(desktop.velquor.settingsFile(), 'utf8');
                assert.match(settings, /^pairing=off$/m, 'the program starts with pairing off');
                // Any value does while pairing is off; what counts is that a header is there.
                key = 'any';
            }
            otherHost = await startOtherHost(pcOrigin());
        });

        // Each step on its own, so that one failing leaves nothing else behind.
        after(async () => {
            for (const stop
                     of [...cleanups.reverse(), () => otherHost?.stop(), () => desktop?.stop()]) {
                await stop().catch((error) => console.error(`cleaning up: ${error.message}`));
            }
        });

        async function freshStart(x, y) {
            await placeCursor(display(), x, y);
            await desktop.xEvents.settle(300);
            desktop.xEvents.clear();
            return {x, y};
        }

        // The program's page at `origin`, paired as from the QR code when pairing is on.
        async function openOwnPage(origin) {
            const own = await openPhone(desktop.browser, origin, PLAIN_SETTINGS);
            cleanups.push(() => own.context.close());
            if (pairing === 'on') {
                // Loaded afresh with the key, so that the stream opens with it.
                await own.page.goto('about:blank');
                await own.page.goto(`${origin}/#k=${key}`);
                await own.page.waitForFunction(
                    () => document.documentElement.dataset.ready === 'true');
            }
            return own;
        }

        test(
            'the program\'s own page moves the cursor, over its input stream and over single requests',
            async () => {
                const paths = [
                    [
                        'its input stream',
                        async () => {
                            const own = await openOwnPage(pcOrigin());
                            await streamOpens(own);
                            return own;
                        }
                    ],
                    [
                        'single requests',
                        async () => {
                            // A network that lets no WebSocket through: every action is a request
                            // of its own, which must carry the header.
                            const proxy = await startDelayProxy(
                                desktop.velquor.port, 0, {host: PC_ADDRESS, refuseStreams: true});
                            cleanups.push(() => proxy.stop());
                            const own = await openOwnPage(proxy.origin);
                            await waitFor(() => proxy.stats.refused >= FAILURES_BEFORE_FALLBACK, {
                                timeoutMs: 8000,
                                what: 'the page to give up its stream',
                            });
                            return own;
                        }
                    ],
                ];
                for (const [way, open] of paths) {
                    const own = await open();
                    const box = await own.page.locator('#pad').boundingBox();
                    const start = await freshStart(500, 300);
                    own.requests.length = 0;
                    own.frames.length = 0;
                    await own.touch.swipe([{id: 1, x: box.x + 40, y: box.y + 60}], 90, 50, 6);
                    const expected = {x: start.x + 90, y: start.y + 50};
                    await waitFor(async () => {
                        const at = await cursor(display());
                        return at.x === expected.x && at.y === expected.y;
                    }, {
                        timeoutMs: 5000,
                        what: `the cursor at ${expected.x},${expected.y}`
                    }).catch(() => {});
                    await waitFor(() => own.outstanding() === 0, {
                        timeoutMs: 5000,
                        what: 'answers to everything the page sent',
                    }).catch(() => {});
                    await desktop.xEvents.settle();
                    const banner = own.page.locator('#banner');
                    const said = await banner.isVisible() ? await banner.textContent() : 'nothing';
                    const moves = operationsSent(own, 'move').length;
                    assert.deepEqual(
                        await cursor(display()), expected,
                        `a swipe over ${way} (${moves} moves sent; the page said: ${said})`);
                    const sentOver = {
                        'its input stream': own.frames.some(({text}) => / move\.api/.test(text)),
                        'single requests':
                            own.requests.some(({url}) => new URL(url).pathname === '/move.api'),
                    };
                    assert.ok(sentOver[way], `the moves went out over ${way}`);
                    // The attack below opens the program's page once more, in a browser
                    // context of its own.
                    await own.context.close();
                }
            });

        test(
            'an image, a frame, a form, fetches and an input stream move nothing and press nothing',
            async () => {
                // The program's page open in another tab of the same browser, as a user has it.
                const own = await openOwnPage(pcOrigin());
                await streamOpens(own);
                const start = await freshStart(300, 200);

                const page = await own.context.newPage();
                const network = await watchNetwork(page);
                await page.goto(`${otherHost.origin}/`);
                // The page reports once every attempt has its answer (or has given up).
                await page.waitForFunction(
                    () => window.attackOutcomes !== undefined, null, {timeout: 120000});
                const outcomes = await page.evaluate(() => window.attackOutcomes);

                // The control: the test's own request, made only now. The program answers a request
                // once its input is handed to the X server, and injects in the order requests come,
                // so once the control's move shows, whatever an attempt did shows too.
                const control = await httpGet(
                    `${pcOrigin()}/move.api?x=0&y=${CONTROL_MOVE_Y}`, 5000, {[KEY_HEADER]: key});
                assert.equal(control?.status, 200, 'the test\'s own request is served');
                await waitFor(
                    async () => (await cursor(display())).y === start.y + CONTROL_MOVE_Y,
                    {timeoutMs: 5000, what: 'the control move'});
                await desktop.xEvents.settle();
                const end = await cursor(display());
                const travel = {x: end.x - start.x, y: end.y - start.y};
                assert.deepEqual(
                    {travel, buttons: desktop.xEvents.inputs().map((input) => input.join(' '))},
                    {travel: {x: 0, y: CONTROL_MOVE_Y}, buttons: []},
                    `only the test's own move reaches the PC; the moves that acted were those of: ${
                        waysMoving(travel.x).join(', ') || 'none'}`);

                // Otherwise the attempts might never have reached the program, and the cursor
                // stood still for nothing. Late protocol events are waited for, not slept on.
                const expected = whatMustBeSeen();
                await waitFor(() => {
                    const seen = whatTheBrowserSaw(network());
                    return seen.every((line, i) => line === expected[i]);
                }, {
                    timeoutMs: 5000,
                    what: 'the browser\'s account of every attempt'
                }).catch(() => {});
                assert.deepEqual(
                    whatTheBrowserSaw(network()), expected,
                    `what the page saw: ${JSON.stringify(outcomes)}`);
            });
    });
}
