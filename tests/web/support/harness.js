// The real pieces for end-to-end runs: an Xvfb display of our own, the velquor program on a free
// loopback port, readers of the X pointer and of the X server's input events, and headless
// Chromium emulating a phone with a touch screen. Everything started here is stopped by pid.

import assert from 'node:assert/strict';
import {execFile, spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

export const SCREEN = {
    width: 1280,
    height: 800
};
export const CHROMIUM = process.env.VELQUOR_CHROMIUM || '/usr/bin/chromium';
export const SETTINGS_KEY = 'velquor.settings';

const here = path.dirname(fileURLToPath(import.meta.url));

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The program under test: given by CTest, or the usual build folder for a run by hand.
export function velquorExecutable() {
    const candidates = [
        process.env.VELQUOR_EXE,
        path.resolve(here, '../../../build/web/app/velquor'),
        path.resolve(here, '../../../build/dev/app/velquor'),
    ].filter(Boolean);
    const found = candidates.find((file) => fs.existsSync(file));
    if (!found) {
        throw new Error(
            `velquor executable not found (set VELQUOR_EXE); tried ${candidates.join(', ')}`);
    }
    if (!fs.existsSync(path.join(path.dirname(found), 'index.html'))) {
        throw new Error(`the web client is not beside ${found}: build the velquor_web target`);
    }
    return found;
}

async function waitFor(check, {timeoutMs, what, intervalMs = 50}) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
        last = await check();
        if (last) {
            return last;
        }
        if (Date.now() > deadline) {
            throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
        }
        await sleep(intervalMs);
    }
}
export {waitFor};

export function stopChild(child, signal = 'SIGTERM') {
    if (!child || child.exitCode !== null || child.signalCode !== null) {
        return Promise.resolve();
    }
    return new Promise((resolve) => {
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        child.once('exit', () => {
            clearTimeout(timer);
            resolve();
        });
        child.kill(signal);
    });
}

