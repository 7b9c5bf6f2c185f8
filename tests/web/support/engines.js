// Browser engines other than Chromium, each behind the same small driver, so that a scenario is
// written once and run in every engine:
//
//   open(url)              loads a page and waits until the client says it is ready
//   reload()               loads the current page again, the same way
//   evaluate(fn, ...args)  runs fn in the page (it may return a promise) and gives its result
//   touch(steps)           plays a touch timeline on the page (see below)
//   click(selector)        a real mouse click on an element, scrolled into view
//   type(selector, text)   real key presses into an element ("\n" presses Enter)
//   problems()             console errors and uncaught errors the page reported
//   close()                ends the browser and whatever was started for it
//
// A touch timeline is a list of [ms, fingers] steps: `fingers` are all the fingers touching once
// the step is done, as {id, x, y} in CSS pixels of the viewport, and `ms` is when the step
// happens, counted from the first. A finger that appears is put down, one that moves is moved
// and one that is gone is lifted; two fingers that appear in one step land in the same instant.
// Fingers still down when a timeline ends stay down for the next one.
//
// Firefox ESR runs headless through WebDriver BiDi and gets real touch input: one touch pointer
// per finger, a step per action tick. WebKitGTK's MiniBrowser needs a display, and its WebDriver
// turns touch actions into mouse input, so its touches are TouchEvents made in the page, each step
// one event per kind (as Safari batches them).

import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import {freePort, startXvfb, stopChild, waitFor} from './harness.js';

export const FIREFOX = process.env.VELQUOR_FIREFOX || '/usr/bin/firefox-esr';
export const WEBKIT_DRIVER = process.env.VELQUOR_WEBKIT_DRIVER || 'WebKitWebDriver';
export const MINIBROWSER =
    process.env.VELQUOR_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// A phone-sized viewport. WebKitGTK's windows are never narrower than about 447 CSS pixels, so
// both engines get that width, to see the same layout.
export const VIEWPORT = {
    width: 450,
    height: 844
};

// How long a page may take to load and say it is ready.
const READY_MS = 20000;

// What changes from one set of fingers to the next: fingers put down, moved and lifted.
export function fingerChanges(before, after) {
    const old = new Map(before.map((finger) => [finger.id, finger]));
    const now = new Map(after.map((finger) => [finger.id, finger]));
    return {
        down: after.filter((finger) => !old.has(finger.id)),
        moved: after.filter((finger) => {
            const was = old.get(finger.id);
            return was && (was.x !== finger.x || was.y !== finger.y);
        }),
        up: before.filter((finger) => !now.has(finger.id)),
    };
}

// The WebDriver BiDi actions for a timeline, given the fingers already down: one touch pointer
// source per finger, every source one action per tick. A step's downs need a tick of their own
// before it that puts the pointer in place; the time between steps is a pause tick.
export function touchActions(steps, down = []) {
    const ids = new Set(down.map(({id}) => id));
    for (const [, fingers] of steps) {
        fingers.forEach(({id}) => ids.add(id));
    }
    const ticks = [];
    let current = down;
    let last = 0;
    for (const [ms, fingers] of steps) {
        if (ms > last) {
            ticks.push({pause: Math.round(ms - last)});
        }
        last = Math.max(last, ms);
        const {down: landing, moved, up} = fingerChanges(current, fingers);
        const at = (finger) => ({x: Math.round(finger.x), y: Math.round(finger.y)});
        if (landing.length > 0) {
            ticks.push(Object.fromEntries(
                landing.map((f) => [f.id, {type: 'pointerMove', ...at(f), origin: 'viewport'}])));
        }
        ticks.push(Object.fromEntries([
            ...landing.map((f) => [f.id, {type: 'pointerDown', button: 0}]),
            ...moved.map((f) => [f.id, {type: 'pointerMove', ...at(f), origin: 'viewport'}]),
            ...up.map((f) => [f.id, {type: 'pointerUp', button: 0}]),
        ]));
        current = fingers;
    }
    const sources =
        [...ids].map((id) => ({
                         type: 'pointer',
                         id: `finger-${id}`,
                         parameters: {pointerType: 'touch'},
                         actions: ticks.map(
                             (tick) =>
                                 ('pause' in tick ? {type: 'pause', duration: tick.pause} :
                                                    tick[id] ?? {type: 'pause', duration: 0})),
                     }));
    return {sources, fingers: current};
}

