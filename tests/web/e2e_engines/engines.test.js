// The web client in another browser engine (VELQUOR_ENGINE: firefox or webkit) against the real
// program on an Xvfb display of its own, started with pairing on: the page is paired once with
// the key the program prints, and every scenario starts from that same page, never reloaded but
// by the settings scenario, which puts the plain settings back. Touches
// must become pointer, button, wheel and key events in the X server, whether an engine lands
// several fingers in one event, in one event each, or one after the other.

import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {launchEngine} from '../support/engines.js';
import {cursor, KeyWindow, placeCursor, PLAIN_SETTINGS, REMOTE_KEYS, SETTINGS_KEY, startXvfb, Velquor, velquorExecutable, waitFor, XEvents} from '../support/harness.js';

const ENGINE = process.env.VELQUOR_ENGINE;

// How long the X server may take to show what a gesture did.
const SEEN_MS = 4000;

// Gestures of several fingers, each way the fingers can land: all in one instant, or one after
// another a few milliseconds apart.
const LANDINGS = [
    ['together', 0],
    ['staggered', 15],
];

// Fingers laid side by side from (x, y), `gap` px apart.
const hand = (count, x, y, gap = 70) =>
    Array.from({length: count}, (_, i) => ({id: i + 1, x: x + gap * i, y}));

// A timeline where `fingers` land (`stagger` ms apart), move by (dx, dy) in `moves` steps `every`
// ms apart, then lift after `hold` ms, in the order they landed.
function gesture(fingers, {stagger = 0, dx = 0, dy = 0, moves = 0, every = 16, hold = 40}) {
    const steps = [];
    let ms = 0;
    for (let i = 1; i <= fingers.length; i++) {
        steps.push([ms, fingers.slice(0, i)]);
        if (i < fingers.length && stagger > 0) {
            ms += stagger;
        }
    }
    if (stagger === 0) {
        steps.splice(0, steps.length - 1);
    }
    let at = fingers;
    for (let i = 1; i <= moves; i++) {
        ms += every;
        at = fingers.map((f) => ({
                             ...f,
                             x: f.x + Math.round((dx * i) / moves),
                             y: f.y + Math.round((dy * i) / moves)
                         }));
        steps.push([ms, at]);
    }
    ms += hold;
    if (stagger === 0) {
        steps.push([ms, []]);
    } else {
        for (let i = 1; i <= at.length; i++) {
            steps.push([ms, at.slice(i)]);
            ms += stagger;
        }
    }
    return steps;
}

const click = (button) => [['RawButtonPress', button], ['RawButtonRelease', button]];

