// One-second swipes on the phone page in headless Chromium against the real program under Xvfb.
//
// For each run it reports the /move.api requests the page sent (count and rate), the lag from the
// last touch event to the X cursor's arrival at its final place, and the movement lost between
// the finger and the cursor. Acceleration is off and the speed is 1, so the cursor must travel
// exactly as far as the finger. The same swipes then go through a user-space proxy that delays
// each direction by 10 ms, as a Wi-Fi link would (no netem needed). Last, two-finger scrolls: the
// wheel units sent for a 300 px swipe, and how long coasting goes on after the lift.
//
//   node bench/web/swipe_bench.mjs [--runs N] [--rates 60,120,240] [--exe path/to/velquor]
//
// With --desktop gnome the same direct swipes go, in one run, first to the program under Xvfb
// (XTest) and then to the program on a private headless GNOME desktop (mutter with its
// RemoteDesktop portal, the dialog answered through the accessibility bus; see
// bench/wayland/gnome_desktop.sh), where a native Wayland window times each motion event as it
// arrives: once through the input path the program picks (libei where the portal offers EIS and
// the build has libei), and, when that was libei, once more through the portal's D-Bus calls
// (VELQUOR_PORTAL_INPUT=dbus). It prints the tables and the goals beside them, with no movement
// lost: the lag p50 from the page within 4 ms of the X11 one through libei, within 16 ms through
// the D-Bus calls.
//
//   node bench/web/swipe_bench.mjs --desktop gnome --runs 5 --rates 60 --exe build/dev/app/velquor
//
// With --desktop sway the second desktop is a private headless sway (bench/wayland/
// sway_desktop.sh) with no portal, so that the program's input goes through the compositor's
// virtual pointer; goal: lag p50 from the page within 4 ms of the X11 one, 0 px lost.
//
// With --lossy it runs itself again in a network namespace of its own (root; unshare, ip, nft,
// nstat) and sends the swipes through proxies that delay each direction by 10 ms, while
// nftables drops 0, 1, 2 and 5 % of the packets between the page and the proxies (SYN, SYN-ACK,
// data and ACKs alike, the kernel's TCP recovering them). Two pages swipe side by side: the page
// as it is, on its input stream, and the same page behind a proxy that resets WebSocket upgrades,
// as a network that blocks them would, so that it falls back to one request per action. Per loss
// rate and page: movement lost, lag, the longest standstill of the cursor, connections, SYN
// retransmissions and the program's CPU time per move, and the stream's goals beside them.
//
//   node bench/web/swipe_bench.mjs --lossy [--runs 12] [--loss 0,1,2,5] [--rates 60] --exe
//   path/to/velquor
//
// Needs tests/web/node_modules (npm ci in tests/web) and a built velquor with the web files
// beside it; --desktop gnome also needs what the GNOME tests in tests/wayland need (mutter,
// xwayland, xdg-desktop-portal-gnome, dbus-run-session, python3-gi with GTK 4 and at-spi);
// --desktop sway needs sway and root (sway runs as a user the script adds).

import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {cursor, enterPrivateNetwork, httpGet, launchBrowser, LOSSY_ADDRESS, LossyLink, movesSent, openPhone, operationsSent, placeCursor, processCpuMs, sleep, startDelayProxy, startDesktop, startXvfb, tcpCounters, Velquor, velquorExecutable, waitFor, XEvents,} from '../../tests/web/support/harness.js';

function option(name, fallback) {
    const index = process.argv.indexOf(`--${name}`);
    return index > 0 ? process.argv[index + 1] : fallback;
}

const LOSSY = process.argv.includes('--lossy');
const RUNS = Number(option('runs', LOSSY ? '12' : '7'));
// Per cent of the packets dropped on the phone's leg, one table row per rate and client.
const LOSS_RATES = option('loss', '0,1,2,5').split(',').map(Number);
const LINK_DELAY_MS = 10;
const SCROLL_TRAVEL = 300;
// Every setting that matters here, so that stored defaults cannot change what is measured.
const SETTINGS = {
    speed: 1,
    acceleration: false,
    naturalScrolling: true,
    scrollSpeed: 1,
    coasting: false,
    longPressDrag: false,
    haptics: false,
};
const RATES = option('rates', '60,120').split(',').map(Number);
const DESKTOP = option('desktop', 'x11');
// How much later than under X11 the pointer may arrive on GNOME: one frame at 60 Hz through the
// portal's D-Bus calls (a round trip per event), 4 ms through libei (straight to mutter).
const GNOME_LAG_ALLOWANCE_MS = {dbus: 16, libei: 4};
// On sway the virtual pointer goes straight to the compositor, as libei does on GNOME.
const SWAY_LAG_ALLOWANCE_MS = 4;
const SWIPE_MS = 1000;
// The finger's path: right and down, faster in the middle as a real swipe is.
const TRAVEL = {
    x: 330,
    y: 210
};
const START = {
    x: 260,
    y: 200
};

if (option('exe', null)) {
    process.env.VELQUOR_EXE = option('exe', null);
}

