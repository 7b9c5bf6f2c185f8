import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {chunkText, Connection, MAX_STREAM_IN_FLIGHT, PROBE_INTERVAL_MS, PROBE_PATH, PROBE_TIMEOUT_MS, RequestSender, SLOW_MS, TEXT_CHUNK,} from '../../../web/sender.js';
import {FAILURES_BEFORE_FALLBACK, InputStream, StreamState} from '../../../web/stream.js';

import {FakeScheduler, FakeServer, fakeWebSockets} from './fakes.js';

function parseMove(path) {
    const match = /^\/move\.api\?x=(-?\d+)&y=(-?\d+)$/.exec(path);
    return match ? {x: Number(match[1]), y: Number(match[2])} : null;
}

// The sender as the page makes it, on a PC whose input stream cannot be opened: every action
// then goes as one HTTP request, as it did before there was a stream.
function setUp() {
    const server = new FakeServer();
    const scheduler = new FakeScheduler();
    const webSockets = fakeWebSockets();
    const stream =
        new InputStream(webSockets.FakeWebSocket, 'ws://pc:8080/stream.api', {scheduler});
    const statuses = [];
    const states = [];
    const refusals = [];
    const sender = new RequestSender(server.transport, {
        stream,
        scheduler,
        onPcAnswers: (answers) => statuses.push(answers),
        onConnection: (state) => states.push(state),
        onRefused: (reason) => refusals.push(reason),
    });
    for (let i = 0; i < FAILURES_BEFORE_FALLBACK; i++) {
        webSockets.last.drop();
    }
    assert.equal(stream.state, StreamState.FALLBACK);
    return {server, scheduler, statuses, states, refusals, sender};
}

