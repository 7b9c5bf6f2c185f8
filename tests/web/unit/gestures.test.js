import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {DEFAULT_TIMING, TouchpadGestures} from '../../../web/gestures.js';

import {FakeScheduler, recorder} from './fakes.js';

const finger = (id, x, y) => ({id, x, y});
const {tapMaxDuration, doubleTapWindow, tapMoveThreshold, twoFingerTapMaxDuration} = DEFAULT_TIMING;

// Plays [time, kind, touches] steps; timers fire as time passes, and at the end the clock runs
// on for a second so that any pending click is out.
function play(steps, {settle = 1000} = {}) {
    const scheduler = new FakeScheduler();
    const actions = recorder();
    const gestures = new TouchpadGestures(actions, {scheduler});
    let last = 0;
    for (const [time, kind, touches] of steps) {
        scheduler.advanceTo(time);
        gestures[kind](touches, time);
        last = time;
    }
    scheduler.advanceTo(last + settle);
    return {calls: actions.calls, gestures, scheduler, actions};
}

const names = (calls) => calls.map(([name]) => name).filter((name) => name !== 'strokeBegin');
const sumMoves = (calls) =>
    calls.filter(([name]) => name === 'move')
        .reduce((sum, [, dx, dy]) => ({x: sum.x + dx, y: sum.y + dy}), {x: 0, y: 0});

// One finger swipe from (x0, y0) by (dx, dy) in `steps` events, 16 ms apart, starting at t0.
function swipe(id, x0, y0, dx, dy, t0, steps = 20) {
    const out = [[t0, 'start', [finger(id, x0, y0)]]];
    for (let i = 1; i <= steps; i++) {
        out.push([t0 + 16 * i, 'move', [finger(id, x0 + (dx * i) / steps, y0 + (dy * i) / steps)]]);
    }
    out.push([t0 + 16 * steps + 8, 'end', []]);
    return out;
}