const ease = (f) => 0.5 - 0.5 * Math.cos(Math.PI * f);

const percentile = (values, p) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(
        sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
};

// The X server's side of a swipe: its cursor, and the events it delivers.
class XScreen {
    constructor(display, xEvents) {
        this.display = display;
        this.xEvents = xEvents;
    }

    async place(x, y) {
        await placeCursor(this.display, x, y);
        await this.xEvents.settle(200);
        this.xEvents.clear();
    }

    // Where the cursor ended, and when it first got there (this process's clock).
    async result() {
        // Until every request is answered the cursor may still move: wait for quiet, then read it.
        await this.xEvents.settle(300, 5000);
        const final = await cursor(this.display);
        const motions = this.xEvents.events.filter(
            (event) => event.name === 'Motion' && event.device === 2 && event.root);
        const arrival =
            motions.find((event) => event.root.x === final.x && event.root.y === final.y);
        return {
            final,
            arrivalAt: arrival?.at,
            motionTimes:
                motions.filter((event) => event.at <= arrival?.at).map((event) => event.at),
        };
    }
}

// A Wayland desktop's side of a swipe, as its observer window saw it: "motion X Y SECONDS MS"
// lines, SECONDS on CLOCK_MONOTONIC, which is also the clock under this process's
// performance.now(), and MS the compositor's own time stamp (mutter's is CLOCK_MONOTONIC in
// milliseconds, cut to 32 bits). The pointer is put in place through the program itself, by a
// relative move from where the window last saw it (a Wayland client cannot warp it).
class ObservedScreen {
    constructor(file, origin) {
        this.file = file;
        this.origin = origin;
        this.read = 0;
        this.partial = '';
        this.motions = [];
        this.mark = 0;
        this.monotonicToNow = Number(process.hrtime.bigint()) / 1e6 - performance.now();
    }

    update() {
        const fd = fs.openSync(this.file, 'r');
        try {
            const size = fs.fstatSync(fd).size;
            if (size > this.read) {
                const chunk = Buffer.alloc(size - this.read);
                fs.readSync(fd, chunk, 0, chunk.length, this.read);
                this.read = size;
                const lines = (this.partial + chunk.toString('utf8')).split('\n');
                this.partial = lines.pop();
                for (const line of lines) {
                    const match = /^motion (-?\d+) (-?\d+) ([\d.]+) (\d+)$/.exec(line);
                    if (match) {
                        const arrived = Number(match[3]) * 1000;
                        const wraps = Math.round((arrived - Number(match[4])) / 2 ** 32);
                        this.motions.push({
                            x: Number(match[1]),
                            y: Number(match[2]),
                            at: arrived - this.monotonicToNow,
                            stampedAt: Number(match[4]) + wraps * 2 ** 32 - this.monotonicToNow,
                        });
                    }
                }
            }
        } finally {
            fs.closeSync(fd);
        }
        return this.motions.at(-1);
    }

    async settle(quietMs, timeoutMs = 5000) {
        const deadline = Date.now() + timeoutMs;
        let count = -1;
        while (Date.now() < deadline) {
            this.update();
            if (count === this.motions.length) {
                return;
            }
            count = this.motions.length;
            await sleep(quietMs);
        }
    }

    async place(x, y) {
        await this.settle(200);
        const at = this.update();
        if (!at) {
            throw new Error(`the observer window has seen no pointer (${this.file})`);
        }
        if (at.x !== x || at.y !== y) {
            const answer = await httpGet(`${this.origin}/move.api?x=${x - at.x}&y=${y - at.y}`);
            if (answer?.status !== 200) {
                throw new Error(`cannot move the pointer back: ${JSON.stringify(answer)}`);
            }
            await waitFor(() => {
                const now = this.update();
                return now.x === x && now.y === y;
            }, {timeoutMs: 5000, what: `the pointer at ${x},${y} in the observer window`});
            await this.settle(200);
        }
        this.mark = this.motions.length;
    }

    // Where the pointer ended, and when its last motion event of the swipe reached the window.
    async result() {
        await this.settle(300, 5000);
        const last = this.motions.at(-1);
        const swipe = this.motions.slice(this.mark);
        return {
            final: {x: last.x, y: last.y},
            arrivalAt: swipe.at(-1)?.at,
            stampedAt: swipe.at(-1)?.stampedAt,
            motionTimes: swipe.map((motion) => motion.at),
        };
    }
}

