import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {MAX_STREAM_IN_FLIGHT, PROBE_INTERVAL_MS, PROBE_PATH, RequestSender} from '../../../web/sender.js';

import {deferred, FakeScheduler, flushPromises} from './fakes.js';

// A server whose answers the test gives, one request at a time, in any order.
class FakeServer {
    constructor() {
        this.inFlight = [];
        this.log = [];  // ['send' | 'answer' | 'fail', path]
        this.transport = (path) => {
            const request = {path, ...deferred()};
            this.inFlight.push(request);
            this.log.push(['send', path]);
            return request.promise;
        };
    }

    get paths() { return this.inFlight.map((request) => request.path); }

    sent() { return this.log.filter(([kind]) => kind === 'send').map(([, path]) => path); }

    async answer(index = 0) {
        const [request] = this.inFlight.splice(index, 1);
        this.log.push(['answer', request.path]);
        request.resolve({status: 200, reason: null});
        await flushPromises();
        return request.path;
    }

    async fail(index = 0) {
        const [request] = this.inFlight.splice(index, 1);
        this.log.push(['fail', request.path]);
        request.reject(new TypeError('Failed to fetch'));
        await flushPromises();
    }

    async answerAll() {
        while (this.inFlight.length > 0) {
            await this.answer();
        }
    }
}

function parseMove(path) {
    const match = /^\/move\.api\?x=(-?\d+)&y=(-?\d+)$/.exec(path);
    return match ? {x: Number(match[1]), y: Number(match[2])} : null;
}

function setUp() {
    const server = new FakeServer();
    const scheduler = new FakeScheduler();
    const statuses = [];
    const sender = new RequestSender(server.transport, {
        scheduler,
        onStatus: (online) => statuses.push(online),
    });
    return {server, scheduler, statuses, sender};
}

describe('paths of the requests', () => {
    test('each action names its operation and parameters', async () => {
        const cases = [
            [(s) => s.move(12, -4), '/move.api?x=12&y=-4'],
            [(s) => s.wheel(-240), '/wheel.api?delta=-240'],
            [(s) => s.click('left'), '/click.api'],
            [(s) => s.click('right'), '/click.api?btn=right'],
            [(s) => s.doubleClick(), '/doubleclick.api'],
            [(s) => s.down('left'), '/down.api'],
            [(s) => s.up('left'), '/up.api'],
            [(s) => s.down('right'), '/down.api?btn=right'],
            [(s) => s.up('right'), '/up.api?btn=right'],
            [(s) => s.backForward('back'), '/backfw.api?dir=back'],
            [(s) => s.backForward('fw'), '/backfw.api?dir=fw'],
        ];
        for (const [act, path] of cases) {
            const {server, sender} = setUp();
            act(sender);
            assert.deepEqual(server.sent(), [path]);
        }
    });

    test('nothing is sent for no movement', () => {
        const {server, sender} = setUp();
        sender.move(0, 0);
        sender.wheel(0);
        assert.deepEqual(server.sent(), []);
    });
});

describe('merging moves', () => {
    test('two moves travel at once; later movement waits in one merged move', async () => {
        const {server, sender} = setUp();
        sender.move(1, 1);
        sender.move(2, 0);
        sender.move(3, -1);
        sender.move(4, -2);
        sender.move(5, 0);
        assert.deepEqual(server.paths, ['/move.api?x=1&y=1', '/move.api?x=2&y=0']);
        await server.answer(1);
        assert.deepEqual(server.paths, ['/move.api?x=1&y=1', '/move.api?x=12&y=-3']);
        sender.move(1, 1);
        await server.answer(0);
        assert.deepEqual(server.paths, ['/move.api?x=12&y=-3', '/move.api?x=1&y=1']);
        assert.equal(sender.outstanding, 2);
        await server.answerAll();
        assert.equal(sender.outstanding, 0);
    });

    test('movement that cancels out while waiting is not sent', async () => {
        const {server, sender} = setUp();
        sender.move(5, 5);
        sender.move(5, 5);
        sender.move(3, -2);
        sender.move(-3, 2);
        await server.answerAll();
        assert.deepEqual(server.sent(), ['/move.api?x=5&y=5', '/move.api?x=5&y=5']);
    });
});

