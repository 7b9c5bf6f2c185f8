import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {DEFAULT_TIMING, TouchpadGestures} from '../../../web/gestures.js';

import {FakeScheduler, recorder} from './fakes.js';

const finger = (id, x, y) => ({id, x, y});
const {
    tapMaxDuration,
    doubleTapWindow,
    tapMoveThreshold,
    twoFingerTapMaxDuration,
    threeFingerTapMaxDuration,
    longPressDuration,
} = DEFAULT_TIMING;
const wide = (id, x, y) => ({id, x, y, rx: 22, ry: 18});

// Plays [time, kind, touches] steps; timers fire as time passes, and at the end the clock runs
// on for a second so that any pending click is out.
function play(steps, {settle = 1000, options = {}} = {}) {
    const scheduler = new FakeScheduler();
    const actions = recorder();
    const gestures = new TouchpadGestures(actions, {scheduler, ...options});
    let last = 0;
    for (const [time, kind, touches, changed] of steps) {
        scheduler.advanceTo(time);
        gestures[kind](touches, time, changed);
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

// A gesture's steps from a compact form: each finger's path is [[t, x, y], ...]; fingers land at
// their first point and lift after their last.
function fingers(paths) {
    const events = [];
    for (const [id, path] of Object.entries(paths)) {
        path.forEach(([t, x, y, extra], i) => events.push({
            t,
            id: Number(id),
            x,
            y,
            extra,
            kind: i === 0 ? 'start' : 'move',
            last: i === path.length - 1,
        }));
    }
    const steps = [];
    const down = new Map();
    const times = [...new Set(events.map((e) => e.t))].sort((a, b) => a - b);
    for (const t of times) {
        const now = events.filter((e) => e.t === t);
        const starts = now.filter((e) => e.kind === 'start');
        const moves = now.filter((e) => e.kind === 'move');
        for (const e of now) {
            down.set(e.id, {id: e.id, x: e.x, y: e.y, ...(e.extra ?? {})});
        }
        if (starts.length) {
            steps.push([t, 'start', [...down.values()]]);
        }
        if (moves.length) {
            steps.push([t, 'move', [...down.values()]]);
        }
        const lifting = now.filter((e) => e.last);
        if (lifting.length) {
            for (const e of lifting) {
                down.delete(e.id);
            }
            steps.push([t + 1, 'end', [...down.values()]]);
        }
    }
    return steps;
}

// A straight path from (x0, y0) by (dx, dy), in `n` steps `every` ms apart from t0.
const line = (t0, x0, y0, dx, dy, n = 10, every = 16) =>
    Array.from({length: n + 1}, (_, i) => [t0 + i * every, x0 + (dx * i) / n, y0 + (dy * i) / n]);
const still = (t0, x, y, until, extra) => [[t0, x, y, extra], [until, x, y, extra]];

describe('a thumb is told only by the radius the browser gives', () => {
    const held = (touch) => [[0, 'start', [touch]], [longPressDuration + 100, 'end', []]];
    const beside = (thumb) =>
        fingers({7: still(0, 300, 500, 600, thumb), 1: [[100, 50, 50], [200, 50, 50]]});
    const cases = [
        // [name, steps, expected actions]
        ['a wide contact held alone is a resting thumb', held(wide(7, 300, 500)), []],
        [
            'a contact without any radius held alone long-presses', held(finger(1, 50, 50)),
            ['down', 'up']
        ],
        [
            'a contact whose radii are 0 held alone long-presses',
            held({id: 1, x: 50, y: 50, rx: 0, ry: 0}), ['down', 'up']
        ],
        [
            'a contact without radiusX held alone long-presses, whatever radiusY says',
            held({id: 1, x: 50, y: 50, ry: 22}), ['down', 'up']
        ],
        ['a tap beside a wide contact is a click', beside({rx: 22, ry: 18}), ['click']],
        [
            'a tap beside a contact with only radiusY is a two-finger touch, not a click',
            beside({ry: 22}), []
        ],
        [
            'a tap beside a contact with a radius that is no number is a two-finger touch',
            beside({rx: NaN, ry: NaN}), []
        ],
    ];
    for (const [name, steps, expected] of cases) {
        test(name, () => {
            assert.deepEqual(names(play(steps).calls), expected);
        });
    }
});

describe('gestures as people make them', () => {
    const cases = [
        // [name, steps, expected actions, options]
        [
            'a tap held 230 ms clicks', [[0, 'start', [finger(1, 50, 50)]], [230, 'end', []]],
            ['click']
        ],
        [
            'a touch held longer than a tap does not click',
            [[0, 'start', [finger(1, 50, 50)]], [tapMaxDuration + 30, 'end', []]], []
        ],
        [
            'a double tap whose second touch lasts 220 ms double-clicks',
            [
                [0, 'start', [finger(1, 50, 50)]],
                [120, 'end', []],
                [240, 'start', [finger(2, 51, 50)]],
                [460, 'end', []],
            ],
            ['doubleClick']
        ],
        [
            'touch and hold presses the button; moving drags; lifting releases',
            [
                [0, 'start', [finger(1, 50, 50)]],
                [longPressDuration + 20, 'move', [finger(1, 80, 60)]],
                [longPressDuration + 40, 'move', [finger(1, 120, 70)]],
                [longPressDuration + 60, 'end', []],
            ],
            ['down', 'move', 'move', 'up']
        ],
        [
            'touch and hold does nothing with the option off',
            [[0, 'start', [finger(1, 50, 50)]], [longPressDuration + 300, 'end', []]], [],
            {longPressDrag: false}
        ],
        [
            'a thumb laid flat alone is no long press',
            [[0, 'start', [wide(7, 300, 500)]], [longPressDuration + 300, 'end', []]],
            [],
        ],
        [
            'a finger that moved before the hold time points instead of dragging',
            [
                [0, 'start', [finger(1, 50, 50)]],
                [100, 'move', [finger(1, 70, 50)]],
                [longPressDuration + 200, 'move', [finger(1, 90, 50)]],
                [longPressDuration + 300, 'end', []],
            ],
            ['move', 'move']
        ],
        [
            'a thumb resting still while another finger points: motion only',
            fingers({7: still(0, 300, 500, 400), 1: line(40, 50, 50, 100, 0)}),
            (kinds) => kinds.length > 5 && kinds.every((kind) => kind === 'move')
        ],
        [
            'a thumb landing while a finger points does not interrupt it',
            fingers({1: line(0, 50, 50, 150, 0, 15), 7: still(80, 300, 500, 200)}),
            (kinds) => kinds.length > 5 && kinds.every((kind) => kind === 'move')
        ],
        [
            'a wide contact is a thumb at once: a tap beside it is a click, not a right click',
            fingers(
                {7: still(0, 300, 500, 600, {rx: 22, ry: 18}), 1: [[100, 50, 50], [200, 50, 50]]}),
            ['click']
        ],
        [
            'a pinch sends nothing',
            fingers({1: line(0, 100, 100, -40, -20), 2: line(0, 160, 100, 40, 20)}), []
        ],
        [
            'fingers turning around each other send nothing',
            fingers({1: line(0, 100, 100, 0, 40), 2: line(0, 160, 100, 0, -40)}), []
        ],
        [
            'a three-finger tap is a middle click', fingers({
                1: [[0, 50, 50], [90, 50, 50]],
                2: [[0, 90, 50], [90, 90, 50]],
                3: [[0, 130, 50], [90, 130, 50]],
            }),
            ['middleClick']
        ],
        [
            'three fingers landing one by one still tap', fingers({
                1: [[0, 50, 50], [150, 50, 50]],
                2: [[30, 90, 50], [150, 90, 50]],
                3: [[60, 130, 50], [160, 130, 50]],
            }),
            ['middleClick']
        ],
        [
            'three fingers held too long do nothing', fingers({
                1: [[0, 50, 50], [threeFingerTapMaxDuration + 50, 50, 50]],
                2: [[0, 90, 50], [threeFingerTapMaxDuration + 50, 90, 50]],
                3: [[0, 130, 50], [threeFingerTapMaxDuration + 50, 130, 50]],
            }),
            []
        ],
        [
            'three fingers swiping right go back in history, once', fingers({
                1: line(0, 50, 100, 150, 5),
                2: line(0, 90, 100, 150, 5),
                3: line(0, 130, 100, 150, 5),
            }),
            ['history']
        ],
        [
            'four fingers do nothing', fingers({
                1: [[0, 50, 50], [90, 50, 50]],
                2: [[0, 90, 50], [90, 90, 50]],
                3: [[0, 130, 50], [90, 130, 50]],
                4: [[0, 170, 50], [90, 170, 50]],
            }),
            []
        ],
    ];
    for (const [name, steps, expected, options = {}] of cases) {
        test(name, () => {
            const kinds = names(play(steps, {options}).calls);
            if (typeof expected === 'function') {
                assert.ok(expected(kinds), kinds.join());
            } else {
                assert.deepEqual(kinds, expected);
            }
        });
    }

    test('a thumb landing mid-stroke takes nothing from the travel either', () => {
        const {calls} =
            play(fingers({1: line(0, 50, 50, 150, 0, 15), 7: still(80, 300, 500, 200)}));
        assert.deepEqual(sumMoves(calls), {x: 150, y: 0});
    });

    test('a resting thumb takes nothing from the pointing finger\'s travel', () => {
        const {calls} = play(fingers({7: still(0, 300, 500, 400), 1: line(40, 50, 50, 100, -30)}));
        assert.deepEqual(sumMoves(calls), {x: 100, y: -30});
    });

    test('three-finger swipes name their direction', () => {
        for (const [dx, direction] of [[150, 'back'], [-150, 'fw']]) {
            const {calls} = play(fingers({
                1: line(0, 200, 100, dx, 0),
                2: line(0, 240, 100, dx, 0),
                3: line(0, 280, 100, dx, 0),
            }));
            assert.deepEqual(calls.filter(([n]) => n === 'history'), [['history', direction]]);
        }
    });

    test('each scroll keeps to the axis it started on and says when it ends', () => {
        const cases = [
            // [fingers' travel dx, dy, axis, vertical total, horizontal total]
            [0, -120, 'y', -120, 0],
            [-120, 0, 'x', 0, -120],
            [30, -120, 'y', -120, 0],  // a little drift sideways is dropped
            [-120, 25, 'x', 0, -120],
        ];
        for (const [dx, dy, axis, vertical, horizontal] of cases) {
            const {calls} = play(fingers({
                1: line(0, 100, 300, dx, dy),
                2: line(0, 160, 300, dx, dy),
            }));
            const label = `${dx},${dy}`;
            assert.deepEqual(
                calls.find(([n]) => n === 'scrollBegin'), ['scrollBegin', axis], label);
            const sum = (name) =>
                calls.filter(([n]) => n === name).reduce((total, [, d]) => total + d, 0);
            assert.equal(sum('scroll'), vertical, label);
            assert.equal(sum('hscroll'), horizontal, label);
            assert.equal(names(calls).at(-1), 'scrollEnd', label);
        }
    });

    test('the long press goes down once, and a cancel releases it', () => {
        const {calls} = play([
            [0, 'start', [finger(1, 50, 50)]],
            [longPressDuration + 100, 'cancel', []],
        ]);
        assert.deepEqual(names(calls), ['down', 'up']);
    });
});

// How each engine reports the same fingers. Paths are as for fingers(): [[t, x, y], ...] per
// finger, landing at the first point and lifting just after the last; fingers sharing a time
// land or lift in the same instant. Steps carry the touches on the pad after the event and the
// event's changedTouches.
const ENGINES = {
    // One event per finger, each listing the fingers down so far.
    chromium: {
        starts: (before, landing) =>
            landing.map((touch, i) => ['start', [...before, ...landing.slice(0, i + 1)], [touch]]),
        ends: (after, lifting) =>
            lifting.map((touch, i) => ['end', [...after, ...lifting.slice(i + 1)], [touch]]),
    },
    // One event per finger too, but each already lists every finger of the instant: the lifts
    // list none left.
    firefox: {
        starts: (before, landing) =>
            landing.map((touch) => ['start', [...before, ...landing], [touch]]),
        ends: (after, lifting) => lifting.map((touch) => ['end', after, [touch]]),
    },
    // One event for all fingers of the instant, and contacts without a radius.
    webkit: {
        starts: (before, landing) => [['start', [...before, ...landing], landing]],
        ends: (after, lifting) => [['end', after, lifting]],
        strip: ({id, x, y}) => ({id, x, y}),
    },
};

function asEngine(engine, paths) {
    const {starts, ends, strip = (touch) => touch} = ENGINES[engine];
    const byTime = new Map();
    const at = (t) => byTime.get(t) ?? byTime.set(t, {land: [], move: [], lift: []}).get(t);
    for (const [id, path] of Object.entries(paths)) {
        path.forEach(([t, x, y, extra], i) => {
            const touch = strip({id: Number(id), x, y, ...(extra ?? {})});
            at(t)[i === 0 ? 'land' : 'move'].push(touch);
            if (i === path.length - 1) {
                at(t + 1).lift.push(touch);
            }
        });
    }
    const steps = [];
    const down = new Map();
    for (const t of [...byTime.keys()].sort((a, b) => a - b)) {
        const {land, move, lift} = byTime.get(t);
        for (const touch of move) {
            down.set(touch.id, touch);
        }
        if (land.length) {
            const before = [...down.values()];
            land.forEach((touch) => down.set(touch.id, touch));
            steps.push(...starts(before, land).map((step) => [t, ...step]));
        }
        if (move.length) {
            steps.push([t, 'move', [...down.values()], move]);
        }
        if (lift.length) {
            lift.forEach((touch) => down.delete(touch.id));
            steps.push(...ends([...down.values()], lift).map((step) => [t, ...step]));
        }
    }
    return steps;
}

describe('the same gestures from every engine\'s touch events', () => {
    const together = (t0, t1, ...xs) =>
        Object.fromEntries(xs.map((x, i) => [i + 1, [[t0, x, 50], [t1, x, 50]]]));
    const gestures = [
        // [name, paths, expected actions]
        ['one-finger tap', {1: [[0, 50, 50], [90, 50, 50]]}, ['click']],
        [
            'one-finger double tap',
            {1: [[0, 50, 50], [80, 50, 50]], 2: [[200, 51, 50], [280, 51, 50]]}, ['doubleClick']
        ],
        [
            'long-press drag',
            {1: [[0, 50, 50], ...line(longPressDuration + 20, 50, 50, 60, 0, 3)]},
            ['down', 'move', 'move', 'move', 'up']
        ],
        ['two-finger tap, together', together(0, 100, 50, 90), ['rightClick']],
        [
            'two-finger tap, staggered',
            {1: [[0, 50, 50], [140, 50, 50]], 2: [[30, 90, 50], [170, 90, 50]]}, ['rightClick']
        ],
        [
            'two-finger scroll, together',
            {1: line(0, 100, 300, 0, -120), 2: line(0, 160, 300, 0, -120)},
            (kinds) => kinds[0] === 'scrollBegin' && kinds.at(-1) === 'scrollEnd' &&
                kinds.slice(1, -1).every((kind) => kind === 'scroll')
        ],
        ['three-finger tap, together', together(0, 90, 50, 90, 130), ['middleClick']],
        [
            'three-finger tap, staggered', {
                1: [[0, 50, 50], [150, 50, 50]],
                2: [[20, 90, 50], [150, 90, 50]],
                3: [[40, 130, 50], [160, 130, 50]],
            },
            ['middleClick']
        ],
        [
            'three-finger swipe, together', {
                1: line(0, 50, 100, 150, 5),
                2: line(0, 90, 100, 150, 5),
                3: line(0, 130, 100, 150, 5),
            },
            ['history']
        ],
    ];
    for (const engine of Object.keys(ENGINES)) {
        for (const [name, paths, expected] of gestures) {
            test(`${engine}: ${name}`, () => {
                const kinds = names(play(asEngine(engine, paths)).calls);
                if (typeof expected === 'function') {
                    assert.ok(expected(kinds), kinds.join());
                } else {
                    assert.deepEqual(kinds, expected);
                }
            });
        }
    }

    const oddities = [
        // [name, steps ([t, kind, touches, changedTouches]), expected actions]
        [
            'a touchstart repeated with the same finger leaves a tap a tap',
            [
                [0, 'start', [finger(1, 50, 50)], [finger(1, 50, 50)]],
                [0, 'start', [finger(1, 50, 50)], [finger(1, 50, 50)]],
                [90, 'end', [], [finger(1, 50, 50)]],
            ],
            ['click']
        ],
        [
            'touchends that list no finger while one stays end the scroll, and the one left sends nothing',
            [
                [0, 'start', [finger(1, 100, 300), finger(2, 160, 300)], [finger(1, 100, 300)]],
                [16, 'move', [finger(1, 100, 280), finger(2, 160, 280)]],
                [32, 'move', [finger(1, 100, 260), finger(2, 160, 260)]],
                [48, 'end', [], [finger(1, 100, 260)]],
                [64, 'move', [finger(2, 160, 200)]],
                [80, 'end', [], [finger(2, 160, 200)]],
            ],
            ['scrollBegin', 'scroll', 'scroll', 'scrollEnd']
        ],
        [
            'a touchend whose list still names the lifted finger lifts it',
            [
                [0, 'start', [finger(1, 50, 50)]],
                [90, 'end', [finger(1, 50, 50)], [finger(1, 50, 50)]]
            ],
            ['click']
        ],
        [
            'a finger gone without its touchend counts as lifted when the next one lands',
            [
                [0, 'start', [finger(1, 50, 50)]],
                [60, 'start', [finger(2, 52, 50)]],
                [120, 'end', []],
            ],
            ['doubleClick']
        ],
        [
            'a finger never seen landing moves nothing',
            [
                [0, 'move', [finger(4, 50, 50)]],
                [16, 'move', [finger(4, 90, 50)]],
                [32, 'end', []],
            ],
            []
        ],
    ];
    for (const [name, steps, expected] of oddities) {
        test(name, () => {
            assert.deepEqual(names(play(steps).calls), expected);
        });
    }

    test('a scroll from fingers landing in one instant travels as far in every engine', () => {
        for (const engine of Object.keys(ENGINES)) {
            const {calls} = play(
                asEngine(engine, {1: line(0, 100, 300, 0, -120), 2: line(0, 160, 300, 0, -120)}));
            const travel =
                calls.filter(([n]) => n === 'scroll').reduce((sum, [, dy]) => sum + dy, 0);
            assert.equal(travel, -120, engine);
        }
    });
});