async function oneSwipe({phone, screen, box, rate}) {
    await screen.place(START.x, START.y);
    phone.requests.length = 0;
    phone.frames.length = 0;

    const finger = {id: 1, x: box.x + 20, y: box.y + 20};
    // Whole CSS pixels per event, so that the expected travel is exact.
    const steps = Math.round((rate * SWIPE_MS) / 1000);
    const points = [];
    for (let i = 1; i <= steps; i++) {
        points.push({
            id: 1,
            x: finger.x + Math.round(TRAVEL.x * ease(i / steps)),
            y: finger.y + Math.round(TRAVEL.y * ease(i / steps))
        });
    }
    await phone.touch.send('touchStart', [finger]);
    const began = performance.now();
    const sends = [];
    for (let i = 0; i < steps; i++) {
        const due = began + ((i + 1) * SWIPE_MS) / steps;
        while (performance.now() < due - 1) {
            await sleep(Math.max(0, due - performance.now() - 1));
        }
        sends.push(phone.touch.send('touchMove', [points[i]]));
    }
    await Promise.all(sends);
    // The last touch event's own time stamp, as the page saw it, on this process's clock (both
    // clocks count from the same wall-clock origin).
    const [touchEpoch, handledEpoch, firstEpoch] = await phone.page.evaluate(
        () => [window.benchLastTouch, window.benchHandled, window.benchFirstHandled]);
    const lastTouch = touchEpoch - performance.timeOrigin;
    const handled = handledEpoch - performance.timeOrigin;
    const firstHandled = firstEpoch - performance.timeOrigin;
    await phone.touch.send('touchEnd', []);

    const expected = {x: START.x + TRAVEL.x, y: START.y + TRAVEL.y};
    await pageSettles(phone);
    const {final, arrivalAt, stampedAt, motionTimes} = await screen.result();
    const moves = movesSent(phone);
    const sent =
        moves.reduce((sum, move) => ({x: sum.x + move.x, y: sum.y + move.y}), {x: 0, y: 0});
    // The longest the cursor stood still while it had somewhere to go: from the page sending
    // its first move (the page itself holds back the first pixels of a touch, to tell a tap from
    // a swipe), through each motion, to its arrival.
    const firstSent = moves[0]?.at ?? firstHandled;
    const times = [firstSent, ...motionTimes.filter((at) => at > firstSent)];
    const longestGapMs = Math.max(0, ...times.slice(1).map((at, i) => at - times[i]));
    const span = moves.length > 1 ? moves[moves.length - 1].at - moves[0].at : 0;
    return {
        touches: steps,
        requests: moves.length,
        perSecond: span > 0 ? ((moves.length - 1) * 1000) / span : 0,
        lagMs: arrivalAt !== undefined ? arrivalAt - lastTouch : Number.NaN,
        // How long the last move waited in the page and the browser before it went out.
        sendMs: moves.length > 0 ? moves[moves.length - 1].at - handled : Number.NaN,
        pageLagMs: arrivalAt !== undefined ? arrivalAt - handled : Number.NaN,
        // Where the compositor says it made that event (only a Wayland observer knows).
        stampLagMs: stampedAt !== undefined ? stampedAt - handled : Number.NaN,
        lostByPage: Math.abs(TRAVEL.x - sent.x) + Math.abs(TRAVEL.y - sent.y),
        lostByPc: Math.abs(sent.x - (final.x - START.x)) + Math.abs(sent.y - (final.y - START.y)),
        lost: Math.abs(expected.x - final.x) + Math.abs(expected.y - final.y),
        longestGapMs,
    };
}

// Until the page has heard back about everything it sent and has sent nothing new for a while:
// on a lossy link a move may arrive seconds late, and must count for its own swipe.
async function pageSettles(phone, quietMs = 300, timeoutMs = 20000) {
    const deadline = performance.now() + timeoutMs;
    let count = -1;
    let since = performance.now();
    while (performance.now() < deadline) {
        const now = phone.requests.length + phone.frames.length;
        if (now !== count || phone.outstanding() > 0) {
            count = now;
            since = performance.now();
        } else if (performance.now() - since >= quietMs) {
            return;
        }
        await sleep(20);
    }
}

async function rateTable(label, {phone, screen, box}) {
    console.log(`\n${label}`);
    console.log([
        'touch Hz',
        'touches',
        'requests (min-max)',
        'requests/s',
        'lag p50        ',
        'lag max        ',
        'lost px (page / PC / total)',
        'last request after the touch p50',
    ].join(' | '));
    let anyLost = false;
    const pageLagP50 = {};
    const lostPx = {};
    for (const rate of RATES) {
        await oneSwipe({phone, screen, box, rate});  // warm-up
        const runs = [];
        for (let run = 0; run < RUNS; run++) {
            runs.push(await oneSwipe({phone, screen, box, rate}));
            await sleep(200);
        }
        const requests = runs.map((r) => r.requests);
        const lags = runs.map((r) => r.lagMs);
        const pageLags = runs.map((r) => r.pageLagMs);
        const sum = (key) => runs.reduce((total, r) => total + r[key], 0);
        anyLost ||= sum('lost') > 0;
        pageLagP50[rate] = percentile(pageLags, 50);
        lostPx[rate] = sum('lost');
        console.log([
            String(rate).padStart(8),
            String(runs[0].touches).padStart(7),
            `${Math.round(percentile(requests, 50))} (${Math.min(...requests)}-${
                Math.max(...requests)})`
                .padStart(18),
            percentile(runs.map((r) => r.perSecond), 50).toFixed(0).padStart(10),
            `${percentile(lags, 50).toFixed(1)} ms (${percentile(pageLags, 50).toFixed(1)})`
                .padStart(15),
            `${Math.max(...lags).toFixed(1)} ms (${Math.max(...pageLags).toFixed(1)})`.padStart(15),
            `${sum('lostByPage')} / ${sum('lostByPc')} / ${sum('lost')}`.padStart(27),
            `${percentile(runs.map((r) => r.sendMs), 50).toFixed(1)} ms`,
        ].join(' | '));
        const stamped = runs.map((r) => r.stampLagMs);
        if (stamped.every(Number.isFinite)) {
            console.log(
                `${' '.repeat(8)}   the compositor's own time stamp on that event, from the ` +
                `page handling the touch: p50 ${percentile(stamped, 50).toFixed(1)} ms, ` +
                `max ${Math.max(...stamped).toFixed(1)} ms`);
        }
    }
    return {anyLost, pageLagP50, lostPx};
}

