// The web client in headless Chromium, emulating a phone, against the real program on an Xvfb
// display of its own: touches on the page must become pointer, button, wheel and key events
// in the X server.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {FAILURES_BEFORE_FALLBACK} from '../../../web/stream.js';

import {cursor, everyOperationSent, openPhone, PHONE, placeCursor, PLAIN_SETTINGS, screenshotDir, startDelayProxy, startDesktop, streamOpens, waitFor} from '../support/harness.js';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const PLAIN = {
    ...PLAIN_SETTINGS,
    haptics: true
};

describe('the touchpad page against velquor on Xvfb', () => {
    let xvfb;
    let velquor;
    let xEvents;
    let browser;
    let phone;

    let desktop;

    before(async () => {
        desktop = await startDesktop();
        ({xvfb, velquor, xEvents, browser} = desktop);
        phone = await openPhone(browser, velquor.origin, PLAIN);
        await streamOpens(phone);
    });

    after(async () => {
        await desktop?.stop();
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

    // What the page sent so far: a test that looks at what goes out starts with nothing.
    function forgetSent() {
        phone.requests.length = 0;
        phone.frames.length = 0;
    }

    // The page loaded again with what is stored, once its stream is open again: until then its
    // actions wait, and a test that waits for the X server to fall quiet would stop too early.
    async function reload() {
        await phone.page.reload();
        await phone.page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
        await streamOpens(phone);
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
                         of ['/', '/app.js', '/dialog.js', '/gestures.js', '/keyboard.js',
                             '/motion.js', '/pairing.js', '/sender.js', '/settings.js',
                             '/stream.js', '/transport.js', '/style.css', '/favicon.ico']) {
                    const answer = await page.request.get(`${velquor.origin}${file}`);
                    assert.equal(answer.status(), 200, file);
                }
                assert.deepEqual(problems, []);
                assert.equal(await page.locator('#banner').isHidden(), true);
                // The input stream goes to the page's own host too, and nothing anywhere else.
                const urls = [...phone.requests, ...phone.streams].map(({url}) => new URL(url));
                const origins = new Set(urls.map(({protocol, host}) => `${protocol}//${host}`));
                const host = new URL(velquor.origin).host;
                assert.deepEqual(
                    [...origins].sort(), [velquor.origin, `ws://${host}`], 'no request elsewhere');
                const paths = new Set(phone.streams.map(({url}) => new URL(url).pathname));
                assert.deepEqual([...paths], ['/stream.api']);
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
                // [natural scrolling, fingers' vertical travel, wheel button expected]. At 2 wheel
                // units per CSS pixel, 180 px are exactly 3 notches.
                [true, -180, 5],  // fingers up, content follows: toward the user, down the page
                [true, 180, 4], [false, -180, 4],  // fingers up pull the page up like a scroll bar
            ];
            for (const [natural, dy, button] of cases) {
                await phone.page.evaluate(
                    ([key, value]) => localStorage.setItem(key, value),
                    ['velquor.settings', JSON.stringify({...PLAIN, naturalScrolling: natural})]);
                await reload();
                const start = await freshStart();
                const y0 = dy < 0 ? box.y + box.height - 60 : box.y + 60;
                await phone.touch.swipe(
                    [{id: 1, x: box.x + 100, y: y0}, {id: 2, x: box.x + 200, y: y0}], 0, dy, 20);
                await xEvents.settle();
                const inputs = xEvents.inputs();
                const presses = inputs.filter(([name]) => name === 'RawButtonPress');
                assert.equal(
                    presses.length, 3, `natural ${natural}, ${dy}: ${JSON.stringify(inputs)}`);
                assert.ok(presses.every(([, detail]) => detail === button), JSON.stringify(inputs));
                assert.deepEqual(
                    await cursor(xvfb.display), start, 'scrolling does not move the pointer');
            }
            await phone.page.evaluate(
                ([key, value]) => localStorage.setItem(key, value),
                ['velquor.settings', JSON.stringify(PLAIN)]);
            await reload();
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

        test('a second finger lifted from a held button leaves it held', async () => {
            for (const [selector, button] of [
                     ['[data-button="left"]', 1],
                     ['[data-button="right"]', 3],
            ]) {
                await freshStart();
                const element = phone.page.locator(selector);
                const b = await element.boundingBox();
                await phone.touch.send(
                    'touchStart', [{id: 3, x: b.x + b.width / 2, y: b.y + b.height / 2}]);
                await xEvents.waitFor((e) => e.name === 'RawButtonPress', 3000, selector);
                // The protocol lifts only all fingers at once: the second finger comes and goes
                // in the page, as the browser would report it.
                const held = await element.evaluate((e) => {
                    const second = {pointerId: 9999, pointerType: 'touch', bubbles: true};
                    e.dispatchEvent(new PointerEvent('pointerdown', second));
                    e.dispatchEvent(new PointerEvent('pointerup', second));
                    return e.classList.contains('pressed');
                });
                assert.ok(held, `${selector}: still held after the second finger lifted`);
                await phone.touch.send('touchEnd', []);
                await xEvents.waitFor((e) => e.name === 'RawButtonRelease', 3000, selector);
                await xEvents.settle();
                assert.deepEqual(
                    xEvents.inputs(), [['RawButtonPress', button], ['RawButtonRelease', button]],
                    selector);
            }
        });
    });

    describe('a lost server', () => {
        test('shows the banner and recovers by itself when the program is back', async () => {
            const box = await padBox();
            const {page} = phone;
            await streamOpens(phone);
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
            // The live page keeps what the sheet set until it reads the stored settings again:
            // later tests must not point with acceleration on.
            await page.evaluate(
                ([key, value]) => localStorage.setItem(key, value),
                ['velquor.settings', JSON.stringify(PLAIN)]);
            await reload();
        });
    });

    describe('forgiving gestures', () => {
        // Button presses and releases at the X server, waiting until nothing more comes.
        async function inputsAfter(steps) {
            await phone.touch.timed(steps);
            await xEvents.settle(500);
            return xEvents.inputs();
        }

        test('taps as long as people make them click, and double-click', async () => {
            const box = await padBox();
            const x = box.x + 120;
            const y = box.y + 160;
            const f = (id, dx = 0) => [{id, x: x + dx, y}];
            const click = [['RawButtonPress', 1], ['RawButtonRelease', 1]];
            const cases = [
                // [name, [ms, type, fingers] steps, expected X button events]
                ['a 230 ms tap clicks', [[0, 'touchStart', f(1)], [230, 'touchEnd', []]], click],
                [
                    'a double tap whose second touch lasts 220 ms double-clicks',
                    [
                        [0, 'touchStart', f(1)], [120, 'touchEnd', []],
                        [240, 'touchStart', f(2, 2)], [460, 'touchEnd', []]
                    ],
                    [...click, ...click]
                ],
            ];
            for (const [name, steps, expected] of cases) {
                const start = await freshStart(420, 380);
                assert.deepEqual(await inputsAfter(steps), expected, name);
                assert.deepEqual(await cursor(xvfb.display), start, `${name}: no motion`);
            }
        });

        test('a thumb resting on the pad does not turn pointing into scrolling', async () => {
            const box = await padBox();
            const cases = [
                // [name, thumb's contact radius]: a fingertip-sized contact is known by its
                // stillness, a wide one by its size at once.
                ['still thumb', 4],
                ['wide thumb', 22],
            ];
            for (const [name, r] of cases) {
                const start = await freshStart();
                const thumb = {id: 7, x: box.x + box.width - 60, y: box.y + box.height - 60, r};
                const finger = {id: 1, x: box.x + 60, y: box.y + 100};
                await phone.touch.send('touchStart', [thumb]);
                await phone.touch.send('touchStart', [thumb, finger]);
                for (let i = 1; i <= 20; i++) {
                    await phone.touch.send('touchMove', [thumb, {...finger, x: finger.x + 5 * i}]);
                }
                await phone.touch.send('touchEnd', [thumb]);
                await phone.touch.send('touchEnd', []);
                const end = await cursorSettles({x: start.x + 100, y: start.y});
                assert.ok(
                    Math.abs(end.x - start.x - 100) <= 1 && end.y === start.y,
                    `${name}: moved ${end.x - start.x},${end.y - start.y}`);
                await xEvents.settle();
                assert.deepEqual(xEvents.inputs(), [], `${name}: no wheel, no click`);
            }
        });

        test('a pinch sends nothing', async () => {
            const box = await padBox();
            const start = await freshStart();
            forgetSent();
            const cx = box.x + box.width / 2;
            const cy = box.y + box.height / 2;
            await phone.touch.send(
                'touchStart', [{id: 1, x: cx - 30, y: cy}, {id: 2, x: cx + 30, y: cy}]);
            for (let i = 1; i <= 20; i++) {
                await phone.touch.send('touchMove', [
                    // Fingers spread unevenly, as a hand does: their midpoint drifts too.
                    {id: 1, x: cx - 30 - 2 * i, y: cy - 3 * i},
                    {id: 2, x: cx + 30 + 4 * i, y: cy + 7 * i},
                ]);
            }
            await phone.touch.send('touchEnd', []);
            await xEvents.settle(500);
            assert.deepEqual(xEvents.inputs(), []);
            assert.deepEqual(await cursor(xvfb.display), start);
            assert.deepEqual(everyOperationSent(phone), [], 'not even a request or a frame');
        });

        test('touch and hold drags: button 1 down, the moves, button 1 up', async () => {
            const box = await padBox();
            const start = await freshStart(500, 300);
            const x = box.x + 60;
            const y = box.y + 150;
            await phone.touch.send('touchStart', [{id: 1, x, y}]);
            await xEvents.waitFor((e) => e.name === 'RawButtonPress', 3000, 'the long press');
            for (let i = 1; i <= 20; i++) {
                await phone.touch.send('touchMove', [{id: 1, x: x + 4 * i, y: y + 3 * i}]);
            }
            await phone.touch.send('touchEnd', []);
            await xEvents.waitFor((e) => e.name === 'RawButtonRelease', 3000, 'the release');
            await xEvents.settle();
            const names = xEvents.pointerSequence();
            assert.equal(names[0], 'press:1', names.join(' '));
            assert.equal(names.at(-1), 'release:1', names.join(' '));
            assert.ok(names.slice(1, -1).every((name) => name === 'motion'), names.join(' '));
            const end = await cursor(xvfb.display);
            assert.ok(
                Math.abs(end.x - start.x - 80) <= 1 && Math.abs(end.y - start.y - 60) <= 1,
                `dragged ${end.x - start.x},${end.y - start.y}`);
        });
    });

    describe('nothing stays pressed', () => {
        test('leaving the page while something is held releases it on the PC', async () => {
            const cases = [
                // [what is held, how to hold it, button]
                [
                    'Left',
                    async () => {
                        const b = await phone.page.locator('[data-button="left"]').boundingBox();
                        await phone.touch.send(
                            'touchStart', [{id: 3, x: b.x + b.width / 2, y: b.y + b.height / 2}]);
                    },
                    1
                ],
                [
                    'Right',
                    async () => {
                        const b = await phone.page.locator('[data-button="right"]').boundingBox();
                        await phone.touch.send(
                            'touchStart', [{id: 3, x: b.x + b.width / 2, y: b.y + b.height / 2}]);
                    },
                    3
                ],
                [
                    'a drag on the pad',
                    async () => {
                        const box = await padBox();
                        await phone.touch.send(
                            'touchStart', [{id: 4, x: box.x + 80, y: box.y + 80}]);
                    },
                    1
                ],
            ];
            for (const [name, hold, button] of cases) {
                await freshStart();
                await hold();
                await xEvents.waitFor(
                    (e) => e.name === 'RawButtonPress', 3000, `${name}: the press`);
                // A real departure: the page is hidden and unloaded with the finger still down.
                await phone.page.goto('about:blank');
                await xEvents.waitFor(
                    (e) => e.name === 'RawButtonRelease', 3000, `${name}: the release`);
                await xEvents.settle();
                assert.deepEqual(
                    xEvents.inputs(), [['RawButtonPress', button], ['RawButtonRelease', button]],
                    name);
                await phone.page.goto(`${velquor.origin}/`);
                await phone.page.waitForFunction(
                    () => document.documentElement.dataset.ready === 'true');
                // The finger of the departed page is lifted where nothing listens for it.
                await phone.touch.send('touchEnd', []);
            }
        });
    });

    describe('every control works without a pointer', () => {
        test('Left and Right click by keyboard and by click()', async () => {
            const cases = [
                // [name, how, button]
                ['Enter on Left', (page) => page.locator('[data-button="left"]').press('Enter'), 1],
                ['Space on Left', (page) => page.locator('[data-button="left"]').press(' '), 1],
                [
                    'Enter on Right',
                    (page) => page.locator('[data-button="right"]').press('Enter'), 3
                ],
                [
                    'click() on Left',
                    (page) => page.locator('[data-button="left"]').evaluate((b) => b.click()), 1
                ],
                [
                    'click() on Right',
                    (page) => page.locator('[data-button="right"]').evaluate((b) => b.click()), 3
                ],
            ];
            for (const [name, how, button] of cases) {
                await freshStart();
                await how(phone.page);
                await xEvents.waitFor((e) => e.name === 'RawButtonRelease', 3000, name);
                await xEvents.settle();
                assert.deepEqual(
                    xEvents.inputs(), [['RawButtonPress', button], ['RawButtonRelease', button]],
                    name);
            }
        });

        test(
            'the settings are a modal, with showModal and without: focus moves in, stays in, ' +
                'Escape, Done or the backdrop close, focus returns',
            async () => {
                // Safari before 15.4 has no modal <dialog>, nor `inert` before 15.5.
                const oldSafari = await browser.newContext({...PHONE});
                await oldSafari.addInitScript(() => {
                    delete HTMLDialogElement.prototype.showModal;
                    delete HTMLDialogElement.prototype.close;
                    delete HTMLElement.prototype.inert;
                });
                const errors = [];
                const withoutModal = await oldSafari.newPage();
                withoutModal.on('pageerror', (error) => errors.push(error.message));
                await withoutModal.goto(`${velquor.origin}/`);
                await withoutModal.waitForFunction(
                    () => document.documentElement.dataset.ready === 'true');
                assert.equal(
                    await withoutModal.evaluate(
                        () => typeof HTMLDialogElement.prototype.showModal +
                            ('inert' in document.body)),
                    'undefinedfalse', 'the page cannot use showModal nor inert');
                const variants = [
                    // [name, page, whether the page shows the sheet itself]
                    ['showModal', phone.page, false],
                    ['without showModal', withoutModal, true],
                ];
                try {
                    for (const [name, page, fallback] of variants) {
                        await checkModal(name, page, fallback);
                    }
                } finally {
                    await oldSafari.close();
                }
                assert.deepEqual(errors, []);
            });

        async function checkModal(name, page, fallback) {
            const focused = () => page.evaluate(() => {
                const active = document.activeElement;
                return {
                    id: active?.id ?? '',
                    inDialog: Boolean(active?.closest('#settings')),
                };
            });
            // What of the page behind the sheet can be reached.
            const background = () => page.evaluate(() => {
                const app = document.querySelector('.app');
                const pad = document.getElementById('pad').getBoundingClientRect();
                const hit = document.elementFromPoint(pad.x + pad.width / 2, pad.y + 20);
                document.getElementById('open-settings').focus();
                return {
                    ariaHidden: app.getAttribute('aria-hidden'),
                    padTouchable: Boolean(hit?.closest('.app')),
                    focusLeft: !document.activeElement?.closest('#settings'),
                    fallback:
                        document.getElementById('settings').classList.contains('modal-fallback'),
                };
            });
            const opened = async (how) => {
                await how();
                await page.locator('#settings').waitFor({state: 'visible'});
            };
            const closed = async (how, what) => {
                await how();
                await page.locator('#settings').waitFor({state: 'hidden'});
                assert.equal((await focused()).id, 'open-settings', `${name}, ${what}: focus back`);
                const hidden = await page.evaluate(
                    () => document.querySelector('.app').getAttribute('aria-hidden'));
                assert.equal(hidden, null, `${name}, ${what}: the page is back for screen readers`);
            };

            await page.locator('#open-settings').focus();
            await opened(() => page.keyboard.press('Enter'));
            assert.equal((await focused()).inDialog, true, `${name}: focus moved into the dialog`);
            assert.deepEqual(
                await background(), {
                    ariaHidden: fallback ? 'true' : null,
                    padTouchable: false,
                    focusLeft: false,
                    fallback,
                },
                name);
            const seen = new Set();
            for (const key of [...Array(12).fill('Tab'), ...Array(12).fill('Shift+Tab')]) {
                await page.keyboard.press(key);
                const now = await focused();
                seen.add(now.id);
                assert.equal(now.inDialog, true, `${name}: ${key} left the dialog for ${now.id}`);
            }
            assert.ok(seen.has('close-settings') && seen.has('speed'), [...seen].join());
            await closed(() => page.keyboard.press('Escape'), 'Escape');

            await opened(() => page.locator('#open-settings').click());
            await closed(() => page.locator('#close-settings').click(), 'Done');

            await opened(() => page.locator('#open-settings').click());
            const sheet = await page.locator('#settings').boundingBox();
            assert.ok(sheet.y > 10, `${name}: there is backdrop above the sheet`);
            await closed(() => page.mouse.click(sheet.x + 5, 5), 'the backdrop');
        }

        test('targets are at least 44 by 44 CSS pixels', async () => {
            const {page} = phone;
            await page.locator('#open-keyboard').click();
            await page.locator('#keyboard').waitFor({state: 'visible'});
            const small = await page.evaluate(
                () => [...document.querySelectorAll('button, input')]
                          .filter((element) => element.offsetParent !== null)
                          .map((element) => {
                              const box = element.getBoundingClientRect();
                              return {
                                  name: element.id || element.textContent.trim() ||
                                      element.getAttribute('aria-label'),
                                  w: box.width,
                                  h: box.height
                              };
                          })
                          .filter(({w, h}) => w < 44 || h < 44));
            await page.locator('#open-keyboard').click();
            assert.deepEqual(
                small.filter(({name}) => name !== 'speed' && name !== 'scroll-speed'), []);
        });
    });

    describe('the connection', () => {
        const state = (page = phone.page) => page.locator('#banner').getAttribute('data-state');
        const waitState = (expected, page = phone.page) => waitFor(
            async () => (await state(page)) === expected,
            {timeoutMs: 8000, what: `state ${expected}`});

        test('offline: the buttons look disabled and say so, and nothing is sent', async () => {
            const {page, context} = phone;
            // The browser's offline mode leaves an open stream open: the page itself must hold
            // the press back.
            await streamOpens(phone);
            await context.setOffline(true);
            await waitState('no-network');
            assert.match(await page.locator('#banner').textContent(), /offline/i);
            assert.equal(
                await page.locator('[data-button="left"]').getAttribute('aria-disabled'), 'true');
            await freshStart();
            forgetSent();
            await page.locator('[data-button="left"]').evaluate((b) => b.click());
            await context.setOffline(false);
            await waitState('pc-answers');
            await xEvents.settle(500);
            assert.deepEqual(xEvents.inputs(), [], 'a press made offline is not sent later');
            // Back online the page asks whether the PC is still there, and sends nothing else.
            assert.deepEqual(
                everyOperationSent(phone).filter((operation) => !operation.startsWith('pos.api')),
                []);
            assert.equal(
                await page.locator('[data-button="left"]').getAttribute('aria-disabled'), null);
        });

        test('a slow PC and a PC that refuses input are shown as such, and clear', async () => {
            // What becomes of each click the page sends: its answer comes back as the PC gives
            // it ('pass'), only once the test has seen the page call the PC slow ('slow'), or is
            // a 503 from the test in its place ('refused').
            const clicks = {
                mode: 'pass',
                seen: 0,
                held: [],
                // Settles when the answer of a click taken now may go back to the page.
                due() {
                    return this.mode === 'slow' ?
                        new Promise((resolve) => this.held.push(resolve)) :
                        null;
                },
                release() {
                    this.mode = 'pass';
                    for (const resolve of this.held.splice(0)) {
                        resolve();
                    }
                },
            };
            const cleanups = [];
            const paths = [
                [
                    'the stream',
                    async () => {
                        const own = await openPhone(browser, velquor.origin, PLAIN);
                        cleanups.push(() => own.context.close());
                        // Routes only the streams opened after it: the page opens its own again.
                        await own.page.routeWebSocket(/\/stream\.api$/, (ws) => {
                            const server = ws.connectToServer();
                            const held = new Map();  // seq -> when its answer may go back
                            ws.onMessage((frame) => {
                                const seq = /^(\d+) click\.api/.exec(frame)?.[1];
                                if (seq !== undefined) {
                                    clicks.seen += 1;
                                    if (clicks.mode === 'refused') {
                                        ws.send(`${seq} 503`);
                                        return;
                                    }
                                    held.set(seq, clicks.due());
                                }
                                server.send(frame);
                            });
                            server.onMessage((frame) => {
                                const seq = /^(\d+) /.exec(frame)?.[1];
                                const due = held.get(seq);
                                held.delete(seq);
                                if (due) {
                                    due.then(() => ws.send(frame));
                                } else {
                                    ws.send(frame);
                                }
                            });
                        });
                        await own.page.reload();
                        await streamOpens(own);
                        return own;
                    },
                ],
                [
                    'HTTP requests',
                    async () => {
                        // A network that lets no WebSocket through: the page falls back to one
                        // request per action, as it must.
                        const proxy = await startDelayProxy(velquor.port, 0, {refuseStreams: true});
                        cleanups.push(() => proxy.stop());
                        const own = await openPhone(browser, proxy.origin, PLAIN);
                        cleanups.push(() => own.context.close());
                        await own.page.route('**/click.api*', async (route) => {
                            clicks.seen += 1;
                            if (clicks.mode === 'refused') {
                                return route.fulfill({status: 503, body: 'busy'});
                            }
                            await clicks.due();
                            return route.continue();
                        });
                        await waitFor(() => proxy.stats.refused >= FAILURES_BEFORE_FALLBACK, {
                            timeoutMs: 8000,
                            what: 'the page to give up its stream',
                        });
                        return own;
                    },
                ],
            ];
            try {
                for (const [path, open] of paths) {
                    const own = await open();
                    const box = await own.page.locator('#pad').boundingBox();
                    const tap = () => own.touch.timed([
                        [0, 'touchStart', [{id: 1, x: box.x + 50, y: box.y + 50}]],
                        [60, 'touchEnd', []],
                    ]);
                    for (const expected of ['slow', 'refused']) {
                        const what = `${path}, ${expected}`;
                        clicks.seen = 0;
                        clicks.mode = expected;
                        await tap();
                        await waitState(expected, own.page);
                        assert.ok(clicks.seen > 0, `${what}: the click went by ${path}`);
                        assert.ok(await own.page.locator('#banner').isVisible(), what);
                        clicks.release();
                        await waitFor(async () => {
                            if ((await state(own.page)) === 'pc-answers') {
                                return true;
                            }
                            await tap();
                            return false;
                        }, {timeoutMs: 8000, what: `${what} to clear`, intervalMs: 600});
                        assert.equal(await own.page.locator('#banner').isHidden(), true, what);
                    }
                }
            } finally {
                clicks.release();
                for (const cleanup of cleanups.reverse()) {
                    await cleanup();
                }
            }
        });

        test('lost, then back: the first answer restores everything', async () => {
            const {page} = phone;
            const box = await padBox();
            await streamOpens(phone);
            await velquor.stop();
            await phone.touch.swipe([{id: 1, x: box.x + 40, y: box.y + 100}], 50, 0, 5);
            await waitState('lost');
            assert.equal(
                await page.locator('[data-button="left"]').getAttribute('aria-disabled'), 'true');
            await velquor.start(velquor.port);
            await waitState('pc-answers');
            // The stream too.
            await streamOpens(phone);
            const start = await freshStart();
            forgetSent();
            await phone.touch.swipe([{id: 1, x: box.x + 40, y: box.y + 100}], 60, 0, 6);
            assert.deepEqual(
                await cursorSettles({x: start.x + 60, y: start.y}), {x: start.x + 60, y: start.y});
            assert.ok(
                phone.frames.some(({text}) => / move\.api\?/.test(text)), 'moves on the stream');
            assert.deepEqual(
                phone.requests.filter(({url}) => new URL(url).pathname === '/move.api'), [],
                'no move by request');
        });
    });

    describe('accessibility', () => {
        test('axe finds nothing serious in light and dark, with the sheets open', async () => {
            const source = fs.readFileSync(axePath, 'utf8');
            const found = [];
            for (const scheme of ['light', 'dark']) {
                const shot = await openPhone(browser, velquor.origin, PLAIN, {colorScheme: scheme});
                const {page} = shot;
                await page.addScriptTag({content: source});
                const views = [
                    ['page', async () => {}],
                    [
                        'keyboard',
                        async () => {
                            await page.locator('#open-keyboard').click();
                            await page.locator('#keyboard').waitFor({state: 'visible'});
                        }
                    ],
                    [
                        'settings',
                        async () => {
                            await page.locator('#open-settings').click();
                            await page.locator('#settings').waitFor({state: 'visible'});
                        }
                    ],
                ];
                for (const [view, open] of views) {
                    await open();
                    const result = await page.evaluate(() => globalThis.axe.run(document));
                    assert.ok(result.passes.length > 10, `${scheme} ${view}: axe ran its rules`);
                    for (const violation of result.violations) {
                        if (violation.impact === 'serious' || violation.impact === 'critical') {
                            found.push(`${scheme} ${view}: ${violation.id} (${
                                violation.impact}) at ${
                                violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
                        }
                    }
                }
                assert.deepEqual(shot.problems, []);
                await shot.context.close();
            }
            assert.deepEqual(found, []);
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
                    // The keyboard and the settings open: on screen, nothing cut off.
                    await page.locator('#open-keyboard').click();
                    await page.locator('#keyboard').waitFor({state: 'visible'});
                    const keys = await page.locator('#keyboard').boundingBox();
                    const padWithKeys = await page.locator('#pad').boundingBox();
                    assert.ok(
                        keys.y + keys.height <= viewport.height && padWithKeys.height >= 80,
                        `${orientation}: the keyboard fits and leaves a pad`);
                    await page.screenshot(
                        {path: path.join(dir, `velquor-${scheme}-${orientation}-keyboard.png`)});
                    await page.locator('#open-keyboard').click();
                    await page.locator('#open-settings').click();
                    await page.locator('#settings').waitFor({state: 'visible'});
                    const done = await page.locator('#close-settings').boundingBox();
                    assert.ok(done.height >= 44, `${orientation}: Done is a full-size target`);
                    await page.screenshot(
                        {path: path.join(dir, `velquor-${scheme}-${orientation}-settings.png`)});
                    await page.keyboard.press('Escape');
                    await page.locator('#settings').waitFor({state: 'hidden'});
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