// Xvfb picks a free display number itself and writes it to the given descriptor, so that
// runs side by side never collide.
export async function startXvfb() {
    const child = spawn(
        'Xvfb',
        [
            '-displayfd',
            '3',
            '-screen',
            '0',
            `${SCREEN.width}x${SCREEN.height}x24`,
            '-nolisten',
            'tcp',
        ],
        {stdio: ['ignore', 'ignore', 'pipe', 'pipe']});
    let stderr = '';
    child.stderr.on('data', (chunk) => {
        stderr += chunk;
    });
    const display = await new Promise((resolve, reject) => {
        let text = '';
        const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${stderr}`)), 15000);
        child.stdio[3].on('data', (chunk) => {
            text += chunk;
            if (text.includes('\n')) {
                clearTimeout(timer);
                resolve(`:${text.trim()}`);
            }
        });
        child.once('exit', (code) => {
            clearTimeout(timer);
            reject(new Error(`Xvfb exited with ${code}: ${stderr}`));
        });
        child.once('error', reject);
    });
    return {display, child, stop: () => stopChild(child)};
}

export function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const {port} = server.address();
            server.close(() => resolve(port));
        });
    });
}

// One GET, as the phone's page sends it (with the key header, which every input request needs,
// and no key unless `headers` give one); resolves with {status, body} or null when unreachable.
export function httpGet(url, timeoutMs = 2000, headers = {}) {
    return new Promise((resolve) => {
        const options = {
            agent: false,
            timeout: timeoutMs,
            headers: {'X-Velquor-Key': 'none', ...headers},
        };
        const request = http.get(url, options, (response) => {
            let body = '';
            response.on('data', (chunk) => {
                body += chunk;
            });
            response.on('end', () => resolve({status: response.statusCode, body}));
            response.on('error', () => resolve(null));
        });
        request.on('timeout', () => request.destroy());
        request.on('error', () => resolve(null));
    });
}

export class Velquor {
    // args: more command-line options; env: more environment (a config folder of its own);
    // firstStart: a settings folder as a first start finds it, with pairing on. Otherwise the
    // program runs as for a user who turned pairing off ("/pair" turns it on again).
    constructor(executable, display, {args = [], env = {}, firstStart = false} = {}) {
        this.executable = executable;
        this.display = display;
        this.args = args;
        this.env = env;
        this.firstStart = firstStart;
        this.child = null;
        this.port = null;
        this.output = '';
    }

    get origin() { return `http://127.0.0.1:${this.port}`; }

    // Starts the program on a free port (or the one it had, for a restart) and waits until it
    // answers.
    instanceDir() {
        this.instance ??= fs.mkdtempSync(path.join(os.tmpdir(), 'velquor-instance-'));
        return this.instance;
    }

    // A settings folder of its own unless the test gives one: the user's pairing key must not
    // change what a test sees.
    configDir() {
        this.config ??= fs.mkdtempSync(path.join(os.tmpdir(), 'velquor-config-'));
        return this.config;
    }

    settingsFile() {
        return path.join(this.env.XDG_CONFIG_HOME ?? this.configDir(), 'velquor', 'velquor.conf');
    }

    async start(port = null) {
        const settings = this.settingsFile();
        if (!this.firstStart && !fs.existsSync(settings)) {
            fs.mkdirSync(path.dirname(settings), {recursive: true, mode: 0o700});
            fs.writeFileSync(settings, 'pairing=off\n', {mode: 0o600});
        }
        for (let attempt = 0; attempt < 3; attempt++) {
            this.port = port ?? (await freePort());
            this.output = '';
            const child = spawn(this.executable, [`/port=${this.port}`, '/noqr', ...this.args], {
                // An instance folder of its own, so that no other Velquor counts as this one's
                // running instance.
                env: {
                    ...process.env,
                    DISPLAY: this.display,
                    VELQUOR_INSTANCE_DIR: this.instanceDir(),
                    XDG_CONFIG_HOME: this.configDir(),
                    ...this.env,
                },
                stdio: ['ignore', 'pipe', 'pipe'],
            });
            this.child = child;
            child.stdout.on('data', (chunk) => {
                this.output += chunk;
            });
            child.stderr.on('data', (chunk) => {
                this.output += chunk;
            });
            try {
                await waitFor(async () => {
                    if (child.exitCode !== null || child.signalCode !== null) {
                        throw new Error(`velquor exited (${child.exitCode ?? child.signalCode}): ${
                            this.output}`);
                    }
                    const answer = await httpGet(`${this.origin}/pos.api`, 500);
                    // With a pairing key required, a request without it is refused: still up.
                    return answer && (answer.status === 200 || answer.status === 403);
                }, {timeoutMs: 20000, what: `velquor on port ${this.port}`, intervalMs: 100});
                return;
            } catch (error) {
                await stopChild(child);
                if (port !== null || attempt === 2) {
                    throw error;
                }
            }
        }
    }

    stop() { return stopChild(this.child); }
}

function xEnv(display) { return {...process.env, DISPLAY: display}; }

export function xdotool(display, ...args) {
    return new Promise((resolve, reject) => {
        execFile('xdotool', args, {env: xEnv(display)}, (error, stdout) => {
            if (error) {
                reject(error);
            } else {
                resolve(stdout);
            }
        });
    });
}

// The X pointer as the X server has it (XQueryPointer through xdotool).
export async function cursor(display) {
    const text = await xdotool(display, 'getmouselocation', '--shell');
    const x = /X=(-?\d+)/.exec(text);
    const y = /Y=(-?\d+)/.exec(text);
    return {x: Number(x[1]), y: Number(y[1])};
}

export async function placeCursor(display, x, y) {
    await xdotool(display, 'mousemove', String(x), String(y));
    await waitFor(async () => {
        const at = await cursor(display);
        return at.x === x && at.y === y;
    }, {timeoutMs: 3000, what: `cursor at ${x},${y}`});
}

// Every input event the X server delivers, read from `xinput test-xi2 --root`. Raw events
// count each injected event once; the core pointer's ButtonPress tells where it happened.
export class XEvents {
    constructor(display) {
        this.display = display;
        this.events = [];
        this.child = null;
        this.partial = '';
        this.current = null;
    }

    async start() {
        // Line-buffered, so that each event arrives when the X server sends it (the benchmark
        // times them).
        this.child = spawn('stdbuf', ['-oL', 'xinput', 'test-xi2', '--root'], {
            env: xEnv(this.display),
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        this.child.stdout.setEncoding('utf8');
        this.child.stdout.on('data', (chunk) => this.parse(chunk));
        // xinput listens only some time after it started: probe moves, each to a new place,
        // until one of them is seen.
        const before = await cursor(this.display);
        let probe = 0;
        await waitFor(async () => {
            probe += 1;
            await xdotool(
                this.display, 'mousemove', String(before.x + 1 + (probe % 2)), String(before.y));
            return this.events.find((event) => event.name === 'Motion');
        }, {timeoutMs: 5000, what: 'xinput to listen', intervalMs: 20});
        // Back where it was; once that move is seen, no probe can arrive after the clear.
        await xdotool(this.display, 'mousemove', String(before.x), String(before.y));
        await this.waitFor(
            (event) => event.name === 'Motion' && event.root && event.root.x === before.x &&
                event.root.y === before.y,
            5000, 'the pointer back in place');
        this.clear();
    }

    parse(chunk) {
        const lines = (this.partial + chunk).split('\n');
        this.partial = lines.pop();
        for (const line of lines) {
            const head = /^EVENT type \d+ \((\w+)\)/.exec(line);
            if (head) {
                this.current = {name: head[1], at: performance.now()};
                this.events.push(this.current);
                continue;
            }
            if (!this.current) {
                continue;
            }
            let match = /^\s+device: (\d+) \((\d+)\)/.exec(line);
            if (match) {
                this.current.device = Number(match[1]);
                this.current.source = Number(match[2]);
                continue;
            }
            match = /^\s+detail: (\d+)/.exec(line);
            if (match) {
                this.current.detail = Number(match[1]);
                continue;
            }
            match = /^\s+root: (-?[\d.]+)\/(-?[\d.]+)/.exec(line);
            if (match) {
                this.current.root = {
                    x: Math.round(Number(match[1])),
                    y: Math.round(Number(match[2]))
                };
            }
        }
    }

    clear() { this.events.length = 0; }

    // Raw button and key events only: [name, detail], e.g. ['RawButtonPress', 1].
    inputs() {
        return this.events.filter((event) => /^Raw(Button|Key)(Press|Release)$/.test(event.name))
            .map((event) => [event.name, event.detail]);
    }

    // The core pointer's events in order, as 'motion', 'press:N' and 'release:N'.
    pointerSequence() {
        const names = {Motion: 'motion', ButtonPress: 'press', ButtonRelease: 'release'};
        return this.events.filter((event) => event.device === 2 && event.name in names)
            .map(
                (event) =>
                    (event.name === 'Motion' ? 'motion' : `${names[event.name]}:${event.detail}`));
    }

    // Where the core pointer's button presses happened.
    pressPositions() {
        return this.events
            .filter((event) => event.name === 'ButtonPress' && event.device === 2 && event.root)
            .map((event) => ({button: event.detail, ...event.root}));
    }

    waitFor(predicate, timeoutMs, what) {
        return waitFor(() => this.events.find(predicate), {timeoutMs, what, intervalMs: 20});
    }

    // Waits until no new event has come for `quietMs`.
    async settle(quietMs = 400, timeoutMs = 5000) {
        const deadline = Date.now() + timeoutMs;
        let count = -1;
        while (Date.now() < deadline) {
            if (count === this.events.length) {
                return;
            }
            count = this.events.length;
            await sleep(quietMs);
        }
    }

    stop() { return stopChild(this.child); }
}

export const CHROMIUM_ARGS = [
    '--no-sandbox',
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
];

export const PHONE = {
    viewport: {width: 390, height: 844},
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
};

export async function launchBrowser() {
    const env = {...process.env};
    delete env.DISPLAY;
    return chromium.launch({executablePath: CHROMIUM, args: CHROMIUM_ARGS, env});
}

// A phone page on the program with the given settings already stored, and a touch screen
// driven through the DevTools protocol (real touch events, several fingers at once).
// What every end-to-end run starts with: a virtual display, the program on it, a watcher of the
// input that reaches the display, and a browser. stop() ends whatever of them started, the
// browser first; a failure part way stops what had started before it is thrown on.
// velquorOptions are the program's, as Velquor takes them (firstStart, args, env).
export async function startDesktop(executable = velquorExecutable(), velquorOptions = {}) {
    const desktop = {xvfb: null, velquor: null, xEvents: null, browser: null};
    desktop.stop = async () => {
        await desktop.browser?.close();
        await desktop.xEvents?.stop();
        await desktop.velquor?.stop();
        await desktop.xvfb?.stop();
    };
    try {
        desktop.xvfb = await startXvfb();
        desktop.velquor = new Velquor(executable, desktop.xvfb.display, velquorOptions);
        await desktop.velquor.start();
        desktop.xEvents = new XEvents(desktop.xvfb.display);
        await desktop.xEvents.start();
        desktop.browser = await launchBrowser();
    } catch (error) {
        await desktop.stop();
        throw error;
    }
    return desktop;
}

// The desktop with a settings folder of its own, removed when it stops: what one test file
// changes in the settings (the pairing key, say) never reaches another.
export async function startDesktopWithOwnSettings(args = []) {
    const config = fs.mkdtempSync(path.join(os.tmpdir(), 'velquor-config-'));
    let desktop;
    try {
        desktop =
            await startDesktop(undefined, {args, env: {XDG_CONFIG_HOME: config, HOME: config}});
    } catch (error) {
        fs.rmSync(config, {recursive: true, force: true});
        throw error;
    }
    const stop = desktop.stop;
    desktop.stop = async () => {
        await stop();
        fs.rmSync(config, {recursive: true, force: true});
    };
    return desktop;
}

// The pairing key in the address that the program printed.
export function printedKey(velquor) {
    const match = /#k=([A-Za-z0-9_-]+)/.exec(velquor.output);
    assert.ok(match, `the program prints its address with the key: ${velquor.output}`);
    return match[1];
}

export async function openPhone(browser, origin, settings, contextOptions = {}) {
    const context = await browser.newContext({...PHONE, ...contextOptions});
    if (settings) {
        // Only a phone that has stored nothing yet gets them, so that changes made later stay.
        await context.addInitScript(([key, value]) => {
            if (localStorage.getItem(key) === null) {
                localStorage.setItem(key, value);
            }
        }, [SETTINGS_KEY, JSON.stringify(settings)]);
    }
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
        if (message.type() === 'error') {
            problems.push(`console: ${message.text()}`);
        }
    });
    const requests = [];
    page.on('request', (request) => requests.push({url: request.url(), at: performance.now()}));
    // Requests and stream operations sent and not yet answered, so that a run can wait until the
    // page has heard back about everything it sent.
    const pending = new Set();
    page.on('request', (request) => pending.add(request));
    page.on('requestfinished', (request) => pending.delete(request));
    page.on('requestfailed', (request) => pending.delete(request));
    // Text frames of the page's WebSocket input stream: "SEQ PATH?QUERY" out, "SEQ STATUS" back.
    const frames = [];
    const streams = [];
    page.on('websocket', (socket) => {
        const unanswered = new Set();
        streams.push({url: socket.url(), unanswered, closed: false});
        const stream = streams.at(-1);
        socket.on('framesent', ({payload}) => {
            const text = String(payload);
            frames.push({text, at: performance.now()});
            const seq = /^(\d+) /.exec(text);
            if (seq) {
                unanswered.add(seq[1]);
            }
        });
        socket.on('framereceived', ({payload}) => {
            unanswered.delete(/^(\d+) /.exec(String(payload))?.[1]);
        });
        socket.on('close', () => {
            stream.closed = true;
        });
    });
    // The input streams whose handshake the PC has answered and that have not closed since, as
    // the browser's network stack sees them: nothing in the page tells which path it sends on.
    const openStreams = new Set();
    const cdp = await context.newCDPSession(page);
    cdp.on('Network.webSocketHandshakeResponseReceived', ({requestId, response}) => {
        if (response.status === 101) {
            openStreams.add(requestId);
        }
    });
    cdp.on('Network.webSocketClosed', ({requestId}) => openStreams.delete(requestId));
    await cdp.send('Network.enable');
    const failed = [];
    page.on('requestfailed', (request) =>
        failed.push(`${request.url()}: ${request.failure()?.errorText}`));
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true')
        .catch((error) => {
            // What the page asked for and what went wrong, so that a page that never got ready
            // says why.
            const unanswered = [...pending].map((request) => request.url());
            throw new Error(`${error.message}\n  failed: ${failed.join('; ') || 'none'}` +
                `\n  unanswered: ${unanswered.join('; ') || 'none'}` +
                `\n  problems: ${problems.join('; ') || 'none'}`);
        });
    return {
        context,
        page,
        cdp,
        problems,
        requests,
        frames,
        streams,
        streamOpen: () => openStreams.size > 0,
        // Operations the page has sent and not yet heard back about.
        outstanding: () => pending.size +
            streams.filter((s) => !s.closed).reduce((sum, s) => sum + s.unanswered.size, 0),
        touch: new TouchScreen(cdp),
    };
}

// Waits until the page's input stream is open, so that what a test does next goes over it.
export function streamOpens(phone, timeoutMs = 5000) {
    return waitFor(() => phone.streamOpen(), {timeoutMs, what: 'the page\'s input stream to open'});
}

// The operations of one kind ("move", "wheel", ...) a page sent, by request ("/move.api?x=..")
// or over its input stream ("SEQ move.api?x=.."), in the order they went out, each with its
// query and when it went out.
export function operationsSent(phone, operation) {
    const sent = [];
    for (const {url, at} of phone.requests) {
        const parsed = new URL(url);
        if (parsed.pathname === `/${operation}.api`) {
            sent.push({query: parsed.searchParams, at});
        }
    }
    const frame = new RegExp(`^\\d+ ${operation}\\.api(?:\\?(.*))?$`);
    for (const {text, at} of phone.frames) {
        const match = frame.exec(text);
        if (match) {
            sent.push({query: new URLSearchParams(match[1] ?? ''), at});
        }
    }
    return sent.sort((a, b) => a.at - b.at);
}

// Every operation a page sent, by request or over its input stream, as "click.api?btn=right", in
// the order they went out. The stream's "key ..." frame is no operation: it only opens it.
export function everyOperationSent(phone) {
    const sent = [];
    for (const {url, at} of phone.requests) {
        const parsed = new URL(url);
        if (parsed.pathname.endsWith('.api')) {
            sent.push({operation: `${parsed.pathname.slice(1)}${parsed.search}`, at});
        }
    }
    for (const {text, at} of phone.frames) {
        const match = /^\d+ (.*)$/s.exec(text);
        if (match) {
            sent.push({operation: match[1], at});
        }
    }
    return sent.sort((a, b) => a.at - b.at).map(({operation}) => operation);
}

export function movesSent(phone) {
    return operationsSent(phone, 'move')
        .map(({query, at}) => ({x: Number(query.get('x')), y: Number(query.get('y')), at}));
}

// Fingers are {id, x, y} in CSS pixels of the page. Commands go out in order; `send` waits for
// each to be handled, `fire` does not wait (for sequences whose timing matters).
export class TouchScreen {
    constructor(cdp) { this.cdp = cdp; }

    // A finger may give its contact radius (r, CSS pixels; a fingertip's 4 unless told). With
    // `at` (ms, on any clock) the event carries that time stamp, so that the page sees exact
    // durations however long the protocol takes.
    send(type, fingers = [], at = null) {
        const params = {
            type,
            touchPoints:
                fingers.map(({id, x, y, r = 4}) => ({id, x, y, radiusX: r, radiusY: r, force: 1})),
        };
        if (at !== null) {
            params.timestamp = at / 1000;
        }
        return this.cdp.send('Input.dispatchTouchEvent', params);
    }

    // Sends [ms from now, type, fingers] steps with those time stamps, without waiting between
    // them: the page sees the given durations exactly.
    async timed(steps) {
        const origin = Date.now();
        await Promise.all(
            steps.map(([ms, type, fingers]) => this.send(type, fingers, origin + ms)));
    }

    // Sends the steps without waiting between them, then waits for all.
    async burst(steps) {
        await Promise.all(steps.map(([type, fingers]) => this.send(type, fingers)));
    }

    tapSteps(x, y, id = 1) { return [['touchStart', [{id, x, y}]], ['touchEnd', []]]; }

    async swipe(fingers, dx, dy, steps) {
        await this.send('touchStart', fingers);
        for (let i = 1; i <= steps; i++) {
            await this.send(
                'touchMove',
                fingers.map((f) => ({...f, x: f.x + (dx * i) / steps, y: f.y + (dy * i) / steps})));
        }
        await this.send('touchEnd', []);
    }
}

export function screenshotDir() {
    const dir = process.env.VELQUOR_SCREENSHOT_DIR || path.join(os.tmpdir(), 'velquor-web-screens');
    fs.mkdirSync(dir, {recursive: true});
    return dir;
}

// Settings without acceleration, coasting or haptics, so that a test's touches map to exact
// pixels and wheel units.
export const PLAIN_SETTINGS = Object.freeze({
    speed: 1,
    acceleration: false,
    naturalScrolling: true,
    scrollSpeed: 1,
    coasting: false,
    longPressDrag: true,
    haptics: false,
});

// A TCP proxy on a port of its own that holds every chunk, in each direction, for `delayMs`
// before passing it on, keeping the order: a Wi-Fi-like round trip without netem (which this
// kernel lacks). `host` is the address it listens on. With `refuseStreams` it resets every
// connection whose first request asks for a WebSocket upgrade, as a network that blocks
// WebSockets does, so that the page must fall back to one request per action without any switch
// in the product. `connections` counts the connections it accepted.
export function startDelayProxy(
    targetPort, delayMs, {host = '127.0.0.1', refuseStreams = false} = {}) {
    const sockets = new Set();
    const stats = {connections: 0, refused: 0};
    const relay = (from, to, firstHead = null) => {
        let chain = Promise.resolve();
        let head = firstHead === null ? null : Buffer.alloc(0);
        const pass = (chunk) => {
            const due = performance.now() + delayMs;
            chain = chain.then(async () => {
                const wait = due - performance.now();
                if (wait > 0) {
                    await sleep(wait);
                }
                if (!to.destroyed) {
                    to.write(chunk);
                }
            });
        };
        from.on('data', (chunk) => {
            if (head === null) {
                pass(chunk);
                return;
            }
            head = Buffer.concat([head, chunk]);
            const end = head.indexOf('\r\n\r\n');
            if (end < 0 && head.length < 16384) {
                return;
            }
            const text = head.subarray(0, end < 0 ? head.length : end).toString('latin1');
            const whole = head;
            head = null;
            if (firstHead(text)) {
                stats.refused += 1;
                from.resetAndDestroy();
                to.destroy();
                return;
            }
            pass(whole);
        });
        from.on('end', () => {
            chain = chain.then(() => sleep(delayMs)).then(() => to.end());
        });
        from.on('error', () => to.destroy());
    };
    const upgrade = (head) => /^upgrade:\s*websocket\s*$/im.test(head);
    const server = net.createServer((client) => {
        stats.connections += 1;
        const upstream = net.connect(targetPort, '127.0.0.1');
        sockets.add(client);
        sockets.add(upstream);
        client.on('close', () => sockets.delete(client));
        upstream.on('close', () => sockets.delete(upstream));
        relay(client, upstream, refuseStreams ? upgrade : null);
        relay(upstream, client);
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, host, () => {
            const {port} = server.address();
            resolve({
                origin: `http://${host}:${port}`,
                port,
                stats,
                stop: () => {
                    for (const socket of sockets) {
                        socket.destroy();
                    }
                    return new Promise((done) => server.close(done));
                },
            });
        });
    });
}

function run(command, args, input = null) {
    return new Promise((resolve, reject) => {
        const child = execFile(command, args, (error, stdout, stderr) => {
            if (error) {
                reject(new Error(`${command} ${args.join(' ')}: ${stderr || error.message}`));
            } else {
                resolve(stdout);
            }
        });
        if (input !== null) {
            child.stdin.end(input);
        }
    });
}

// Makes sure this process runs in a network namespace of its own, where it may add links,
// addresses and firewall rules without touching the machine's. The first call, from outside,
// starts a copy of this very process under `unshare --net`, waits for it and exits with its
// status (so the caller goes no further); in that copy it returns. Needs root. A namespace of
// its own is one whose identity differs from the one the outer process ran in, which it passes
// down; nothing can pass for that, so a run where unshare did nothing fails.
export async function enterPrivateNetwork() {
    const own = fs.readlinkSync('/proc/self/ns/net');
    const outer = process.env.VELQUOR_OUTER_NETNS;
    if (outer) {
        if (outer === own) {
            throw new Error(`still in the outer network namespace ${own}`);
        }
        return;
    }
    const child = spawn(
        'unshare', ['--net', '--', process.execPath, ...process.execArgv, ...process.argv.slice(1)],
        {stdio: 'inherit', env: {...process.env, VELQUOR_OUTER_NETNS: own}});
    const forward = (signal) => child.kill(signal);
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
        process.on(signal, forward);
    }
    const code = await new Promise((resolve) => {
        child.once('error', (error) => {
            console.error(`cannot start unshare --net: ${error.message}`);
            resolve(1);
        });
        child.once('exit', (status, signal) => resolve(status ?? (signal ? 1 : 0)));
    });
    process.exit(code === 0 ? 0 : code || 1);
}