describe('taps, double taps and drags with one finger', () => {
    const cases = [
        {
            name: 'a quick tap clicks once',
            steps: [[0, 'start', [finger(1, 50, 50)]], [90, 'end', []]],
            expected: ['click'],
        },
        {
            name:
                'a tap that wobbles within the threshold still clicks, without moving the pointer',
            steps: [
                [0, 'start', [finger(1, 50, 50)]],
                [30, 'move', [finger(1, 53, 52)]],
                [60, 'move', [finger(1, 55, 54)]],
                [90, 'end', []],
            ],
            expected: ['click'],
        },
        {
            name: 'a touch held too long for a tap does nothing',
            steps: [[0, 'start', [finger(1, 50, 50)]], [tapMaxDuration + 50, 'end', []]],
            expected: [],
        },
        {
            name: 'two taps inside the window are one double click',
            steps: [
                [0, 'start', [finger(1, 50, 50)]],
                [80, 'end', []],
                [80 + doubleTapWindow - 30, 'start', [finger(2, 52, 51)]],
                [80 + doubleTapWindow + 40, 'end', []],
            ],
            expected: ['doubleClick'],
        },
        {
            name: 'two taps farther apart than the window are two clicks',
            steps: [
                [0, 'start', [finger(1, 50, 50)]],
                [80, 'end', []],
                [80 + doubleTapWindow + 20, 'start', [finger(2, 50, 50)]],
                [80 + doubleTapWindow + 90, 'end', []],
            ],
            expected: ['click', 'click'],
        },
        {
            name: 'tap then touch and move drags: down, moves, up',
            steps: [
                [0, 'start', [finger(1, 50, 50)]],
                [70, 'end', []],
                [150, 'start', [finger(2, 50, 50)]],
                [170, 'move', [finger(2, 60, 50)]],
                [190, 'move', [finger(2, 90, 70)]],
                [400, 'end', []],
            ],
            expected: ['down', 'move', 'move', 'up'],
        },
        {
            name: 'tap then touch and hold presses the button while the finger rests',
            steps: [
                [0, 'start', [finger(1, 50, 50)]],
                [70, 'end', []],
                [150, 'start', [finger(2, 50, 50)]],
                [900, 'end', []],
            ],
            expected: ['down', 'up'],
        },
        {
            name: 'a drag whose touch is cancelled releases the button',
            steps: [
                [0, 'start', [finger(1, 50, 50)]],
                [70, 'end', []],
                [150, 'start', [finger(2, 50, 50)]],
                [170, 'move', [finger(2, 80, 50)]],
                [200, 'cancel', []],
            ],
            expected: ['down', 'move', 'up'],
        },
        {
            name: 'a drag goes on while a second finger rests and ends when the dragging one lifts',
            steps: [
                [0, 'start', [finger(1, 50, 50)]],
                [70, 'end', []],
                [150, 'start', [finger(2, 50, 50)]],
                [170, 'move', [finger(2, 80, 50)]],
                [200, 'start', [finger(2, 80, 50), finger(3, 200, 200)]],
                [220, 'move', [finger(2, 100, 50), finger(3, 200, 200)]],
                [260, 'end', [finger(2, 100, 50)]],
                [280, 'move', [finger(2, 110, 50)]],
                [300, 'end', []],
            ],
            expected: ['down', 'move', 'move', 'move', 'up'],
        },
        {
            name: 'a swipe moves and never clicks',
            steps: swipe(1, 10, 10, 200, 0, 0),
            expected: Array(20).fill('move'),
        },
    ];

    for (const {name, steps, expected} of cases) {
        test(name, () => {
            assert.deepEqual(names(play(steps).calls), expected);
        });
    }

    test('the click of a tap waits for the double-tap window to pass', () => {
        const scheduler = new FakeScheduler();
        const actions = recorder();
        const gestures = new TouchpadGestures(actions, {scheduler});
        gestures.start([finger(1, 5, 5)], 0);
        scheduler.advanceTo(60);
        gestures.end([], 60);
        scheduler.advanceTo(60 + doubleTapWindow - 1);
        assert.deepEqual(names(actions.calls), []);
        scheduler.advanceTo(60 + doubleTapWindow);
        assert.deepEqual(names(actions.calls), ['click']);
    });

    test('flush sends a waiting click at once, and only once', () => {
        const scheduler = new FakeScheduler();
        const actions = recorder();
        const gestures = new TouchpadGestures(actions, {scheduler});
        gestures.start([finger(1, 5, 5)], 0);
        gestures.end([], 60);
        gestures.flush();
        assert.deepEqual(names(actions.calls), ['click']);
        scheduler.advanceTo(2000);
        gestures.flush();
        assert.deepEqual(names(actions.calls), ['click']);
    });

    test('a drag carries the whole finger travel, the part below the threshold included', () => {
        const {calls} = play([
            [0, 'start', [finger(1, 50, 50)]],
            [70, 'end', []],
            [150, 'start', [finger(2, 50, 50)]],
            [160, 'move', [finger(2, 53, 49)]],
            [170, 'move', [finger(2, 56, 48)]],
            [180, 'move', [finger(2, 75, 40)]],
            [190, 'move', [finger(2, 120, 30)]],
            [400, 'end', []],
        ]);
        assert.deepEqual(sumMoves(calls), {x: 70, y: -20});
        assert.equal(names(calls)[0], 'down', 'the button goes down before any movement');
    });

    test('a hold that turns into a drag keeps the small movement made before the press', () => {
        const {calls} = play([
            [0, 'start', [finger(1, 50, 50)]],
            [70, 'end', []],
            [150, 'start', [finger(2, 50, 50)]],
            [170, 'move', [finger(2, 53, 52)]],
            [150 + tapMaxDuration + 100, 'move', [finger(2, 90, 52)]],
            [800, 'end', []],
        ]);
        assert.deepEqual(names(calls), ['down', 'move', 'move', 'up']);
        assert.deepEqual(calls.filter(([n]) => n === 'move')[0].slice(1, 3), [3, 2]);
        assert.deepEqual(sumMoves(calls), {x: 40, y: 2});
    });
});

describe('pointer movement with one finger', () => {
    test('the moves add up to the finger travel, whatever the speed', () => {
        for (const [dx, dy, steps] of [
                 [300, 0, 20], [-37, 151, 7], [4, -9, 30], [tapMoveThreshold * 3, 0, 40]]) {
            const {calls} = play(swipe(1, 100, 100, dx, dy, 0, steps));
            const sum = sumMoves(calls);
            assert.ok(
                Math.abs(sum.x - dx) < 1e-9 && Math.abs(sum.y - dy) < 1e-9,
                `swipe ${dx},${dy}: moved ${sum.x},${sum.y}`);
            assert.ok(!names(calls).includes('click'));
        }
    });

    test('a finger resting past the tap time moves the pointer by even a small amount', () => {
        const {calls} = play([
            [0, 'start', [finger(1, 50, 50)]],
            [tapMaxDuration + 100, 'move', [finger(1, 52, 50)]],
            [tapMaxDuration + 200, 'end', []],
        ]);
        assert.deepEqual(names(calls), ['move']);
        assert.deepEqual(sumMoves(calls), {x: 2, y: 0});
    });

    test('each stroke announces its start with its time stamp', () => {
        const {calls} = play(swipe(1, 0, 0, 100, 0, 500));
        assert.deepEqual(calls[0], ['strokeBegin', 500]);
    });
});