// The benchmark's own view of the page: when its last touch event came and was handled.
async function instrument(page) {
    await page.evaluate(() => {
        document.getElementById('pad').addEventListener('touchstart', () => {
            window.benchFirstHandled = null;
        }, {passive: true});
        for (const type of ['touchmove', 'touchend']) {
            document.getElementById('pad').addEventListener(type, (event) => {
                // Listeners run in the order added: the page's own has acted by now.
                window.benchLastTouch = performance.timeOrigin + event.timeStamp;
                window.benchHandled = performance.timeOrigin + performance.now();
                if (type === 'touchmove' && window.benchFirstHandled === null) {
                    window.benchFirstHandled = window.benchHandled;
                }
                if (type === 'touchend') {
                    window.benchLift = window.benchHandled;
                }
            }, {passive: true});
        }
    });
}

// A two-finger swipe of SCROLL_TRAVEL px in `axis` ('y' up, 'x' left) over 300 ms, at 60 Hz.
async function oneScroll({phone, xEvents, display, box, axis}) {
    await placeCursor(display, START.x, START.y);
    await xEvents.settle(200);
    xEvents.clear();
    phone.requests.length = 0;
    phone.frames.length = 0;
    const steps = 18;
    const fingers = axis === 'y' ?
        [
            {id: 1, x: box.x + 80, y: box.y + 40 + SCROLL_TRAVEL},
            {id: 2, x: box.x + 160, y: box.y + 40 + SCROLL_TRAVEL}
        ] :
        [
            {id: 1, x: box.x + 20 + SCROLL_TRAVEL, y: box.y + 100},
            {id: 2, x: box.x + 20 + SCROLL_TRAVEL, y: box.y + 180}
        ];
    await phone.touch.send('touchStart', fingers);
    const began = performance.now();
    for (let i = 1; i <= steps; i++) {
        const due = began + (i * 300) / steps;
        while (performance.now() < due - 1) {
            await sleep(Math.max(0, due - performance.now() - 1));
        }
        const travel = Math.round((SCROLL_TRAVEL * i) / steps);
        await phone.touch.send(
            'touchMove',
            fingers.map((f) => (axis === 'y' ? {...f, y: f.y - travel} : {...f, x: f.x - travel})));
    }
    await phone.touch.send('touchEnd', []);
    const lift = (await phone.page.evaluate(() => window.benchLift)) - performance.timeOrigin;
    // Coasting may go on for a second; then everything must have been answered.
    await sleep(1500);
    await xEvents.settle(300, 5000);
    const wheels = operationsSent(phone, axis === 'y' ? 'wheel' : 'hwheel');
    const units = wheels.reduce((sum, {query}) => sum + Number(query.get('delta')), 0);
    const buttons = xEvents.inputs().filter(([name]) => name === 'RawButtonPress');
    return {
        units,
        requests: wheels.length,
        notches: buttons.length,
        buttons: [...new Set(buttons.map(([, detail]) => detail))],
        lastAfterLiftMs: wheels.length > 0 ? wheels.at(-1).at - lift : Number.NaN,
    };
}

async function scrollRuns({browser, velquor, xEvents, display}) {
    console.log('\nscrolling: a two-finger 300 px swipe in 300 ms at scroll speed 1');
    console.log(
        'axis | coasting | wheel units sent | requests | X wheel clicks (buttons) | ' +
        'last wheel request after the lift');
    let ok = true;
    for (const [axis, coasting] of [['y', false], ['y', true], ['x', false]]) {
        const phone = await openPhone(browser, velquor.origin, {...SETTINGS, coasting});
        await instrument(phone.page);
        const box = await phone.page.locator('#pad').boundingBox();
        const runs = [];
        for (let run = 0; run < Math.min(RUNS, 5); run++) {
            runs.push(await oneScroll({phone, xEvents, display, box, axis}));
        }
        await phone.context.close();
        const units = runs.map((r) => r.units);
        const after = runs.map((r) => r.lastAfterLiftMs);
        console.log([
            axis.padStart(4),
            String(coasting).padStart(8),
            `${Math.min(...units)}-${Math.max(...units)}`.padStart(16),
            String(percentile(runs.map((r) => r.requests), 50)).padStart(8),
            `${percentile(runs.map((r) => r.notches), 50)} (${runs[0].buttons.join(',')})`.padStart(
                24),
            `${percentile(after, 50).toFixed(0)} ms (max ${Math.max(...after).toFixed(0)})`,
        ].join(' | '));
        if (!coasting && units.some((u) => Math.abs(u) !== 2 * SCROLL_TRAVEL)) {
            console.log(`  expected ${2 * SCROLL_TRAVEL} units without coasting`);
            ok = false;
        }
        // 600 units are five notches at the PC.
        if (!coasting && runs.some((r) => r.notches !== (2 * SCROLL_TRAVEL) / 120)) {
            console.log(`  expected ${(2 * SCROLL_TRAVEL) / 120} wheel clicks at the X server`);
            ok = false;
        }
        if (coasting && after.some((ms) => !(ms <= 1200))) {
            console.log('  coasting went on longer than 1.2 s after the lift');
            ok = false;
        }
    }
    return ok;
}