// A veth pair in this process's network namespace, each end with its IPv4 address (or none), up
// and with a carrier before this returns. Chromium drops every request in flight when the
// namespace's addresses or links change (ERR_NETWORK_CHANGED), so the ends get no IPv6 link-local
// addresses, whose duplicate detection would end a second or two later, under a running browser.
export async function addVethPair([first, firstAddress], [second, secondAddress]) {
    await run('ip', ['link', 'add', first, 'type', 'veth', 'peer', 'name', second]);
    for (const [end, address] of [[first, firstAddress], [second, secondAddress]]) {
        await run('ip', ['link', 'set', end, 'addrgenmode', 'none']);
        if (address) {
            await run('ip', ['addr', 'add', `${address}/24`, 'dev', end]);
        }
    }
    await run('ip', ['link', 'set', first, 'up']);
    await run('ip', ['link', 'set', second, 'up']);
    await waitFor(async () => {
        const links = await run('ip', ['-o', 'link', 'show', 'up']);
        return [first, second].every(
            (end) => new RegExp(`: ${end}@[^:]*: <[^>]*LOWER_UP`).test(links));
    }, {timeoutMs: 5000, what: `both ends of ${first}/${second} to have a carrier`});
}

// A phone's Wi-Fi leg inside this process's own network namespace (see enterPrivateNetwork):
// loopback up; a veth pair with LOSSY_ADDRESS, because Chromium calls itself offline in a
// namespace with nothing but loopback (no traffic crosses it: an address of this namespace is
// reached through loopback); and an nftables table whose rule drops the given share of the TCP
// packets to and from the ports added to it (SYN, SYN-ACK, data and ACKs alike), each with a
// fresh random number, counting what it dropped by kind. The kernel's own TCP recovers the
// losses, as it would on a real link.
export const LOSSY_ADDRESS = '10.231.0.1';
const LOSSY_TABLE = 'velquor_lossy';

