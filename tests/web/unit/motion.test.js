import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {ACCEL_MAX_GAIN, accelerationGain, PointerMotion, ScrollCoaster, ScrollMotion, WHEEL_DELTA_PER_NOTCH,} from '../../../web/motion.js';

import {FakeScheduler} from './fakes.js';

// Feeds `count` equal deltas `interval` ms apart and returns the whole pixels sent in total.
function stroke(motion, dx, dy, count, interval = 16) {
    motion.begin(0);
    const total = {x: 0, y: 0};
    for (let i = 1; i <= count; i++) {
        const {x, y} = motion.feed(dx, dy, i * interval);
        assert.ok(Number.isInteger(x) && Number.isInteger(y), `whole pixels, got ${x},${y}`);
        total.x += x;
        total.y += y;
    }
    return total;
}

describe('pointer motion without acceleration', () => {
    test('carries fractions, so slow strokes arrive whole in any direction', () => {
        const cases = [
            // [speed, dx, dy, count, expected x, expected y]
            [1, 0.3, 0, 1000, 300, 0],
            [1, -0.3, 0.7, 1000, -300, 700],
            [1, 0.05, -0.05, 200, 10, -10],
            [2.5, 0.2, 0.1, 100, 50, 25],
            [0.25, 3, -1, 40, 30, -10],
            [1, 7.5, 0, 40, 300, 0],
        ];
        for (const [speed, dx, dy, count, ex, ey] of cases) {
            const total = stroke(new PointerMotion({speed, acceleration: false}), dx, dy, count);
            assert.ok(
                Math.abs(total.x - ex) <= 1 && Math.abs(total.y - ey) <= 1,
                `speed ${speed}, ${count} x (${dx},${dy}): got ${total.x},${total.y}`);
        }
    });

    test('a 300-pixel swipe at speed 1 gives 300 pixels, however it is cut up', () => {
        for (const count of [1, 3, 7, 19, 60, 301]) {
            const total =
                stroke(new PointerMotion({speed: 1, acceleration: false}), 300 / count, 0, count);
            assert.ok(Math.abs(total.x - 300) <= 1, `${count} steps: ${total.x}`);
        }
    });

    test('the remainder of one stroke counts in the next', () => {
        const motion = new PointerMotion({speed: 1, acceleration: false});
        assert.deepEqual(stroke(motion, 0.6, 0, 1), {x: 0, y: 0});
        assert.deepEqual(stroke(motion, 0.6, 0, 1), {x: 1, y: 0});
    });
});

describe('pointer acceleration', () => {
    test('the gain is 1 for slow fingers, never falls as speed rises, and has a ceiling', () => {
        assert.equal(accelerationGain(0), 1);
        assert.equal(accelerationGain(0.05), 1);
        assert.equal(accelerationGain(Number.NaN), 1);
        let previous = 0;
        for (let speed = 0; speed <= 20; speed += 0.01) {
            const gain = accelerationGain(speed);
            assert.ok(gain >= previous && gain <= ACCEL_MAX_GAIN, `speed ${speed}: ${gain}`);
            previous = gain;
        }
        assert.equal(accelerationGain(1000), ACCEL_MAX_GAIN);
    });

    test('a quick stroke goes farther than a slow one of the same length', () => {
        const slow = stroke(new PointerMotion({speed: 1, acceleration: true}), 1, 0, 200, 16);
        const fast = stroke(new PointerMotion({speed: 1, acceleration: true}), 25, 0, 8, 16);
        assert.ok(Math.abs(slow.x - 200) <= 1, `slow: ${slow.x}`);
        assert.ok(fast.x > 400, `fast: ${fast.x}`);
        assert.ok(fast.x <= 200 * ACCEL_MAX_GAIN + 1, `fast: ${fast.x}`);
    });

    test('the speed setting scales the accelerated movement', () => {
        const one = stroke(new PointerMotion({speed: 1, acceleration: true}), 12, 5, 20);
        const two = stroke(new PointerMotion({speed: 2, acceleration: true}), 12, 5, 20);
        assert.ok(
            Math.abs(two.x - 2 * one.x) <= 2 && Math.abs(two.y - 2 * one.y) <= 2,
            `${JSON.stringify(one)} vs ${JSON.stringify(two)}`);
    });

    test('events with one time stamp do not fling the pointer', () => {
        const motion = new PointerMotion({speed: 1, acceleration: true});
        motion.begin(0);
        let x = 0;
        for (let i = 0; i < 10; i++) {
            x += motion.feed(3, 0, 16).x;
        }
        assert.ok(x <= 30 * ACCEL_MAX_GAIN, `moved ${x}`);
    });

    test('a new stroke starts slow even after a fast one', () => {
        const motion = new PointerMotion({speed: 1, acceleration: true});
        stroke(motion, 40, 0, 10);
        motion.begin(1000);
        assert.equal(motion.feed(1, 0, 1016).x, 1);
    });

    test('switching acceleration off takes effect at once', () => {
        const motion = new PointerMotion({speed: 1, acceleration: true});
        motion.configure({acceleration: false});
        assert.deepEqual(stroke(motion, 30, 0, 10), {x: 300, y: 0});
    });
});