// Runs in the page: plays a timeline as TouchEvents. Each step sends a touchend for the fingers
// lifted, a touchmove for those moved and a touchstart for those put down, each at the element
// its first finger landed on. Fingers down are kept on the window between calls.
function playTouches(steps) {
    const state = (window.__velquorFingers ??= new Map());
    const touchOf = (id, finger) => document.createTouch(
        window, finger.target, id, finger.x + scrollX, finger.y + scrollY, finger.x, finger.y);
    const list = (entries) =>
        document.createTouchList(...entries.map(([id, finger]) => touchOf(id, finger)));
    const send = (type, changedIds) => {
        if (changedIds.length === 0) {
            return;
        }
        const changed = changedIds.map((id) => [id, state.get(id) ?? lifted.get(id)]);
        const target = changed[0][1].target;
        const touching = [...state.entries()];
        const init = {
            bubbles: true,
            cancelable: true,
            composed: true,
            view: window,
            touches: list(touching),
            targetTouches: list(touching.filter(([, f]) => f.target === target)),
            changedTouches: list(changed),
        };
        target.dispatchEvent(new TouchEvent(type, init));
    };
    const lifted = new Map();
    const play = (fingers) => {
        lifted.clear();
        const now = new Map(fingers.map((f) => [f.id, f]));
        const up = [...state.keys()].filter((id) => !now.has(id));
        for (const id of up) {
            lifted.set(id, state.get(id));
            state.delete(id);
        }
        send('touchend', up);
        const moved = [];
        const down = [];
        for (const {id, x, y} of fingers) {
            const was = state.get(id);
            if (!was) {
                state.set(id, {x, y, target: document.elementFromPoint(x, y) ?? document.body});
                down.push(id);
            } else if (was.x !== x || was.y !== y) {
                state.set(id, {...was, x, y});
                moved.push(id);
            }
        }
        send('touchmove', moved);
        send('touchstart', down);
    };
    return new Promise((resolve, reject) => {
        const origin = performance.now();
        let index = 0;
        const next = () => {
            try {
                while (index < steps.length && performance.now() - origin >= steps[index][0]) {
                    play(steps[index][1]);
                    index += 1;
                }
            } catch (error) {
                reject(error);
                return;
            }
            if (index === steps.length) {
                resolve(null);
            } else {
                setTimeout(next, Math.max(0, steps[index][0] - (performance.now() - origin)));
            }
        };
        next();
    });
}

// Collects what the page reports as errors, for an engine whose driver does not: installed after
// each load, so it sees what goes wrong from then on.
function watchProblems() {
    if (window.__velquorProblems) {
        return;
    }
    const problems = (window.__velquorProblems = []);
    addEventListener('error', (event) => problems.push(`page error: ${event.message}`));
    addEventListener('unhandledrejection', (event) => problems.push(`unhandled: ${event.reason}`));
    const original = console.error.bind(console);
    console.error = (...args) => {
        problems.push(`console: ${args.join(' ')}`);
        original(...args);
    };
}

async function waitReady(evaluate, what) {
    await waitFor(
        () => evaluate(() => document.documentElement.dataset.ready === 'true').catch(() => false),
        {timeoutMs: READY_MS, what: `${what} to say it is ready`, intervalMs: 100});
}

// Firefox ESR, headless, over WebDriver BiDi.
async function launchFirefox() {
    if (!fs.existsSync(FIREFOX)) {
        throw new Error(`Firefox is not installed at ${FIREFOX} (Debian package firefox-esr)`);
    }
    const env = {...process.env};
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velquor-firefox-'));
    let browser;
    try {
        browser = await puppeteer.launch({
            browser: 'firefox',
            executablePath: FIREFOX,
            headless: true,
            userDataDir: profile,
            env,
            timeout: 60000,
            protocolTimeout: 60000,
        });
    } catch (error) {
        fs.rmSync(profile, {recursive: true, force: true});
        throw error;
    }
    const page = (await browser.pages())[0] ?? (await browser.newPage());
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
        if (message.type() === 'error') {
            problems.push(`console: ${message.text()}`);
        }
    });
    await page.setViewport({...VIEWPORT, hasTouch: true, isMobile: true});
    const evaluate = (fn, ...args) => page.evaluate(fn, ...args);
    let fingers = [];
    return {
        name: 'firefox',
        version: await browser.version(),
        async open(url) {
            await page.goto(url);
            await waitReady(evaluate, url);
        },
        async reload() {
            await page.reload();
            await waitReady(evaluate, 'the reloaded page');
        },
        evaluate,
        async touch(steps) {
            const actions = touchActions(steps, fingers);
            if (actions.sources.length === 0) {
                return;
            }
            await page.mainFrame().browsingContext.performActions(actions.sources);
            fingers = actions.fingers;
        },
        click: (selector) => page.click(selector),
        async type(selector, text) {
            await page.focus(selector);
            for (const line of text.split(/(\n)/)) {
                if (line === '\n') {
                    await page.keyboard.press('Enter');
                } else if (line) {
                    await page.keyboard.type(line);
                }
            }
        },
        problems: async () => [...problems],
        async close() {
            await browser.close().catch(() => {});
            fs.rmSync(profile, {recursive: true, force: true});
        },
    };
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// The W3C WebDriver protocol over plain HTTP.
class WebDriver {
    constructor(base) { this.base = base; }

    async call(method, route, body) {
        const response = await fetch(`${this.base}${route}`, {
            method,
            headers: {'content-type': 'application/json'},
            body: body === undefined ? undefined : JSON.stringify(body),
            signal: AbortSignal.timeout(60000),
        });
        const answer = await response.json();
        if (answer.value?.error) {
            throw new Error(
                `WebDriver ${method} ${route}: ${answer.value.error}: ${answer.value.message}`);
        }
        return answer.value;
    }