describe('order of presses, releases and clicks', () => {
    test(
        'a click waits for the moves before it, and the moves after it wait for the click',
        async () => {
            const {server, sender} = setUp();
            sender.move(10, 0);
            sender.move(20, 0);
            sender.click('left');
            sender.move(1, 0);
            sender.move(2, 0);
            assert.deepEqual(server.paths, ['/move.api?x=10&y=0', '/move.api?x=20&y=0']);
            await server.answer(0);
            assert.deepEqual(server.paths, ['/move.api?x=20&y=0'], 'the click still waits');
            await server.answer(0);
            assert.deepEqual(server.paths, ['/click.api']);
            sender.move(4, 0);
            await server.answer(0);
            assert.deepEqual(
                server.paths, ['/move.api?x=7&y=0'],
                'moves after the click merged, not with those before');
        });

    test('a press and its release keep their order with nothing overtaking', async () => {
        const {server, sender} = setUp();
        sender.down('left');
        sender.move(3, 0);
        sender.up('left');
        sender.backForward('back');
        const order = [];
        while (server.inFlight.length > 0) {
            assert.equal(server.inFlight.length, 1);
            order.push(await server.answer());
        }
        assert.deepEqual(
            order, ['/down.api', '/move.api?x=3&y=0', '/up.api', '/backfw.api?dir=back']);
    });

    // A long random session with answers coming back in any order: the stream never has more
    // than two requests out, an ordered request never overlaps another, every movement
    // arrives, and none crosses a click, press or release.
    test('random sessions keep every rule', async () => {
        let seed = 12345;
        const random = () => {
            seed = (seed * 1103515245 + 12345) % 2147483648;
            return seed / 2147483648;
        };
        for (let session = 0; session < 30; session++) {
            const {server, sender} = setUp();
            const actions = [];
            for (let step = 0; step < 300; step++) {
                const r = random();
                if (r < 0.45) {
                    const dx = Math.floor(random() * 21) - 10;
                    const dy = Math.floor(random() * 21) - 10;
                    actions.push(['move', dx, dy]);
                    sender.move(dx, dy);
                } else if (r < 0.5) {
                    const delta = (Math.floor(random() * 5) - 2) * 120;
                    actions.push(['wheel', delta]);
                    sender.wheel(delta);
                } else if (r < 0.56) {
                    const act = ['click', 'down', 'up', 'doubleClick'][Math.floor(random() * 4)];
                    actions.push(['ordered', act]);
                    sender[act]('left');
                } else if (server.inFlight.length > 0) {
                    await server.answer(Math.floor(random() * server.inFlight.length));
                }
                const stream = server.paths.filter((p) => /^\/(move|wheel)\.api/.test(p)).length;
                const ordered = server.inFlight.length - stream;
                assert.ok(stream <= MAX_STREAM_IN_FLIGHT, `${stream} stream requests out`);
                assert.ok(ordered === 0 || server.inFlight.length === 1, server.paths.join(' '));
            }
            await server.answerAll();

            // Split both the actions and the sent requests at each ordered request: the
            // movement in each piece must add up to the same.
            const pieces = (items, isOrdered, measure) => {
                const out = [{x: 0, y: 0, w: 0}];
                for (const item of items) {
                    if (isOrdered(item)) {
                        out.push({x: 0, y: 0, w: 0});
                    } else {
                        const m = measure(item);
                        const last = out[out.length - 1];
                        last.x += m.x;
                        last.y += m.y;
                        last.w += m.w;
                    }
                }
                return out;
            };
            const expected = pieces(
                actions, ([kind]) => kind === 'ordered',
                ([kind, a, b]) => kind === 'move' ? {x: a, y: b, w: 0} : {x: 0, y: 0, w: a});
            const got = pieces(server.sent(), (p) => !/^\/(move|wheel)\.api/.test(p), (p) => {
                const move = parseMove(p);
                return move ? {...move, w: 0} : {x: 0, y: 0, w: Number(p.split('=')[1])};
            });
            assert.deepEqual(got, expected, `session ${session}`);
            const orderedSent = server.sent().filter((p) => !/^\/(move|wheel)\.api/.test(p));
            const orderedAsked =
                actions.filter(([kind]) => kind === 'ordered').map(([, act]) => ({
                                                                       click: '/click.api',
                                                                       down: '/down.api',
                                                                       up: '/up.api',
                                                                       doubleClick:
                                                                           '/doubleclick.api',
                                                                   })[act]);
            assert.deepEqual(orderedSent, orderedAsked);
        }
    });
});

describe('a lost server', () => {
    test('is reported, asked again until it answers, and then used as before', async () => {
        const {server, scheduler, statuses, sender} = setUp();
        sender.move(1, 0);
        sender.move(2, 0);
        sender.move(3, 0);
        sender.click('left');
        await server.fail(0);
        assert.deepEqual(statuses, [false]);
        assert.deepEqual(
            server.paths, ['/move.api?x=2&y=0', PROBE_PATH], 'waiting requests dropped');
        await server.fail(0);
        sender.move(50, 50);
        sender.click('left');
        await server.fail(0);  // the probe
        assert.deepEqual(server.paths, [], 'nothing sent while the server is away');
        scheduler.advanceTo(PROBE_INTERVAL_MS - 1);
        assert.deepEqual(server.paths, []);
        scheduler.advanceTo(PROBE_INTERVAL_MS);
        assert.deepEqual(server.paths, [PROBE_PATH]);
        await server.answer(0);
        assert.deepEqual(statuses, [false, true]);
        sender.move(4, 4);
        assert.deepEqual(server.paths, ['/move.api?x=4&y=4']);
        scheduler.advanceTo(10 * PROBE_INTERVAL_MS);
        assert.deepEqual(server.paths, ['/move.api?x=4&y=4'], 'no more probes once back');
    });

    test('is found out by a check, before any input is wasted on it', async () => {
        const {server, statuses, sender} = setUp();
        sender.check();
        assert.deepEqual(server.paths, [PROBE_PATH]);
        await server.answer();
        assert.deepEqual(statuses, [], 'a server that answers changes nothing');
        sender.check();
        await server.fail();
        assert.deepEqual(statuses, [false]);
        assert.deepEqual(server.paths, [PROBE_PATH], 'and is then asked until it is back');
    });

    test('gets the release of a button it had pressed when it comes back', async () => {
        const {server, sender} = setUp();
        sender.down('left');
        await server.answer();
        sender.move(5, 0);
        await server.fail();
        sender.up('left');  // lifted while the server is away: cannot be sent now
        assert.deepEqual(server.paths, [PROBE_PATH]);
        await server.answer();
        assert.deepEqual(server.paths, ['/up.api']);
        await server.answer();
        sender.move(1, 0);
        await server.fail();
        await server.answer();
        assert.deepEqual(server.paths, [], 'a released button is not released again');
    });
});
