// The page and the program through a Wi-Fi-like link that drops 5 % of the packets on the
// phone's leg (SYN, SYN-ACK, data and ACKs alike, the kernel's TCP recovering them), in a network
// namespace of the test's own: swipes must lose no movement, and a tap right after a swipe must
// click where the swipe ended, however late its moves get through. Nothing here is timed: the
// link makes times random, so only where the cursor goes and where the click lands are checked.
//
// Needs root (unshare, ip, nft): the file runs itself again under `unshare --net`, and fails when
// it cannot get a namespace, a veth pair or the nftables table.

import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {cursor, enterPrivateNetwork, LOSSY_ADDRESS, LossyLink, movesSent, openPhone, placeCursor, PLAIN_SETTINGS, sleep, startDelayProxy, startDesktop, waitFor} from '../support/harness.js';

await enterPrivateNetwork();

const LOSS_PERCENT = 5;
const DELAY_MS = 10;
// A one-finger swipe's 20 touch moves take a third of a second, as a quick real one does: sent
// all at once, the page would merge them into a handful of operations and the link would carry
// little.
const SWIPE_STEPS = 20;
const SWIPE_MS = 330;
// Long enough for a connection whose handshake is lost three times over (1 + 2 + 4 s).
const ARRIVAL_TIMEOUT_MS = 30000;

describe(`the page through a link dropping ${LOSS_PERCENT} % of the phone's packets`, () => {
    let link;
    let xvfb;
    let velquor;
    let xEvents;
    let proxy;
    let browser;
    let phone;
    let box;
    let desktop;

    before(async () => {
        link = await LossyLink.create();
        desktop = await startDesktop();
        ({xvfb, velquor, xEvents, browser} = desktop);
        proxy = await startDelayProxy(velquor.port, DELAY_MS, {host: LOSSY_ADDRESS});
        await link.addPort(proxy.port);
        await link.setLoss(LOSS_PERCENT);
        phone = await openPhone(browser, proxy.origin, PLAIN_SETTINGS);
        box = await phone.page.locator('#pad').boundingBox();
    });

    // Each step on its own, so that one failing leaves nothing else behind.
    after(async () => {
        for (const stop of [() => proxy?.stop(), () => desktop?.stop(), () => link?.close()]) {
            await stop().catch((error) => console.error(`cleaning up: ${error.message}`));
        }
    });

    async function freshStart(x, y) {
        await placeCursor(xvfb.display, x, y);
        await xEvents.settle(300);
        xEvents.clear();
        phone.requests.length = 0;
        phone.frames.length = 0;
        return {x, y};
    }

    // A swipe of whole CSS pixels (speed 1, no acceleration: as many screen pixels), its moves
    // spread over SWIPE_MS as a finger's are.
    async function swipe(dx, dy) {
        const x0 = dx > 0 ? box.x + 30 : box.x + box.width - 30;
        const y0 = dy > 0 ? box.y + 40 : box.y + box.height - 40;
        await phone.touch.send('touchStart', [{id: 1, x: x0, y: y0}]);
        const began = performance.now();
        for (let i = 1; i <= SWIPE_STEPS; i++) {
            const due = began + (i * SWIPE_MS) / SWIPE_STEPS;
            if (due > performance.now()) {
                await sleep(due - performance.now());
            }
            const x = x0 + Math.round((dx * i) / SWIPE_STEPS);
            const y = y0 + Math.round((dy * i) / SWIPE_STEPS);
            await phone.touch.send('touchMove', [{id: 1, x, y}]);
        }
        await phone.touch.send('touchEnd', []);
    }

    // Where the cursor stopped, once it has reached `expected` (or never does) and the page has
    // heard back about everything it sent: a move applied twice would carry it further.
    async function cursorStops(expected) {
        await waitFor(async () => {
            const at = await cursor(xvfb.display);
            return at.x === expected.x && at.y === expected.y;
        }, {
            timeoutMs: ARRIVAL_TIMEOUT_MS,
            what: `the cursor at ${expected.x},${expected.y}`
        }).catch(() => {});
        await waitFor(() => phone.outstanding() === 0, {
            timeoutMs: ARRIVAL_TIMEOUT_MS,
            what: 'answers to everything the page sent'
        }).catch(() => {});
        await xEvents.settle();
        return cursor(xvfb.display);
    }

    test('six swipes lose no movement: the cursor travels as far as the finger', async () => {
        const atStart = await link.counters();
        const cases = [[160, 90], [-140, 60], [120, -100], [-90, -70], [200, 30], [-60, 130]];
        for (const [dx, dy] of cases) {
            const start = await freshStart(640, 400);
            await swipe(dx, dy);
            const end = await cursorStops({x: start.x + dx, y: start.y + dy});
            const sent = movesSent(phone).reduce(
                (sum, move) => ({x: sum.x + move.x, y: sum.y + move.y}), {x: 0, y: 0});
            assert.deepEqual(
                {x: end.x - start.x, y: end.y - start.y}, {x: dx, y: dy},
                `swipe ${dx},${dy}: the page sent ${sent.x},${sent.y}`);
        }
        const atEnd = await link.counters();
        const drops = ({syn, synAck, other}) => syn + synAck + other;
        const dropped = drops(atEnd) - drops(atStart);
        // Otherwise the swipes never crossed the lossy leg, and the test proved nothing.
        assert.ok(dropped > 0, `the link dropped none of ${atEnd.seen - atStart.seen} packets`);
    });

    test('a tap right after a swipe clicks where the swipe ended', async () => {
        const start = await freshStart(500, 300);
        await swipe(150, 80);
        await phone.touch.burst(phone.touch.tapSteps(box.x + 100, box.y + 100));
        await xEvents.waitFor(
            (event) => event.name === 'ButtonRelease' && event.device === 2, ARRIVAL_TIMEOUT_MS,
            'the click');
        await xEvents.settle();
        assert.deepEqual(
            xEvents.pressPositions(), [{button: 1, x: start.x + 150, y: start.y + 80}]);
        assert.deepEqual(await cursor(xvfb.display), {x: start.x + 150, y: start.y + 80});
    });
});