async function main() {
    const executable = velquorExecutable();
    const xvfb = await startXvfb();
    const velquor = new Velquor(executable, xvfb.display);
    const xEvents = new XEvents(xvfb.display);
    let browser = null;
    try {
        await velquor.start();
        await xEvents.start();
        browser = await launchBrowser();
        const phone = await openPhone(browser, velquor.origin, SETTINGS);
        const box = await phone.page.locator('#pad').boundingBox();
        await instrument(phone.page);
        console.log(`velquor ${executable}, display ${xvfb.display}, ${RUNS} runs per rate`);
        console.log([
            'lag: from the last touch event\'s time stamp (in brackets: from the page handling it)',
            'to the X cursor\'s arrival at its final place',
        ].join(' '));
        const screen = new XScreen(xvfb.display, xEvents);
        const direct = await rateTable('direct (loopback)', {phone, screen, box});
        await phone.context.close();

        const proxy = await startDelayProxy(velquor.port, LINK_DELAY_MS);
        let wifi;
        try {
            const far = await openPhone(browser, proxy.origin, SETTINGS);
            await instrument(far.page);
            wifi = await rateTable(
                `Wi-Fi-like: through a proxy delaying each direction by ${LINK_DELAY_MS} ms`,
                {phone: far, screen, box});
            await far.context.close();
        } finally {
            await proxy.stop();
        }
        const budget = 2 * LINK_DELAY_MS + 5;
        const late = Object.entries(wifi.pageLagP50).filter(([, lag]) => !(lag <= budget));
        console.log(
            late.length === 0 ? `Wi-Fi-like lag p50 from the page within ${budget} ms` :
                                `Wi-Fi-like lag p50 from the page over ${budget} ms at ${
                                    late.map(([rate]) => `${rate} Hz`).join(', ')}`);

        const scrollOk = await scrollRuns({browser, velquor, xEvents, display: xvfb.display});
        const anyLost = direct.anyLost || wifi.anyLost;
        console.log(anyLost ? 'movement was lost' : 'no movement lost');
        process.exitCode = anyLost || !scrollOk || late.length > 0 ? 1 : 0;
    } finally {
        await browser?.close();
        await xEvents.stop();
        await velquor.stop();
        await xvfb.stop();
    }
}

// bench/wayland/NAME_desktop.sh (gnome or sway) on a session bus of its own: resolves once the
// program on it answers, with its origin, the observer window's log, and a stop that ends it all.
// `env`: added to this process's environment for the program (VELQUOR_PORTAL_INPUT).
async function startWaylandDesktop(name, executable, env = {}) {
    const script = path.resolve(
        path.dirname(fileURLToPath(import.meta.url)), `../wayland/${name}_desktop.sh`);
    const child = spawn('dbus-run-session', ['--', 'sh', script, executable], {
        stdio: ['pipe', 'pipe', 'pipe'],
        env: {...process.env, ...env},
    });
    let output = '';
    let errors = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
        output += chunk;
    });
    child.stderr.on('data', (chunk) => {
        errors += chunk;
    });
    const ended = new Promise((resolve) => child.once('exit', resolve));
    const stop = async () => {
        child.stdin.end();
        const timer = setTimeout(() => child.kill('SIGTERM'), 15000);
        await ended;
        clearTimeout(timer);
    };
    try {
        // mutter, the portals and the dialog may take a while on a loaded machine.
        const found = await waitFor(() => {
            if (child.exitCode !== null || child.signalCode !== null) {
                throw new Error(`the ${name} desktop did not start: ${errors}`);
            }
            const port = /^port=(\d+)$/m.exec(output);
            const observed = /^observed=(.+)$/m.exec(output);
            const inputPath = /^path=(.+)$/m.exec(output);
            return port && observed && inputPath &&
                {port: Number(port[1]), observed: observed[1], inputPath: inputPath[1]};
        }, {timeoutMs: 180000, what: `the program on the ${name} desktop`, intervalMs: 100});
        return {
            origin: `http://127.0.0.1:${found.port}`,
            observed: found.observed,
            inputPath: found.inputPath,
            stop,
        };
    } catch (error) {
        await stop();
        throw error;
    }
}