export class LossyLink {
    static async create() {
        if (!process.env.VELQUOR_OUTER_NETNS) {
            throw new Error(
                'a lossy link needs a network namespace of its own (enterPrivateNetwork)');
        }
        const link = new LossyLink();
        await run('ip', ['link', 'set', 'lo', 'up']);
        link.veth = true;
        await addVethPair(['velq-phone', LOSSY_ADDRESS], ['velq-pc', null]);
        await run('nft', ['-f', '-'], `table inet ${LOSSY_TABLE} {
            set ports { type inet_service; }
            chain leg { }
            chain output {
                type filter hook output priority 0; policy accept;
                tcp dport @ports jump leg
                tcp sport @ports jump leg
            }
        }\n`);
        link.table = true;
        await link.setLoss(0);
        return link;
    }

    async addPort(port) {
        await run('nft', ['add', 'element', 'inet', LOSSY_TABLE, 'ports', `{ ${port} }`]);
    }

    async setLoss(percent) {
        const drop = percent > 0 ? `numgen random mod 100 >= ${percent} return
             tcp flags & (syn | ack) == syn counter drop
             tcp flags & (syn | ack) == syn | ack counter drop
             counter drop` :
                                   '';
        await run('nft', ['-f', '-'], `flush chain inet ${LOSSY_TABLE} leg
            table inet ${LOSSY_TABLE} {
                chain leg {
                    counter
                    ${drop}
                }
            }\n`);
        this.percent = percent;
    }