describe('scrolling', () => {
    test('sends wheel units in proportion to the travel, the way the setting asks', () => {
        const cases = [
            // [natural, horizontal, speed, travel per event, events, expected units]
            [true, false, 1, 6, 10, 120],  // fingers down: content follows, wheel away
            [true, false, 1, -6, 10, -120],
            [false, false, 1, 6, 10, -120],  // fingers down: page down, wheel toward
            [false, false, 1, -6, 10, 120],
            [true, false, 1, 0.2, 9, 3],  // a fraction per event still adds up
            [true, false, 0.25, 3, 40, 60], [true, false, 4, 1.5, 10, 120],
            [true, true, 1, -6, 10, 120],  // fingers left: content follows, view moves right
            [false, true, 1, -6, 10, -120],
            [true, false, 1, 300, 1, 600],  // a 300 px swipe at 1x is five notches
        ];
        for (const [natural, horizontal, scrollSpeed, delta, count, expected] of cases) {
            const scroll = new ScrollMotion({naturalScrolling: natural, scrollSpeed, horizontal});
            scroll.begin();
            let total = 0;
            for (let i = 0; i < count; i++) {
                const units = scroll.feed(delta);
                assert.ok(Number.isInteger(units), `units ${units}`);
                total += units;
            }
            assert.equal(
                total, expected,
                `natural ${natural}, horizontal ${horizontal}, ${scrollSpeed}x, ${count} x ${
                    delta}`);
        }
    });

    test('a new scroll does not inherit the last one\'s part unit', () => {
        const scroll = new ScrollMotion({naturalScrolling: true});
        scroll.begin();
        assert.equal(scroll.feed(0.4), 0);
        scroll.begin();
        assert.equal(scroll.feed(0.4), 0);
        assert.equal(scroll.feed(0.1), 1);
    });

    test('a 60 px travel is one notch', () => {
        const scroll = new ScrollMotion({});
        assert.equal(scroll.feed(60), WHEEL_DELTA_PER_NOTCH);
    });
});

describe('coasting after a flick', () => {
    // Feeds a two-finger flick of `speed` px/ms for 160 ms, lifts, and lets the clock run.
    function flick(speed, {enabled = true, touchAt = null} = {}) {
        const scheduler = new FakeScheduler();
        const emitted = [];
        const coaster = new ScrollCoaster(
            (delta) => emitted.push([scheduler.now, delta]), {scheduler, enabled});
        coaster.begin();
        for (let t = 16; t <= 160; t += 16) {
            scheduler.advanceTo(t);
            coaster.track(speed * 16, t);
        }
        coaster.release(168);
        if (touchAt !== null) {
            scheduler.advanceTo(touchAt);
            coaster.stop();
        }
        scheduler.advanceTo(5000);
        return {emitted, coaster};
    }

    const cases = [
        // [name, speed px/ms, options, check]
        [
            'a fast flick coasts the same way, slowing down, ending within a second', 2, {},
            (emitted) => {
                assert.ok(emitted.length > 10, `${emitted.length} frames`);
                assert.ok(emitted.every(([, d]) => d > 0));
                for (let i = 1; i < emitted.length; i++) {
                    assert.ok(emitted[i][1] < emitted[i - 1][1], 'slows down');
                }
                assert.ok(emitted.at(-1)[0] - 168 <= 1000 + 16, `last at ${emitted.at(-1)[0]}`);
            }
        ],
        [
            'a flick upward coasts upward', -2, {},
            (emitted) => {
                assert.ok(emitted.length > 0 && emitted.every(([, d]) => d < 0));
            }
        ],
        ['a slow lift does not coast', 0.05, {}, (emitted) => assert.deepEqual(emitted, [])],
        [
            'coasting switched off does not coast', 2, {enabled: false},
            (emitted) => assert.deepEqual(emitted, [])
        ],
        [
            'a touch stops it at once', 2, {touchAt: 250},
            (emitted) => {
                assert.ok(emitted.length > 0);
                assert.ok(emitted.every(([t]) => t <= 250), JSON.stringify(emitted));
            }
        ],
    ];
    for (const [name, speed, options, check] of cases) {
        test(name, () => check(flick(speed, options).emitted));
    }

    test('fingers that stopped before lifting do not coast', () => {
        const scheduler = new FakeScheduler();
        const emitted = [];
        const coaster = new ScrollCoaster((delta) => emitted.push(delta), {scheduler});
        coaster.begin();
        for (let t = 16; t <= 160; t += 16) {
            coaster.track(30, t);
        }
        coaster.release(400);
        scheduler.advanceTo(3000);
        assert.deepEqual(emitted, []);
    });
});