// The direct swipes to the program under Xvfb (XTest): the table a Wayland desktop's is held to.
async function x11Table(browser, executable) {
    const xvfb = await startXvfb();
    const velquor = new Velquor(executable, xvfb.display);
    const xEvents = new XEvents(xvfb.display);
    try {
        await velquor.start();
        await xEvents.start();
        const phone = await openPhone(browser, velquor.origin, SETTINGS);
        await instrument(phone.page);
        const box = await phone.page.locator('#pad').boundingBox();
        const table = await rateTable(
            `X11: Xvfb ${xvfb.display}, XTest, direct (loopback)`,
            {phone, screen: new XScreen(xvfb.display, xEvents), box});
        await phone.context.close();
        return table;
    } finally {
        await xEvents.stop();
        await velquor.stop();
        await xvfb.stop();
    }
}

// The same swipes to the program on a private Wayland desktop (gnome or sway), timed in its
// observer window; answers the table and the program's input path.
async function waylandTable(browser, executable, name, describe, env = {}) {
    const desktop = await startWaylandDesktop(name, executable, env);
    try {
        const phone = await openPhone(browser, desktop.origin, SETTINGS);
        await instrument(phone.page);
        const box = await phone.page.locator('#pad').boundingBox();
        const table = await rateTable(
            `${describe}, input path: ${desktop.inputPath}, direct (loopback)`,
            {phone, screen: new ObservedScreen(desktop.observed, desktop.origin), box});
        await phone.context.close();
        return {table, inputPath: desktop.inputPath};
    } finally {
        await desktop.stop();
    }
}

// Each Wayland table against the X11 one: lag p50 from the page within its allowance, no
// movement lost on either.
function reportGoals(x11, entries) {
    let met = true;
    for (const {name, table, allowanceMs} of entries) {
        for (const rate of RATES) {
            const over = table.pageLagP50[rate] - x11.pageLagP50[rate];
            const ok = over <= allowanceMs && table.lostPx[rate] === 0 && x11.lostPx[rate] === 0;
            met &&= ok;
            console.log(`${String(rate).padStart(4)} Hz ${name}: X11 ${
                x11.pageLagP50[rate].toFixed(1)} ms, Wayland ${
                table.pageLagP50[rate].toFixed(1)} ms (${over >= 0 ? '+' : ''}${
                over.toFixed(1)} ms, allowed ${allowanceMs}), lost X11 ${x11.lostPx[rate]} px, ${
                name} ${table.lostPx[rate]} px: ${ok ? 'met' : 'NOT met'}`);
        }
    }
    process.exitCode = met ? 0 : 1;
}

const LAG_HEADING = [
    'lag: from the last touch event\'s time stamp (in brackets: from the page handling it)',
    'to the X cursor\'s arrival at its final place (X11), or to the observer window\'s',
    'last motion event, timed in the window as it arrives (Wayland)',
].join(' ');

async function gnomeMain() {
    const executable = velquorExecutable();
    let browser = null;
    let x11;
    const gnome = [];
    try {
        browser = await launchBrowser();
        console.log(`velquor ${executable}, ${RUNS} runs per rate, X11 then GNOME`);
        console.log(LAG_HEADING);
        x11 = await x11Table(browser, executable);
        // The path the program picks, then the D-Bus calls where that was libei.
        const gnomeRun = async (env) => {
            const {table, inputPath} = await waylandTable(
                browser, executable, 'gnome', 'GNOME: headless mutter 1280x800, RemoteDesktop portal',
                env);
            const kind = inputPath.startsWith('libei') ? 'libei' : 'dbus';
            gnome.push({name: `GNOME ${kind}`, table, allowanceMs: GNOME_LAG_ALLOWANCE_MS[kind]});
            return kind;
        };
        if (await gnomeRun({}) === 'libei') {
            await gnomeRun({VELQUOR_PORTAL_INPUT: 'dbus'});
        }
    } finally {
        await browser?.close();
    }
    console.log('\ngoal: GNOME lag p50 from the page within ' +
                `${GNOME_LAG_ALLOWANCE_MS.libei} ms of the X11 one through libei, ` +
                `${GNOME_LAG_ALLOWANCE_MS.dbus} ms through the D-Bus calls, 0 px lost`);
    reportGoals(x11, gnome);
}

async function swayMain() {
    const executable = velquorExecutable();
    let browser = null;
    let x11;
    let sway;
    try {
        browser = await launchBrowser();
        console.log(`velquor ${executable}, ${RUNS} runs per rate, X11 then sway`);
        console.log(LAG_HEADING);
        x11 = await x11Table(browser, executable);
        ({table: sway} = await waylandTable(
            browser, executable, 'sway', 'sway: headless 1280x800, no portal'));
    } finally {
        await browser?.close();
    }
    console.log(`\ngoal: sway lag p50 from the page within ${
        SWAY_LAG_ALLOWANCE_MS} ms of the X11 one, 0 px lost`);
    reportGoals(x11, [{name: 'sway', table: sway, allowanceMs: SWAY_LAG_ALLOWANCE_MS}]);
}