describe('two fingers', () => {
    const cases = [
        {
            name: 'landing and lifting together is a right click',
            steps: [
                [0, 'start', [finger(1, 50, 50), finger(2, 90, 50)]],
                [100, 'end', []],
            ],
            expected: ['rightClick'],
        },
        {
            name: 'landing and lifting one after the other is a right click',
            steps: [
                [0, 'start', [finger(1, 50, 50)]],
                [40, 'start', [finger(1, 50, 50), finger(2, 90, 50)]],
                [140, 'end', [finger(2, 90, 50)]],
                [190, 'end', []],
            ],
            expected: ['rightClick'],
        },
        {
            name: 'a two-finger touch that lasts too long is nothing',
            steps: [
                [0, 'start', [finger(1, 50, 50), finger(2, 90, 50)]],
                [twoFingerTapMaxDuration + 50, 'end', []],
            ],
            expected: [],
        },
        {
            name: 'a second finger joining a moving one gives no right click',
            steps: [
                [0, 'start', [finger(1, 50, 50)]],
                [30, 'move', [finger(1, 80, 50)]],
                [60, 'start', [finger(1, 80, 50), finger(2, 120, 50)]],
                [120, 'end', []],
            ],
            expected: ['move'],
        },
        {
            name: 'a tap followed by a two-finger tap is a click then a right click',
            steps: [
                [0, 'start', [finger(1, 50, 50)]],
                [60, 'end', []],
                [120, 'start', [finger(2, 50, 50), finger(3, 90, 50)]],
                [200, 'end', []],
            ],
            expected: ['click', 'rightClick'],
        },
        {
            name: 'three fingers do nothing',
            steps: [
                [0, 'start', [finger(1, 50, 50), finger(2, 90, 50), finger(3, 130, 50)]],
                [40, 'move', [finger(1, 50, 90), finger(2, 90, 90), finger(3, 130, 90)]],
                [100, 'end', []],
            ],
            expected: [],
        },
    ];
    for (const {name, steps, expected} of cases) {
        test(name, () => {
            assert.deepEqual(names(play(steps).calls), expected);
        });
    }

    test('moving together scrolls by the travel of their midpoint and moves no pointer', () => {
        const steps = [[0, 'start', [finger(1, 100, 300), finger(2, 160, 300)]]];
        for (let i = 1; i <= 10; i++) {
            steps.push(
                [16 * i, 'move', [finger(1, 100, 300 - 12 * i), finger(2, 160, 300 - 12 * i + 2)]]);
        }
        steps.push([200, 'end', [finger(2, 160, 182)]]);
        steps.push([210, 'move', [finger(2, 160, 100)]]);
        steps.push([220, 'end', []]);
        const {calls} = play(steps);
        const kinds = names(calls);
        assert.equal(kinds[0], 'scrollBegin');
        assert.equal(kinds.at(-1), 'scrollEnd', 'the lift ends the scroll');
        assert.ok(kinds.slice(1, -1).every((kind) => kind === 'scroll'), kinds.join());
        const travel = calls.filter(([n]) => n === 'scroll').reduce((sum, [, dy]) => sum + dy, 0);
        assert.equal(travel, -119, 'midpoint from y 300 to 181');
    });
});

describe('the browser taking the touches away', () => {
    test('a finished tap still clicks, a touch in progress does nothing', () => {
        const {calls} = play([
            [0, 'start', [finger(1, 50, 50)]],
            [60, 'end', []],
            [100, 'start', [finger(2, 50, 50)]],
            [120, 'cancel', []],
        ]);
        assert.deepEqual(names(calls), ['click']);
    });

    test('after a cancel the next touch starts afresh', () => {
        const {calls} = play([
            [0, 'start', [finger(1, 50, 50), finger(2, 80, 50)]],
            [20, 'cancel', []],
            [50, 'start', [finger(3, 50, 50)]],
            [100, 'end', []],
        ]);
        assert.deepEqual(names(calls), ['click']);
    });
});