// The same sender with its stream open.
function setUpOnStream() {
    const scheduler = new FakeScheduler();
    const webSockets = fakeWebSockets();
    const stream =
        new InputStream(webSockets.FakeWebSocket, 'ws://pc:8080/stream.api', {scheduler});
    const sender = new RequestSender(new FakeServer().transport, {stream, scheduler});
    webSockets.last.open();
    return {server: webSockets.last, sender};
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
            [(s) => s.hwheel(90), '/hwheel.api?delta=90'],
            [(s) => s.click('middle'), '/middle.api?do=click'],
            [(s) => s.down('middle'), '/middle.api?do=down'],
            [(s) => s.key('Enter'), '/key.api?k=Enter'],
            [(s) => s.key('Home', ['ctrl', 'shift']), '/key.api?k=Home&mods=ctrl,shift'],
            [(s) => s.text('héllo'), '/text.api?s=h%C3%A9llo'],
            [(s) => s.text('a&b=c d'), '/text.api?s=a%26b%3Dc%20d'],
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
    test('a few moves travel at once; later movement waits in one merged move', async () => {
        const {server, sender} = setUp();
        const first = [];
        for (let i = 1; i <= MAX_STREAM_IN_FLIGHT; ++i) {
            sender.move(i, 1);
            first.push(`/move.api?x=${i}&y=1`);
        }
        sender.move(3, -1);
        sender.move(4, -2);
        sender.move(5, 0);
        assert.deepEqual(server.paths, first);
        await server.answer(1);
        assert.deepEqual(server.paths, [first[0], ...first.slice(2), '/move.api?x=12&y=-3']);
        sender.move(1, 1);
        await server.answer(0);
        assert.deepEqual(
            server.paths, [...first.slice(2), '/move.api?x=12&y=-3', '/move.api?x=1&y=1']);
        assert.equal(sender.outstanding, MAX_STREAM_IN_FLIGHT);
        await server.answerAll();
        assert.equal(sender.outstanding, 0);
    });

    test('movement that cancels out while waiting is not sent', async () => {
        const {server, sender} = setUp();
        for (let i = 0; i < MAX_STREAM_IN_FLIGHT; ++i) {
            sender.move(5, 5);
        }
        sender.move(3, -2);
        sender.move(-3, 2);
        await server.answerAll();
        assert.deepEqual(server.sent(), Array(MAX_STREAM_IN_FLIGHT).fill('/move.api?x=5&y=5'));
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

    // Long random sessions with answers coming back in any order. Over HTTP no more than
    // MAX_STREAM_IN_FLIGHT moves are out and an ordered request never overlaps another; on the
    // stream no ordered action waits for answers. Either way every movement arrives, and none
    // crosses a click, press or release.
    test('random sessions keep every rule', async () => {
        let seed = 12345;
        const random = () => {
            seed = (seed * 1103515245 + 12345) % 2147483648;
            return seed / 2147483648;
        };
        const ORDERED_PATH = {
            click: '/click.api',
            down: '/down.api',
            up: '/up.api',
            doubleClick: '/doubleclick.api',
        };
        const isOrderedPath = (p) => !/^\/(move|wheel)\.api/.test(p);
        for (let session = 0; session < 60; session++) {
            // Even sessions over HTTP, odd ones on the stream, whose socket shows its frames
            // as the HTTP server shows its requests.
            const onStream = session % 2 === 1;
            const {server, sender} = onStream ? setUpOnStream() : setUp();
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
                if (onStream) {
                    // Nothing ordered waits for an answer.
                    const asked = actions.filter(([kind]) => kind === 'ordered').length;
                    assert.equal(server.sent().filter(isOrderedPath).length, asked);
                } else {
                    const ordered = server.paths.filter(isOrderedPath).length;
                    const stream = server.inFlight.length - ordered;
                    assert.ok(stream <= MAX_STREAM_IN_FLIGHT, `${stream} stream requests out`);
                    assert.ok(
                        ordered === 0 || server.inFlight.length === 1, server.paths.join(' '));
                }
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
            const got = pieces(server.sent(), isOrderedPath, (p) => {
                const move = parseMove(p);
                return move ? {...move, w: 0} : {x: 0, y: 0, w: Number(p.split('=')[1])};
            });
            assert.deepEqual(got, expected, `session ${session}`);
            const orderedSent = server.sent().filter(isOrderedPath);
            const orderedAsked =
                actions.filter(([kind]) => kind === 'ordered').map(([, act]) => ORDERED_PATH[act]);
            assert.deepEqual(orderedSent, orderedAsked);
        }
    });
});

describe('a lost server', () => {
    test('is reported, asked again until it answers, and then used as before', async () => {
        const {server, scheduler, statuses, sender} = setUp();
        const stillOut = [];
        for (let i = 1; i <= MAX_STREAM_IN_FLIGHT + 1; ++i) {
            sender.move(i, 0);
            if (i >= 2 && i <= MAX_STREAM_IN_FLIGHT) {
                stillOut.push(`/move.api?x=${i}&y=0`);
            }
        }
        sender.click('left');
        await server.fail(0);
        assert.deepEqual(statuses, [false]);
        assert.deepEqual(server.paths, [...stillOut, PROBE_PATH], 'waiting requests dropped');
        for (let i = 0; i < stillOut.length; ++i) {
            await server.fail(0);
        }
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

describe('text', () => {
    test(
        'long text goes in pieces of at most the server\'s limit, never splitting a character',
        () => {
            const text = `${'a'.repeat(TEXT_CHUNK - 1)}🙂${'b'.repeat(10)}`;
            const pieces = chunkText(text);
            assert.deepEqual(pieces.map((piece) => [...piece].length), [TEXT_CHUNK, 10]);
            assert.equal(pieces.join(''), text);
        });

    test('text too long for the request head goes in a form body, in order', async () => {
        const {server, sender} = setUp();
        sender.text('日'.repeat(TEXT_CHUNK + 5));
        assert.equal(server.options.length, 1);
        const [first] = server.options;
        assert.equal(first.path, '/text.api');
        assert.equal(decodeURIComponent(first.body.replace(/^s=/, '')), '日'.repeat(TEXT_CHUNK));
        await server.answer();
        assert.deepEqual(server.paths, [`/text.api?s=${encodeURIComponent('日'.repeat(5))}`]);
    });
});

describe('the connection as the page shows it', () => {
    test('an answer slower than a second is "slow" until answered', async () => {
        const {server, scheduler, states, sender} = setUp();
        sender.click('left');
        scheduler.advanceTo(SLOW_MS - 1);
        assert.deepEqual(states, []);
        scheduler.advanceTo(SLOW_MS);
        assert.deepEqual(states, [Connection.SLOW]);
        await server.answer();
        assert.deepEqual(states, [Connection.SLOW, Connection.PC_ANSWERS]);
    });

    test('503 is "not accepting input" until a request succeeds again', async () => {
        const {server, states, statuses, sender} = setUp();
        sender.click('left');
        await server.answerWith(503);
        assert.deepEqual(states, [Connection.REFUSED]);
        assert.deepEqual(statuses, [], 'the PC is there: not lost');
        sender.click('left');
        assert.deepEqual(server.paths, ['/click.api'], 'input is still sent');
        await server.answer();
        assert.deepEqual(states, [Connection.REFUSED, Connection.PC_ANSWERS]);
    });

    test('a 403 reports its reason', async () => {
        const {server, refusals, sender} = setUp();
        sender.text('x');
        await server.answerWith(403, 'pairing-off');
        sender.move(1, 1);
        await server.answerWith(403, 'pairing-key');
        assert.deepEqual(refusals, ['pairing-off', 'pairing-key']);
    });

    test(
        'lost: probes every half second, each giving up after a second; the first answer ' +
            'restores',
        async () => {
            const {server, scheduler, states, sender} = setUp();
            sender.move(1, 0);
            await server.fail();
            assert.deepEqual(states, [Connection.LOST]);
            assert.deepEqual(server.paths, [PROBE_PATH]);
            assert.equal(server.options.at(-1).timeoutMs, PROBE_TIMEOUT_MS);
            // The first probe hangs; the next ones go out anyway.
            scheduler.advanceTo(PROBE_INTERVAL_MS);
            scheduler.advanceTo(2 * PROBE_INTERVAL_MS);
            assert.deepEqual(server.paths, [PROBE_PATH, PROBE_PATH, PROBE_PATH]);
            await server.answer(2);
            assert.deepEqual(states, [Connection.LOST, Connection.PC_ANSWERS]);
            scheduler.advanceTo(10 * PROBE_INTERVAL_MS);
            assert.equal(server.sent().length, 4, 'no probe after the answer');
        });

    test('offline: nothing is sent, no probing; back online asks the PC at once', async () => {
        const {server, scheduler, states, sender} = setUp();
        sender.setNetworkUp(false);
        assert.deepEqual(states, [Connection.NO_NETWORK]);
        sender.click('left');
        sender.move(3, 3);
        sender.key('Enter');
        scheduler.advanceTo(5000);
        assert.deepEqual(server.sent(), []);
        sender.setNetworkUp(true);
        assert.deepEqual(states, [Connection.NO_NETWORK, Connection.PC_ANSWERS]);
        assert.deepEqual(server.paths, [PROBE_PATH]);
    });

    test('a button held when the PC was lost is released first when it is back', async () => {
        const {server, sender} = setUp();
        sender.down('right');
        await server.answer();
        sender.move(4, 0);
        await server.fail();
        sender.up('right');
        sender.click('left');
        await server.answer();  // the probe
        sender.click('left');
        assert.deepEqual(server.paths, ['/up.api?btn=right']);
        await server.answer();
        assert.deepEqual(server.paths, ['/click.api']);
    });

    test('leaving the page sends what waits at once, in order', async () => {
        const {server, sender} = setUp();
        const moves = [];
        for (let i = 1; i <= MAX_STREAM_IN_FLIGHT + 1; ++i) {
            sender.move(i, 0);
            moves.push(`/move.api?x=${i}&y=0`);
        }
        sender.up('left');
        assert.deepEqual(server.paths, moves.slice(0, MAX_STREAM_IN_FLIGHT));
        sender.departing();
        assert.deepEqual(server.paths, [...moves, '/up.api']);
    });
});