// The stream's goals on a lossy link, beside its figures.
const LOSSY_GOALS = {
    lagP50Ms: 15,
    lagP95Ms: 40,
    lagP95Rates: [1, 2],
    freezeMs: 260,
    freezeRate: 2,
    cpuShareOfFallback: 1 / 3,
};

// Counters over a block of swipes: the program's CPU time, the proxy's connections, the
// kernel's TCP counters of the namespace and the drops on the leg.
async function lossySnapshot({link, proxy, pid}) {
    return {
        cpu: processCpuMs(pid),
        connections: proxy.stats.connections,
        refused: proxy.stats.refused,
        tcp: await tcpCounters(),
        drops: await link.counters(),
    };
}

function lossyRow({loss, client, runs, before, after}) {
    const sum = (key) => runs.reduce((total, r) => total + r[key], 0);
    const lags = runs.map((r) => r.pageLagMs);
    const moves = sum('requests');
    const cpuMs = after.cpu.exactMs - before.cpu.exactMs;
    const ticks = after.cpu.ticks - before.cpu.ticks;
    return {
        loss,
        client,
        swipes: runs.length,
        touches: sum('touches'),
        moves,
        lost: sum('lost'),
        lagP50: percentile(lags, 50),
        lagP95: percentile(lags, 95),
        lagMax: Math.max(...lags),
        gapP50: percentile(runs.map((r) => r.longestGapMs), 50),
        gapMax: Math.max(...runs.map((r) => r.longestGapMs)),
        connections: after.connections - before.connections,
        refused: after.refused - before.refused,
        synRetrans: after.tcp.synRetrans - before.tcp.synRetrans,
        retransSegs: after.tcp.retransSegs - before.tcp.retransSegs,
        seen: after.drops.seen - before.drops.seen,
        dropped: ['syn', 'synAck', 'other'].map((kind) => after.drops[kind] - before.drops[kind]),
        cpuMs,
        statMs: (ticks * 1000) / 100,
        cpuPerMoveUs: moves > 0 ? (cpuMs * 1000) / moves : Number.NaN,
        statPerMoveUs: moves > 0 ? (ticks * 10000) / moves : Number.NaN,
    };
}

const LOSSY_COLUMNS = [
    ['loss', 4],
    ['client', 8],
    ['moves', 5],
    ['lost px', 7],
    ['lag p50', 7],
    ['p95', 7],
    ['max', 7],
    ['longest gap p50/max', 19],
    ['conns', 5],
    ['SYN rtx', 7],
    ['seg rtx', 7],
    ['dropped SYN/SYN-ACK/other of seen', 33],
    ['CPU/move us (stat)', 18],
];

function printLossyRow(row) {
    const ms = (value) => `${value.toFixed(0)} ms`;
    const cells = [
        `${row.loss} %`,
        row.client,
        String(row.moves),
        String(row.lost),
        ms(row.lagP50),
        ms(row.lagP95),
        ms(row.lagMax),
        `${ms(row.gapP50)} / ${ms(row.gapMax)}`,
        String(row.connections),
        String(row.synRetrans),
        String(row.retransSegs),
        `${row.dropped.join('/')} of ${row.seen}`,
        `${row.cpuPerMoveUs.toFixed(0)} (${row.statPerMoveUs.toFixed(0)})`,
    ];
    console.log(cells.map((cell, i) => cell.padStart(LOSSY_COLUMNS[i][1])).join(' | '));
}

function judgeLossy(rows) {
    const stream = rows.filter((row) => row.client === 'stream');
    const fallback = rows.filter((row) => row.client === 'fallback');
    const perMove = (list) => (list.reduce((sum, row) => sum + row.cpuMs, 0) * 1000) /
        list.reduce((sum, row) => sum + row.moves, 0);
    const goals = [];
    for (const row of stream) {
        goals.push([`${row.loss} %: 0 px lost`, `${row.lost} px`, row.lost === 0]);
        goals.push([
            `${row.loss} %: lag p50 <= ${LOSSY_GOALS.lagP50Ms} ms`, `${row.lagP50.toFixed(1)} ms`,
            row.lagP50 <= LOSSY_GOALS.lagP50Ms
        ]);
        if (LOSSY_GOALS.lagP95Rates.includes(row.loss)) {
            goals.push([
                `${row.loss} %: lag p95 <= ${LOSSY_GOALS.lagP95Ms} ms`,
                `${row.lagP95.toFixed(1)} ms`, row.lagP95 <= LOSSY_GOALS.lagP95Ms
            ]);
        }
        if (row.loss === LOSSY_GOALS.freezeRate) {
            goals.push([
                `${row.loss} %: no freeze over ${LOSSY_GOALS.freezeMs} ms`,
                `longest ${row.gapMax.toFixed(0)} ms`, row.gapMax <= LOSSY_GOALS.freezeMs
            ]);
        }
    }
    const streamCpu = perMove(stream);
    const fallbackCpu = perMove(fallback);
    goals.push([
        `CPU per move <= 1/3 of the fallback's (${(fallbackCpu / 3).toFixed(1)} us)`,
        `${streamCpu.toFixed(1)} us vs ${fallbackCpu.toFixed(1)} us`,
        streamCpu <= fallbackCpu * LOSSY_GOALS.cpuShareOfFallback
    ]);
    console.log('\ngoals for the stream | its figure | met');
    for (const [goal, figure, met] of goals) {
        console.log(`${goal.padEnd(52)} | ${figure.padStart(22)} | ${met ? 'met' : 'NOT met'}`);
    }
    return goals.every(([, , met]) => met);
}

