// One-second swipes on the phone page in headless Chromium against the real program under Xvfb.
//
// For each run it reports the /move.api requests the page sent (count and rate), the lag from the
// last touch event to the X cursor's arrival at its final place, and the movement lost between
// the finger and the cursor. Acceleration is off and the speed is 1, so the cursor must travel
// exactly as far as the finger.
//
//   node bench/web/swipe_bench.mjs [--runs N] [--rates 60,120,240] [--exe path/to/velquor]
//
// Needs tests/web/node_modules (npm ci in tests/web) and a built velquor with the web files
// beside it.

import {cursor, launchBrowser, openPhone, placeCursor, sleep, startXvfb, Velquor, velquorExecutable, XEvents,} from '../../tests/web/e2e/harness.js';

function option(name, fallback) {
    const index = process.argv.indexOf(`--${name}`);
    return index > 0 ? process.argv[index + 1] : fallback;
}

const RUNS = Number(option('runs', '7'));
const RATES = option('rates', '60,120').split(',').map(Number);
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

async function oneSwipe({phone, xEvents, display, box, rate}) {
    await placeCursor(display, START.x, START.y);
    await xEvents.settle(200);
    xEvents.clear();
    phone.requests.length = 0;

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
    const [touchEpoch, handledEpoch] =
        await phone.page.evaluate(() => [window.benchLastTouch, window.benchHandled]);
    const lastTouch = touchEpoch - performance.timeOrigin;
    const handled = handledEpoch - performance.timeOrigin;
    await phone.touch.send('touchEnd', []);

    const expected = {x: START.x + TRAVEL.x, y: START.y + TRAVEL.y};
    // Until every request is answered the cursor may still move: wait for quiet, then read it.
    await xEvents.settle(300, 5000);
    const final = await cursor(display);
    const arrival = xEvents.events.find(
        (event) => event.name === 'Motion' && event.device === 2 && event.root &&
            event.root.x === final.x && event.root.y === final.y);
    const moves = phone.requests.filter(({url}) => url.includes('/move.api'));
    const sent = moves.reduce((sum, {url}) => {
        const query = new URL(url).searchParams;
        return {x: sum.x + Number(query.get('x')), y: sum.y + Number(query.get('y'))};
    }, {x: 0, y: 0});
    const span = moves.length > 1 ? moves[moves.length - 1].at - moves[0].at : 0;
    return {
        touches: steps,
        requests: moves.length,
        perSecond: span > 0 ? ((moves.length - 1) * 1000) / span : 0,
        lagMs: arrival ? arrival.at - lastTouch : Number.NaN,
        pageLagMs: arrival ? arrival.at - handled : Number.NaN,
        lostByPage: Math.abs(TRAVEL.x - sent.x) + Math.abs(TRAVEL.y - sent.y),
        lostByPc: Math.abs(sent.x - (final.x - START.x)) + Math.abs(sent.y - (final.y - START.y)),
        lost: Math.abs(expected.x - final.x) + Math.abs(expected.y - final.y),
    };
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
        const phone = await openPhone(
            browser, velquor.origin, {speed: 1, acceleration: false, naturalScrolling: true});
        const box = await phone.page.locator('#pad').boundingBox();
        // Instrumentation of this benchmark only: the time stamp of the last touch event.
        await phone.page.evaluate(() => {
            document.getElementById('pad').addEventListener('touchmove', (event) => {
                // Listeners run in the order added: the page's own has sent its request by now.
                window.benchLastTouch = performance.timeOrigin + event.timeStamp;
                window.benchHandled = performance.timeOrigin + performance.now();
            }, {passive: true});
        });
        console.log(`velquor ${executable}, display ${xvfb.display}, ${RUNS} runs per rate`);
        console.log([
            'lag: from the last touch event\'s time stamp (in brackets: from the page handling it)',
            'to the X cursor\'s arrival at its final place',
        ].join(' '));
        console.log([
            'touch Hz',
            'touches',
            'requests (min-max)',
            'requests/s',
            'lag p50        ',
            'lag max        ',
            'lost px (page / PC / total)',
        ].join(' | '));
        let anyLost = false;
        for (const rate of RATES) {
            await oneSwipe({phone, xEvents, display: xvfb.display, box, rate});  // warm-up
            const runs = [];
            for (let run = 0; run < RUNS; run++) {
                runs.push(await oneSwipe({phone, xEvents, display: xvfb.display, box, rate}));
                await sleep(200);
            }
            const requests = runs.map((r) => r.requests);
            const lags = runs.map((r) => r.lagMs);
            const pageLags = runs.map((r) => r.pageLagMs);
            const sum = (key) => runs.reduce((total, r) => total + r[key], 0);
            anyLost ||= sum('lost') > 0;
            console.log([
                String(rate).padStart(8),
                String(runs[0].touches).padStart(7),
                `${Math.round(percentile(requests, 50))} (${Math.min(...requests)}-${
                    Math.max(...requests)})`
                    .padStart(18),
                percentile(runs.map((r) => r.perSecond), 50).toFixed(0).padStart(10),
                `${percentile(lags, 50).toFixed(1)} ms (${percentile(pageLags, 50).toFixed(1)})`
                    .padStart(15),
                `${Math.max(...lags).toFixed(1)} ms (${Math.max(...pageLags).toFixed(1)})`.padStart(
                    15),
                `${sum('lostByPage')} / ${sum('lostByPc')} / ${sum('lost')}`,
            ].join(' | '));
        }
        console.log(anyLost ? 'movement was lost' : 'no movement lost');
        process.exitCode = anyLost ? 1 : 0;
    } finally {
        await browser?.close();
        await xEvents.stop();
        await velquor.stop();
        await xvfb.stop();
    }
}

await main();