describe(`the touchpad page in ${ENGINE ?? '(no engine given)'} against velquor on Xvfb`, () => {
    let xvfb;
    let velquor;
    let xEvents;
    let phone;
    let keys;

    before(async () => {
        // The engine is chosen by the test's registration; a run without one checks nothing.
        assert.ok(ENGINE, 'VELQUOR_ENGINE names the engine to test');
        xvfb = await startXvfb();
        velquor = new Velquor(velquorExecutable(), xvfb.display, {args: ['/pair']});
        await velquor.start();
        xEvents = new XEvents(xvfb.display);
        await xEvents.start();
        const started = Date.now();
        phone = await launchEngine(ENGINE);
        console.log(`${ENGINE} ${phone.version} started in ${Date.now() - started} ms`);
        // The address with the key, as from the QR code; then plain settings, which a fresh load
        // reads back with the key.
        const key = /#k=([A-Za-z0-9_-]+)/.exec(velquor.output)?.[1];
        assert.ok(key, `the program prints its address with the key: ${velquor.output}`);
        await phone.open(`${velquor.origin}/#k=${key}`);
        await waitFor(
            () => phone.evaluate(() => location.hash === ''),
            {timeoutMs: 5000, what: 'the page to take the key'});
        await phone.evaluate(
            (name, value) => localStorage.setItem(name, value), SETTINGS_KEY,
            JSON.stringify(PLAIN_SETTINGS));
        await phone.reload();
        keys = await new KeyWindow(xvfb.display).start();
    });

    after(async () => {
        keys?.stop();
        await phone?.close();
        await xEvents?.stop();
        await velquor?.stop();
        await xvfb?.stop();
    });

    // The pad, in CSS pixels of the viewport.
    const padBox = () => phone.evaluate(() => {
        const {x, y, width, height} = document.getElementById('pad').getBoundingClientRect();
        return {x, y, width, height};
    });

    async function freshStart(x = 640, y = 400) {
        // Fingers a failed scenario left down are lifted first.
        await phone.touch([[0, []]]);
        await placeCursor(xvfb.display, x, y);
        await xEvents.settle(300);
        xEvents.clear();
        keys.keysyms.length = 0;
        return {x, y};
    }

    // Waits until the X server has shown `expected` button and key events, then until nothing
    // more comes, and gives all it saw.
    async function inputsAfter(expected, what) {
        await waitFor(() => xEvents.inputs().length >= expected.length, {
            timeoutMs: SEEN_MS,
            what: `${what}: ${JSON.stringify(expected)}`
        }).catch(() => {});
        await xEvents.settle();
        return xEvents.inputs();
    }

    test('the page loads paired, with no errors', async () => {
        assert.deepEqual(await phone.problems(), []);
        const state = await phone.evaluate(
            () => ({
                banner: document.getElementById('banner').hidden ||
                    getComputedStyle(document.getElementById('banner')).display === 'none',
                radius: getComputedStyle(document.getElementById('pad')).borderTopLeftRadius,
            }));
        assert.deepEqual(state, {banner: true, radius: '18px'});
    });

    describe('one finger', () => {
        test('a swipe moves the X cursor by the swipe, to the pixel', async () => {
            const box = await padBox();
            const cases = [
                // [dx, dy, steps]
                [200, 60, 20],
                [-90, -150, 12],
            ];
            for (const [dx, dy, moves] of cases) {
                const start = await freshStart();
                const x = dx > 0 ? box.x + 30 : box.x + box.width - 30;
                const y = dy > 0 ? box.y + 40 : box.y + box.height - 40;
                await phone.touch(gesture([{id: 1, x, y}], {dx, dy, moves}));
                let end;
                await waitFor(async () => {
                    end = await cursor(xvfb.display);
                    return end.x === start.x + dx && end.y === start.y + dy;
                }, {timeoutMs: SEEN_MS, what: `the cursor moved by ${dx},${dy}`}).catch(() => {});
                assert.deepEqual({dx: end.x - start.x, dy: end.y - start.y}, {dx, dy});
                await xEvents.settle();
                assert.deepEqual(xEvents.inputs(), [], 'a swipe presses nothing');
            }
        });

        test('taps click where the cursor stands: one tap once, two quick taps twice', async () => {
            const box = await padBox();
            const x = box.x + 100;
            const y = box.y + 100;
            const cases = [
                // [name, timeline, expected]
                ['a tap', [[0, [{id: 1, x, y}]], [40, []]], click(1)],
                [
                    'a double tap',
                    [
                        [0, [{id: 1, x, y}]], [40, []], [100, [{id: 2, x: x + 2, y: y + 1}]],
                        [140, []]
                    ],
                    [...click(1), ...click(1)]
                ],
            ];
            for (const [name, steps, expected] of cases) {
                const start = await freshStart(333, 222);
                await phone.touch(steps);
                assert.deepEqual(await inputsAfter(expected, name), expected, name);
                assert.ok(
                    xEvents.pressPositions().every((p) => p.x === start.x && p.y === start.y),
                    `${name}: ${JSON.stringify(xEvents.pressPositions())}`);
            }
        });

        test('touch and hold drags: button 1 down, the moves, button 1 up', async () => {
            const box = await padBox();
            const start = await freshStart(500, 300);
            const finger = {id: 1, x: box.x + 60, y: box.y + 150};
            await phone.touch([[0, [finger]]]);
            await xEvents.waitFor((e) => e.name === 'RawButtonPress', SEEN_MS, 'the long press');
            const moves = Array.from(
                {length: 20}, (_, i) => [16 * (i + 1), [
                                  {...finger, x: finger.x + 4 * (i + 1), y: finger.y + 3 * (i + 1)}
                              ]]);
            await phone.touch([...moves, [16 * 21, []]]);
            await xEvents.waitFor((e) => e.name === 'RawButtonRelease', SEEN_MS, 'the release');
            await xEvents.settle();
            const names = xEvents.pointerSequence();
            assert.equal(names[0], 'press:1', names.join(' '));
            assert.equal(names.at(-1), 'release:1', names.join(' '));
            assert.ok(names.slice(1, -1).every((name) => name === 'motion'), names.join(' '));
            assert.deepEqual(await cursor(xvfb.display), {x: start.x + 80, y: start.y + 60});
        });
    });

    describe('several fingers, landing together and one after another', () => {
        const cases = [
            // [name, fingers, how they move, expected X events]. At 2 wheel units per CSS pixel,
            // 180 px are exactly 3 notches; fingers up with natural scrolling scroll down.
            ['a two-finger tap right-clicks', 2, {}, click(3)],
            [
                'a two-finger swipe up turns the wheel down', 2, {dy: -180, moves: 18},
                [...click(5), ...click(5), ...click(5)]
            ],
            ['a three-finger tap middle-clicks', 3, {}, click(2)],
            [
                'a three-finger swipe right goes back', 3, {dx: 120, moves: 12},
                [['RawKeyPress', 166], ['RawKeyRelease', 166]]
            ],
        ];
        for (const [landing, stagger] of LANDINGS) {
            test(`fingers landing ${landing}`, async () => {
                const box = await padBox();
                for (const [name, count, move, expected] of cases) {
                    const start = await freshStart(700, 500);
                    const y = move.dy < 0 ? box.y + box.height - 60 : box.y + 120;
                    const fingers = hand(count, box.x + 40, y);
                    await phone.touch(gesture(fingers, {stagger, ...move}));
                    assert.deepEqual(
                        await inputsAfter(expected, name), expected, `${name} (${landing})`);
                    assert.deepEqual(
                        await cursor(xvfb.display), start, `${name} (${landing}): no motion`);
                }
            });
        }
    });

    describe('keys', () => {
        test('typing in the keyboard panel types on the PC, with the key', async () => {
            await freshStart();
            await phone.click('#open-keyboard');
            await phone.type('#type-field', 'hello\n');
            const expected = ['h', 'e', 'l', 'l', 'o', 'Return'];
            await waitFor(() => keys.keysyms.length >= expected.length, {
                timeoutMs: SEEN_MS,
                what: `keys at the window: ${keys.keysyms.join(' ')}`
            }).catch(() => {});
            await xEvents.settle();
            assert.deepEqual(keys.keysyms, expected);
            assert.equal(
                await phone.evaluate(() => document.getElementById('type-field').value), '',
                'Enter empties the field');
            await phone.click('#open-keyboard');
        });

        test('the remote view\'s buttons send their keys', async () => {
            const cases = REMOTE_KEYS;
            await phone.click('#open-remote');
            await waitFor(
                () => phone.evaluate(() => {
                    const remote = document.getElementById('remote');
                    return Boolean(remote) && remote.getClientRects().length > 0;
                }),
                {timeoutMs: SEEN_MS, what: 'the remote view to show'});
            // One button after another: the page sends keys in the order they were pressed, so
            // the keys at the PC pair up with the buttons.
            await freshStart();
            for (const [selector] of cases) {
                await phone.click(`#remote ${selector}`);
            }
            await waitFor(() => keys.keysyms.length >= cases.length, {
                timeoutMs: SEEN_MS,
                what: `the buttons' keys: ${keys.keysyms.join(' ')}`
            }).catch(() => {});
            await xEvents.settle();
            assert.deepEqual(
                cases.map(([selector], i) => [selector, keys.keysyms[i]]), cases,
                `keys at the PC: ${keys.keysyms.join(' ')}`);
            assert.equal(keys.keysyms.length, cases.length, keys.keysyms.join(' '));
            await phone.click('#open-remote');
        });
    });

    test('settings: opened, one changed, closed, and stored', async () => {
        await phone.click('#open-settings');
        await waitFor(
            () => phone.evaluate(() => document.getElementById('settings').open),
            {timeoutMs: SEEN_MS, what: 'the settings to open'});
        await phone.click('#acceleration');
        await phone.click('#close-settings');
        await waitFor(
            () => phone.evaluate(() => !document.getElementById('settings').open),
            {timeoutMs: SEEN_MS, what: 'the settings to close'});
        const stored =
            await phone.evaluate((key) => JSON.parse(localStorage.getItem(key)), SETTINGS_KEY);
        assert.deepEqual(stored, {...PLAIN_SETTINGS, acceleration: true});
        await phone.evaluate(
            (key, value) => localStorage.setItem(key, value), SETTINGS_KEY,
            JSON.stringify(PLAIN_SETTINGS));
        await phone.reload();
        assert.deepEqual(await phone.problems(), []);
    });
});