    // Packets seen on the leg and dropped there, by kind, since the last setLoss.
    async counters() {
        const listing =
            JSON.parse(await run('nft', ['-j', 'list', 'chain', 'inet', LOSSY_TABLE, 'leg']));
        const counts = listing.nftables.filter((item) => item.rule)
                           .map((item) => item.rule.expr.find((e) => e.counter)?.counter.packets)
                           .filter((n) => n !== undefined);
        const [seen = 0, syn = 0, synAck = 0, other = 0] = counts;
        return {seen, syn, synAck, other};
    }

    async close() {
        if (this.table) {
            await run('nft', ['delete', 'table', 'inet', LOSSY_TABLE]).catch(() => {});
            this.table = false;
        }
        if (this.veth) {
            await run('ip', ['link', 'del', 'velq-phone']).catch(() => {});
            this.veth = false;
        }
    }
}

// The kernel's TCP counters of this network namespace (nstat, absolute, history untouched).
export async function tcpCounters() {
    const text =
        await run('nstat', ['-asz', 'TcpExtTCPSynRetrans', 'TcpActiveOpens', 'TcpRetransSegs']);
    const value = (name) => Number(new RegExp(`^${name}\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
    return {
        synRetrans: value('TcpExtTCPSynRetrans'),
        activeOpens: value('TcpActiveOpens'),
        retransSegs: value('TcpRetransSegs'),
    };
}

// CPU time a process has used, in ms: utime + stime from /proc/PID/stat (clock ticks, 10 ms
// apiece), and the exact run time of its threads from their schedstat (ns).
export function processCpuMs(pid) {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ticks = Number(fields[11]) + Number(fields[12]);
    let exactNs = 0;
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        try {
            exactNs += Number(
                fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
        } catch {
            // A thread that ended meanwhile.
        }
    }
    return {statMs: (ticks * 1000) / 100, exactMs: exactNs / 1e6, ticks};
}

// A window that reports the keys it gets, read from xev: the keysym names in order.
export class KeyWindow {
    constructor(display) {
        this.display = display;
        this.keysyms = [];
        this.text = '';
    }

    async start() {
        this.child = spawn('xev', ['-event', 'keyboard', '-name', 'velquor-key-window'], {
            env: {...process.env, DISPLAY: this.display},
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        let partial = '';
        let inPress = false;
        this.child.stdout.setEncoding('utf8');
        this.child.stdout.on('data', (chunk) => {
            const lines = (partial + chunk).split('\n');
            partial = lines.pop();
            for (const line of lines) {
                if (/^KeyPress event/.test(line)) {
                    inPress = true;
                } else if (/^KeyRelease event/.test(line)) {
                    inPress = false;
                }
                const keysym = /\(keysym 0x[0-9a-f]+, ([^)]+)\)/.exec(line);
                if (keysym && inPress) {
                    this.keysyms.push(keysym[1]);
                }
            }
        });
        const id = await waitFor(async () => {
            try {
                return (await xdotool(this.display, 'search', '--name', 'velquor-key-window'))
                    .trim()
                    .split('\n')[0];
            } catch {
                return null;
            }
        }, {timeoutMs: 5000, what: 'the key window'});
        await xdotool(this.display, 'windowfocus', '--sync', id);
        return this;
    }

    stop() { this.child?.kill(); }
}

// The remote view's buttons and the keysym each one gives at the PC.
export const REMOTE_KEYS = [
    ['[data-key="Prev"]', 'XF86AudioPrev'],
    ['[data-key="PlayPause"]', 'XF86AudioPlay'],
    ['[data-key="Next"]', 'XF86AudioNext'],
    ['[data-key="VolumeDown"]', 'XF86AudioLowerVolume'],
    ['[data-key="Mute"]', 'XF86AudioMute'],
    ['[data-key="VolumeUp"]', 'XF86AudioRaiseVolume'],
    ['[data-key="PageUp"]', 'Prior'],
    ['[data-key="PageDown"]', 'Next'],
    ['[data-key="F5"]', 'F5'],
    ['[data-key="Escape"]', 'Escape'],
    ['[data-text="b"]', 'b'],
];
