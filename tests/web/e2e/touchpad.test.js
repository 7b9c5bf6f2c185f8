// The web client in headless Chromium, emulating a phone, against the real program on an Xvfb
// display of its own: touches on the page must become pointer, button, wheel and key events
// in the X server.

import assert from 'node:assert/strict';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {cursor, launchBrowser, openPhone, placeCursor, screenshotDir, startXvfb, Velquor, velquorExecutable, waitFor, XEvents,} from './harness.js';

const PLAIN = {
    speed: 1,
    acceleration: false,
    naturalScrolling: true
};

describe('the touchpad page against velquor on Xvfb', () => {
    let xvfb;
    let velquor;
    let xEvents;
    let browser;
    let phone;

    before(async () => {
        const executable = velquorExecutable();
        xvfb = await startXvfb();
        velquor = new Velquor(executable, xvfb.display);
        await velquor.start();
        xEvents = new XEvents(xvfb.display);
        await xEvents.start();
        browser = await launchBrowser();
        phone = await openPhone(browser, velquor.origin, PLAIN);
    });

    after(async () => {
        await browser?.close();
        await xEvents?.stop();
        await velquor?.stop();
        await xvfb?.stop();
    });

    // The pad's middle, in page pixels.
    async function padBox() { return phone.page.locator('#pad').boundingBox(); }

    // Waits until the cursor has stopped where `expected` says, or returns where it stopped.
    async function cursorSettles(expected) {
        try {
            return await waitFor(async () => {
                const at = await cursor(xvfb.display);
                return at.x === expected.x && at.y === expected.y ? at : null;
            }, {timeoutMs: 3000, what: 'cursor'});
        } catch {
            await xEvents.settle();
            return cursor(xvfb.display);
        }
    }

    async function freshStart(x = 640, y = 400) {
        await placeCursor(xvfb.display, x, y);
        await xEvents.settle(300);
        xEvents.clear();
        return {x, y};
    }

    describe('the page', () => {
        test(
            'loads whole from the program: style applied, every file answered, no errors',
            async () => {
                const {page, problems} = phone;
                const radius = await page.locator('#pad').evaluate(
                    (pad) => getComputedStyle(pad).borderTopLeftRadius);
                assert.equal(radius, '18px', 'style.css applies');
                for (const file
                         of ['/', '/app.js', '/gestures.js', '/motion.js', '/sender.js',
                             '/settings.js', '/transport.js', '/style.css', '/favicon.ico']) {
                    const answer = await page.request.get(`${velquor.origin}${file}`);
                    assert.equal(answer.status(), 200, file);
                }
                assert.deepEqual(problems, []);
                assert.equal(await page.locator('#banner').isHidden(), true);
                const origins = new Set(phone.requests.map(({url}) => new URL(url).origin));
                assert.deepEqual([...origins], [velquor.origin], 'no request to anywhere else');
            });
    });

    describe('one finger', () => {
        test(
            'a swipe moves the X cursor by the swipe, to the pixel, with acceleration off',
            async () => {
                const box = await padBox();
                const cases = [
                    // [dx, dy, steps]
                    [300, 0, 30],
                    [-120, 80, 7],
                    [45, -210, 60],
                ];
                for (const [dx, dy, steps] of cases) {
                    const start = await freshStart();
                    const x0 = dx > 0 ? box.x + 30 : box.x + box.width - 30;
                    const y0 = dy > 0 ? box.y + 40 : box.y + box.height - 40;
                    await phone.touch.swipe([{id: 1, x: x0, y: y0}], dx, dy, steps);
                    const end = await cursorSettles({x: start.x + dx, y: start.y + dy});
                    assert.ok(
                        Math.abs(end.x - start.x - dx) <= 1 && Math.abs(end.y - start.y - dy) <= 1,
                        `swipe ${dx},${dy} moved the cursor ${end.x - start.x},${end.y - start.y}`);
                    assert.deepEqual(xEvents.inputs(), [], 'a swipe presses nothing');
                }
            });

        test('a slow swipe in fractions of a pixel still arrives', async () => {
            const box = await padBox();
            const start = await freshStart();
            // 0.25 CSS pixel per event: no single event is worth a screen pixel.
            await phone.touch.swipe([{id: 1, x: box.x + 50, y: box.y + 100}], 30, 0, 120);
            const end = await cursorSettles({x: start.x + 30, y: start.y});
            assert.ok(Math.abs(end.x - start.x - 30) <= 1, `moved ${end.x - start.x}`);
        });

        test('a tap clicks once, where the cursor stands', async () => {
            const box = await padBox();
            const start = await freshStart(333, 222);
            await phone.touch.burst(phone.touch.tapSteps(box.x + 100, box.y + 100));
            await xEvents.waitFor((e) => e.name === 'RawButtonRelease', 3000, 'the click');
            await xEvents.settle();
            assert.deepEqual(xEvents.inputs(), [['RawButtonPress', 1], ['RawButtonRelease', 1]]);
            assert.deepEqual(xEvents.pressPositions(), [{button: 1, ...start}]);
            assert.deepEqual(await cursor(xvfb.display), start);
        });

        test('two quick taps double-click', async () => {
            const box = await padBox();
            await freshStart();
            await phone.touch.burst([
                ...phone.touch.tapSteps(box.x + 100, box.y + 100, 1),
                ...phone.touch.tapSteps(box.x + 102, box.y + 101, 2),
            ]);
            await xEvents.waitFor((e) => e.name === 'RawButtonRelease', 3000, 'the double click');
            await xEvents.settle();
            assert.deepEqual(xEvents.inputs(), [
                ['RawButtonPress', 1],
                ['RawButtonRelease', 1],
                ['RawButtonPress', 1],
                ['RawButtonRelease', 1],
            ]);
        });

        test('tap, then hold and move, drags: button 1 down, the moves, button 1 up', async () => {
            const box = await padBox();
            const start = await freshStart(500, 300);
            const x = box.x + 60;
            const y = box.y + 150;
            await phone.touch.burst(
                [...phone.touch.tapSteps(x, y, 1), ['touchStart', [{id: 2, x, y}]]]);
            await xEvents.waitFor(
                (e) => e.name === 'RawButtonPress', 3000, 'the press of the hold');
            for (let i = 1; i <= 20; i++) {
                await phone.touch.send('touchMove', [{id: 2, x: x + 5 * i, y: y + 2 * i}]);
            }
            await phone.touch.send('touchEnd', []);
            await xEvents.waitFor((e) => e.name === 'RawButtonRelease', 3000, 'the release');
            await xEvents.settle();
            const names = xEvents.pointerSequence();
            const press = names.indexOf('press:1');
            const release = names.indexOf('release:1');
            assert.equal(press, 0, names.join(' '));
            assert.equal(release, names.length - 1, names.join(' '));
            assert.ok(names.slice(press + 1, release).every((name) => name === 'motion'));
            assert.ok(release - press > 1, 'the cursor moved while the button was down');
            assert.deepEqual(await cursor(xvfb.display), {x: start.x + 100, y: start.y + 40});
        });
    });

    describe('two fingers', () => {
        test('a two-finger tap right-clicks where the cursor stands', async () => {
            const box = await padBox();
            const start = await freshStart(700, 500);
            await phone.touch.burst([
                [
                    'touchStart',
                    [
                        {id: 1, x: box.x + 100, y: box.y + 200},
                        {id: 2, x: box.x + 180, y: box.y + 210}
                    ]
                ],
                ['touchEnd', []],
            ]);
            await xEvents.waitFor((e) => e.name === 'RawButtonRelease', 3000, 'the right click');
            await xEvents.settle();
            assert.deepEqual(xEvents.inputs(), [['RawButtonPress', 3], ['RawButtonRelease', 3]]);
            assert.deepEqual(xEvents.pressPositions(), [{button: 3, ...start}]);
        });

        test('a two-finger swipe turns the wheel the way the scrolling setting says', async () => {
            const box = await padBox();
            const cases = [
                // [natural scrolling, fingers' vertical travel, wheel button expected]
                [true, -180, 5],  // fingers up, content follows: toward the user, down the page
                [true, 180, 4], [false, -180, 4],  // fingers up pull the page up like a scroll bar
            ];
            for (const [natural, dy, button] of cases) {
                await phone.page.evaluate(
                    ([key, value]) => localStorage.setItem(key, value),
                    ['velquor.settings', JSON.stringify({...PLAIN, naturalScrolling: natural})]);
                await phone.page.reload();
                await phone.page.waitForFunction(
                    () => document.documentElement.dataset.ready === 'true');
                const start = await freshStart();
                const y0 = dy < 0 ? box.y + box.height - 60 : box.y + 60;
                await phone.touch.swipe(
                    [{id: 1, x: box.x + 100, y: y0}, {id: 2, x: box.x + 200, y: y0}], 0, dy, 20);
                await xEvents.settle();
                const inputs = xEvents.inputs();
                const presses = inputs.filter(([name]) => name === 'RawButtonPress');
                assert.ok(
                    presses.length >= 5, `natural ${natural}, ${dy}: ${JSON.stringify(inputs)}`);
                assert.ok(presses.every(([, detail]) => detail === button), JSON.stringify(inputs));
                assert.deepEqual(
                    await cursor(xvfb.display), start, 'scrolling does not move the pointer');
            }
            await phone.page.evaluate(
                ([key, value]) => localStorage.setItem(key, value),
                ['velquor.settings', JSON.stringify(PLAIN)]);
            await phone.page.reload();
            await phone.page.waitForFunction(
                () => document.documentElement.dataset.ready === 'true');
        });
    });

    describe('buttons', () => {
        test('each button gives its own X event', async () => {
            const cases = [
                [
                    '[data-history="back"]', [['RawKeyPress', 166], ['RawKeyRelease', 166]]
                ],  // XF86Back
                [
                    '[data-history="fw"]', [['RawKeyPress', 167], ['RawKeyRelease', 167]]
                ],  // XF86Forward
                ['[data-button="left"]', [['RawButtonPress', 1], ['RawButtonRelease', 1]]],
                ['[data-button="right"]', [['RawButtonPress', 3], ['RawButtonRelease', 3]]],
            ];
            for (const [selector, expected] of cases) {
                await freshStart();
                await phone.page.locator(selector).tap();
                await xEvents.waitFor(
                    (e) => /Release$/.test(e.name) && e.name.startsWith('Raw'), 3000, selector);
                await xEvents.settle();
                assert.deepEqual(xEvents.inputs(), expected, selector);
            }
        });
    });

    describe('a lost server', () => {
        test('shows the banner and recovers by itself when the program is back', async () => {
            const box = await padBox();
            const {page} = phone;
            await velquor.stop();
            await phone.touch.swipe([{id: 1, x: box.x + 40, y: box.y + 100}], 50, 0, 5);
            await page.locator('#banner').waitFor({state: 'visible', timeout: 5000});
            await velquor.start(velquor.port);
            await page.locator('#banner').waitFor({state: 'hidden', timeout: 5000});
            const start = await freshStart();
            await phone.touch.swipe([{id: 1, x: box.x + 40, y: box.y + 100}], 100, 0, 10);
            const end = await cursorSettles({x: start.x + 100, y: start.y});
            assert.deepEqual(end, {x: start.x + 100, y: start.y});
        });
    });

    describe('settings', () => {
        test('are changed in the sheet and kept across visits', async () => {
            const {page} = phone;
            await page.locator('#open-settings').tap();
            await page.locator('#settings').waitFor({state: 'visible'});
            await page.locator('#acceleration').tap();
            await page.locator('#natural-scrolling').tap();
            await page.locator('#close-settings').tap();
            await page.locator('#settings').waitFor({state: 'hidden'});
            const stored =
                await page.evaluate(() => JSON.parse(localStorage.getItem('velquor.settings')));
            assert.deepEqual(stored, {...PLAIN, acceleration: true, naturalScrolling: false});
            // A fresh page of the same phone (no init script) reads them back.
            const again = await phone.context.newPage();
            await again.goto(`${velquor.origin}/`);
            assert.equal(await again.locator('#acceleration').isChecked(), true);
            assert.equal(await again.locator('#natural-scrolling').isChecked(), false);
            await again.close();
            await page.evaluate(
                ([key, value]) => localStorage.setItem(key, value),
                ['velquor.settings', JSON.stringify(PLAIN)]);
        });
    });

    describe('looks', () => {
        test('light and dark follow the phone, in portrait and landscape', async () => {
            const dir = screenshotDir();
            const backgrounds = {};
            for (const scheme of ['light', 'dark']) {
                for (const [orientation, viewport] of [
                         ['portrait', {width: 390, height: 844}],
                         ['landscape', {width: 844, height: 390}]]) {
                    const shot = await openPhone(
                        browser, velquor.origin, PLAIN, {colorScheme: scheme, viewport});
                    const {page} = shot;
                    backgrounds[scheme] =
                        await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
                    const pad = await page.locator('#pad').boundingBox();
                    const bar = await page.locator('.buttons').boundingBox();
                    assert.ok(
                        pad.height > viewport.height * 0.5,
                        `${orientation}: the pad has most of the room`);
                    assert.ok(
                        bar.y + bar.height <= viewport.height,
                        `${orientation}: the buttons are on screen`);
                    const file = path.join(dir, `velquor-${scheme}-${orientation}.png`);
                    await page.screenshot({path: file});
                    const scroll = await page.evaluate(
                        () => [document.scrollingElement.scrollHeight, innerHeight]);
                    assert.ok(scroll[0] <= scroll[1], 'nothing to scroll');
                    assert.deepEqual(shot.problems, []);
                    await shot.context.close();
                }
            }
            assert.notEqual(backgrounds.light, backgrounds.dark);
        });
    });
});
