import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {ACCEL_MAX_GAIN, accelerationGain, PointerMotion, ScrollMotion, WHEEL_DELTA_PER_NOTCH,} from '../../../web/motion.js';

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
    test('sends whole notches with the direction the setting asks for', () => {
        const cases = [
            // [natural, finger travel per event, events, expected total delta]
            [true, 6, 9, 3 * WHEEL_DELTA_PER_NOTCH],  // fingers down: content follows, wheel away
            [true, -6, 9, -3 * WHEEL_DELTA_PER_NOTCH],
            [false, 6, 9, -3 * WHEEL_DELTA_PER_NOTCH],  // fingers down: page down, wheel toward
            [false, -6, 9, 3 * WHEEL_DELTA_PER_NOTCH],
            [true, 1, 17, 0],  // less than one notch: nothing yet
        ];
        for (const [natural, dy, count, expected] of cases) {
            const scroll = new ScrollMotion({naturalScrolling: natural, pixelsPerNotch: 18});
            scroll.begin();
            let total = 0;
            for (let i = 0; i < count; i++) {
                const delta = scroll.feed(dy);
                assert.ok(Number.isInteger(delta / WHEEL_DELTA_PER_NOTCH), `delta ${delta}`);
                total += delta;
            }
            assert.equal(total, expected, `natural ${natural}, ${count} x ${dy}`);
        }
    });

    test('a new scroll does not inherit the last one\'s part notch', () => {
        const scroll = new ScrollMotion({naturalScrolling: true, pixelsPerNotch: 18});
        scroll.begin();
        assert.equal(scroll.feed(17), 0);
        scroll.begin();
        assert.equal(scroll.feed(17), 0);
        assert.equal(scroll.feed(1), WHEEL_DELTA_PER_NOTCH);
    });
});