// One-second swipes over a lossy Wi-Fi-like link, in a network namespace of this process's own:
// the page as it is (its input stream) and the same page on a network that refuses WebSockets
// (so it falls back to one request per action), side by side, each through its own delaying
// proxy on the lossy leg.
async function lossyMain() {
    await enterPrivateNetwork();
    const executable = velquorExecutable();
    const touchHz = RATES[0];
    let link = null;
    let desktop = null;
    const proxies = [];
    try {
        link = await LossyLink.create();
        desktop = await startDesktop(executable);
        const {xvfb, velquor, xEvents, browser} = desktop;
        const screen = new XScreen(xvfb.display, xEvents);
        const clients = [];
        for (const [name, refuseStreams] of [['stream', false], ['fallback', true]]) {
            const proxy = await startDelayProxy(
                velquor.port, LINK_DELAY_MS, {host: LOSSY_ADDRESS, refuseStreams});
            proxies.push(proxy);
            await link.addPort(proxy.port);
            const phone = await openPhone(browser, proxy.origin, SETTINGS);
            await instrument(phone.page);
            if (!(await phone.page.evaluate(() => navigator.onLine))) {
                throw new Error('Chromium calls itself offline in the namespace');
            }
            const box = await phone.page.locator('#pad').boundingBox();
            clients.push({name, proxy, phone, box});
            // One swipe without loss before counting, as the page and the program warm up.
            await oneSwipe({phone, screen, box, rate: touchHz});
        }
        const [stream, fallback] = clients.map((client) => client.phone);
        const opened = stream.streams.map((s) => s.url);
        console.log(`velquor ${executable}, ${RUNS} one-second swipes per loss rate and client, ${
            touchHz} Hz touches, ${TRAVEL.x}+${TRAVEL.y} px`);
        console.log(
            `link: proxies on ${LOSSY_ADDRESS} delaying each direction ${LINK_DELAY_MS} ms; ` +
            'nftables drops the given share of the packets between the page and the proxy ' +
            '(SYN, SYN-ACK, data, ACKs)');
        console.log(`stream: the page as it is; it opened ${
            opened.length > 0 ? [...new Set(opened)].join(', ') :
                                'no WebSocket (one request per action)'}`);
        console.log(`fallback: the same page behind a proxy that resets WebSocket upgrades (${
            fallback.streams.length} tried so far)`);
        console.log(
            'moves: move operations the page sent; lag: from the page handling the last ' +
            'touch to the X cursor\'s arrival; longest gap: the cursor standing still from the ' +
            'page sending its first move to the arrival; conns: TCP connections the proxy ' +
            'accepted; SYN rtx, seg rtx: nstat TcpExtTCPSynRetrans, TcpRetransSegs; CPU: the ' +
            'program\'s, exact (threads\' schedstat), in brackets from /proc/PID/stat ' +
            'utime+stime (10 ms ticks)');
        console.log(`\n${LOSSY_COLUMNS.map(([name, width]) => name.padStart(width)).join(' | ')}`);
        const rows = [];
        for (const loss of LOSS_RATES) {
            await link.setLoss(loss);
            for (const {name, proxy, phone, box} of clients) {
                const before = await lossySnapshot({link, proxy, pid: velquor.child.pid});
                const runs = [];
                for (let run = 0; run < RUNS; run++) {
                    runs.push(await oneSwipe({phone, screen, box, rate: touchHz}));
                }
                const after = await lossySnapshot({link, proxy, pid: velquor.child.pid});
                const row = lossyRow({loss, client: name, runs, before, after});
                rows.push(row);
                printLossyRow(row);
            }
        }
        await link.setLoss(0);
        const met = judgeLossy(rows);
        for (const {name, phone} of clients) {
            if (phone.problems.length > 0) {
                console.log(`${name} page: ${phone.problems.slice(0, 5).join('; ')}`);
            }
        }
        process.exitCode = met ? 0 : 1;
    } finally {
        for (const proxy of proxies) {
            await proxy.stop();
        }
        await desktop?.stop();
        await link?.close();
    }
}

if (LOSSY) {
    await lossyMain();
} else if (DESKTOP === 'gnome') {
    await gnomeMain();
} else if (DESKTOP === 'sway') {
    await swayMain();
} else if (DESKTOP === 'x11') {
    await main();
} else {
    throw new Error(`unknown desktop ${DESKTOP} (x11, gnome or sway)`);
}