    session(method, route, body) { return this.call(method, `/session/${this.id}${route}`, body); }
}

// WebKitGTK's MiniBrowser on an Xvfb display of its own (not the program's, whose clicks would
// land in it), driven by WebKitWebDriver.
async function launchWebKit() {
    if (!fs.existsSync(MINIBROWSER)) {
        throw new Error(`${MINIBROWSER} is missing (Debian package libwebkit2gtk-4.1-0)`);
    }
    const parts = {xvfb: null, driver: null, webdriver: null};
    const close = async () => {
        if (parts.webdriver?.id) {
            await parts.webdriver.call('DELETE', `/session/${parts.webdriver.id}`).catch(() => {});
        }
        await stopChild(parts.driver);
        await parts.xvfb?.stop();
    };
    try {
        parts.xvfb = await startXvfb();
        let output = '';
        // A port another process takes between the check and the driver's bind makes the driver
        // exit: try another.
        for (let attempt = 0; attempt < 3 && !parts.webdriver; attempt++) {
            output = '';
            const port = await freePort();
            const driver = spawn(WEBKIT_DRIVER, [`--port=${port}`], {
                env: {...process.env, DISPLAY: parts.xvfb.display},
                stdio: ['ignore', 'pipe', 'pipe'],
            });
            parts.driver = driver;
            driver.stdout.on('data', (chunk) => (output += chunk));
            driver.stderr.on('data', (chunk) => (output += chunk));
            const started = new Promise((resolve) => {
                driver.once('error', (error) => {
                    output += error.message;
                    resolve(false);
                });
                driver.once('exit', () => resolve(false));
            });
            const webdriver = new WebDriver(`http://127.0.0.1:${port}`);
            const answers = waitFor(
                () => webdriver.call('GET', '/status')
                          .then((s) => s.ready !== undefined, () => false),
                {timeoutMs: 15000, what: 'WebKitWebDriver to answer', intervalMs: 100});
            if (await Promise.race([answers.catch(() => false), started])) {
                parts.webdriver = webdriver;
            } else {
                await stopChild(driver);
            }
        }
        if (!parts.webdriver) {
            throw new Error(`WebKitWebDriver did not start: ${output}`);
        }
        const webdriver = parts.webdriver;
        const session = await webdriver.call('POST', '/session', {
            capabilities: {
                alwaysMatch: {
                    'browserName': 'MiniBrowser',
                    'webkitgtk:browserOptions': {binary: MINIBROWSER, args: ['--automation']},
                },
            },
        });
        webdriver.id = session.sessionId;
        const version = session.capabilities.browserVersion;
        // The window's outer size is what can be set: grow it until the viewport is the phone's.
        let size = {...VIEWPORT};
        for (let i = 0; i < 3; i++) {
            await webdriver.session('POST', '/window/rect', size);
            const inner = (await webdriver.session(
                'POST', '/execute/sync', {script: 'return [innerWidth, innerHeight]', args: []}));
            if (inner[0] === VIEWPORT.width && inner[1] === VIEWPORT.height) {
                break;
            }
            size = {
                width: size.width + VIEWPORT.width - inner[0],
                height: size.height + VIEWPORT.height - inner[1]
            };
        }
        const evaluate = async (fn, ...args) => {
            const script = `const done = arguments[arguments.length - 1];
                Promise.resolve().then(() => (${
                fn}).apply(null, Array.from(arguments).slice(0, -1)))
                    .then((value) => done({value: value === undefined ? null : value}),
                          (error) => done({error: String(error && error.stack || error)}));`;
            const answer = await webdriver.session('POST', '/execute/async', {script, args});
            if (answer?.error) {
                throw new Error(`in the page: ${answer.error}`);
            }
            return answer?.value;
        };
        const element = async (selector) => {
            const found = await webdriver.session(
                'POST', '/element', {using: 'css selector', value: selector});
            return found[ELEMENT];
        };
        const loaded = async (what) => {
            await waitReady(evaluate, what);
            await evaluate(watchProblems);
        };
        return {
            name: 'webkit',
            version,
            async open(url) {
                await webdriver.session('POST', '/url', {url});
                await loaded(url);
            },
            async reload() {
                await webdriver.session('POST', '/refresh', {});
                await loaded('the reloaded page');
            },
            evaluate,
            touch: (steps) => evaluate(playTouches, steps),
            async click(selector) {
                await webdriver.session('POST', `/element/${await element(selector)}/click`, {});
            },
            async type(selector, text) {
                await webdriver.session(
                    'POST', `/element/${await element(selector)}/value`,
                    {text: text.replaceAll('\n', '\uE007')});
            },
            problems: () => evaluate(() => [...(window.__velquorProblems ?? [])]),
            close,
        };
    } catch (error) {
        await close();
        throw error;
    }
}

// Every engine the suite runs in besides Chromium.
export const ENGINES = Object.freeze({
    firefox: launchFirefox,
    webkit: launchWebKit,
});

export function launchEngine(name) {
    const launch = ENGINES[name];
    if (!launch) {
        throw new Error(`unknown engine "${name}": one of ${Object.keys(ENGINES).join(', ')}`);
    }
    return launch();
}
