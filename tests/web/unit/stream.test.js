import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {Connection, MAX_STREAM_IN_FLIGHT, PROBE_PATH, RequestSender, SLOW_MS, TEXT_CHUNK} from '../../../web/sender.js';
import {FAILURE_WINDOW_MS, InputStream, parseAnswer, RETRY_MS, StreamState, streamUrl} from '../../../web/stream.js';
import {REQUEST_TIMEOUT_MS} from '../../../web/transport.js';

import {FakeScheduler, FakeServer, fakeWebSockets, flushPromises} from './fakes.js';

const STREAM_URL = 'ws://pc:8080/stream.api';

// The page's sender with its stream open, an HTTP server beside it for the fallback.
function setUp({key = null, open = true} = {}) {
    const scheduler = new FakeScheduler();
    const webSockets = fakeWebSockets();
    const http = new FakeServer();
    const seen = {states: [], refusals: [], skipped: [], statuses: []};
    const stream =
        new InputStream(webSockets.FakeWebSocket, STREAM_URL, {scheduler, pairingKey: () => key});
    const sender = new RequestSender(http.transport, {
        stream,
        scheduler,
        onConnection: (state) => seen.states.push(state),
        onRefused: (reason) => seen.refusals.push(reason),
        onSkipped: (count) => seen.skipped.push(count),
        onPcAnswers: (answers) => seen.statuses.push(answers),
    });
    if (open) {
        webSockets.last.open();
    }
    return {scheduler, webSockets, http, stream, sender, seen};
}

// Breaks the stream's sockets until it has fallen back to HTTP.
function breakUntilFallback({webSockets, stream}) {
    while (stream.state !== StreamState.FALLBACK) {
        webSockets.last.drop();
    }
}

describe('the stream', () => {
    test('opens on the page\'s own host and port', () => {
        assert.equal(streamUrl({host: '192.168.1.5:8080'}), 'ws://192.168.1.5:8080/stream.api');
        const {webSockets} = setUp({open: false});
        assert.deepEqual(webSockets.sockets.map((socket) => socket.url), [STREAM_URL]);
    });

    test('sends the pairing key first, when there is one', () => {
        for (const [key, frames] of [
                 ['Ab-9_x', ['key Ab-9_x', '1 click.api']],
                 [null, ['1 click.api']],
        ]) {
            const {webSockets, sender} = setUp({key});
            sender.click('left');
            assert.deepEqual(webSockets.last.frames, frames, `key ${key}`);
        }
    });

    test('a key that comes while the stream is open goes before the next action', () => {
        let key = null;
        const {webSockets, sender, stream} = setUp();
        stream.pairingKey = () => key;
        sender.click('left');
        key = 'New-key_1';
        stream.keyChanged();
        sender.click('right');
        assert.deepEqual(webSockets.last.frames,
                         ['1 click.api', 'key New-key_1', '2 click.api?btn=right']);
        assert.equal(webSockets.sockets.length, 1, 'the open stream is kept');
    });

    test('each action is one frame: its sequence number, then its path and query', async () => {
        const cases = [
            [(s) => s.move(12, -4), 'move.api?x=12&y=-4'],
            [(s) => s.wheel(-240), 'wheel.api?delta=-240'],
            [(s) => s.hwheel(90), 'hwheel.api?delta=90'],
            [(s) => s.click('left'), 'click.api'],
            [(s) => s.click('right'), 'click.api?btn=right'],
            [(s) => s.click('middle'), 'middle.api?do=click'],
            [(s) => s.doubleClick(), 'doubleclick.api'],
            [(s) => s.down('left'), 'down.api'],
            [(s) => s.up('right'), 'up.api?btn=right'],
            [(s) => s.down('middle'), 'middle.api?do=down'],
            [(s) => s.backForward('back'), 'backfw.api?dir=back'],
            [(s) => s.backForward('fw'), 'backfw.api?dir=fw'],
            [(s) => s.key('Home', ['ctrl', 'shift']), 'key.api?k=Home&mods=ctrl,shift'],
            [(s) => s.text('a&b=c dé'), 'text.api?s=a%26b%3Dc%20d%C3%A9'],
            [(s) => s.check(), PROBE_PATH.slice(1)],
        ];
        const {webSockets, http, sender} = setUp();
        for (const [act, path] of cases) {
            act(sender);
            await webSockets.last.answerAll();
            assert.equal(webSockets.last.frames.at(-1), `${webSockets.last.frames.length} ${path}`);
        }
        assert.deepEqual(http.sent(), [], 'nothing over HTTP');
    });

    test('matches each answer to its operation by sequence number', async () => {
        const cases = [
            // [answer after the sequence number, what the sender is given]
            ['200', {status: 200, reason: null, skipped: 0}],
            ['403 pairing-off', {status: 403, reason: 'pairing-off', skipped: 0}],
            ['200 skipped=2', {status: 200, reason: null, skipped: 2}],
            ['503', {status: 503, reason: null, skipped: 0}],
            ['400', {status: 400, reason: null, skipped: 0}],
            [
                '200 {"x":10,"y":20,"width":1280,"height":800}', {
                    status: 200,
                    reason: null,
                    skipped: 0,
                    body: '{"x":10,"y":20,"width":1280,"height":800}'
                }
            ],
        ];
        const scheduler = new FakeScheduler();
        const webSockets = fakeWebSockets();
        const stream = new InputStream(webSockets.FakeWebSocket, STREAM_URL, {scheduler});
        stream.start({opened() {}, broken() {}, fellBack() {}, refused() {}});
        webSockets.last.open();
        const results = cases.map(() => null);
        cases.forEach((_, i) => stream.send('/pos.api').then((answer) => {
            results[i] = answer;
        }));
        // Answered last to first: each answer still reaches its own operation.
        for (let i = cases.length - 1; i >= 0; i--) {
            await webSockets.last.answer(i, cases[i][0]);
        }
        assert.deepEqual(results, cases.map(([, expected]) => expected));
        for (const frame of ['', 'hello', '12', '12 20', 'x 200']) {
            assert.equal(parseAnswer(frame), null, `"${frame}" is no answer`);
        }
    });

    test('answers reach the page as HTTP answers do', async () => {
        const {webSockets, sender, seen} = setUp();
        sender.text('a');
        await webSockets.last.answer(0, '403 pairing-off');
        sender.text('ö');
        await webSockets.last.answer(0, '200 skipped=1');
        sender.click('left');
        await webSockets.last.answer(0, '503');
        assert.deepEqual(seen.refusals, ['pairing-off']);
        assert.deepEqual(seen.skipped, [1]);
        assert.deepEqual(seen.states, [Connection.REFUSED]);
        sender.click('left');
        await webSockets.last.answer(0, '200');
        assert.deepEqual(seen.states, [Connection.REFUSED, Connection.PC_ANSWERS]);
    });

    test('text goes in pieces of at most 1000 characters whose frames fit', () => {
        const text = `${'a'.repeat(TEXT_CHUNK + 1)}${'日'.repeat(900)}${'🙂'.repeat(700)}`;
        const {webSockets, sender} = setUp();
        sender.text(text);
        const pieces = webSockets.last.operations.map(
            (path) => decodeURIComponent(path.replace(/^text\.api\?s=/, '')));
        assert.equal(pieces.join(''), text);
        assert.ok(pieces.length >= 4, `${pieces.length} pieces`);
        for (const [i, piece] of pieces.entries()) {
            assert.ok([...piece].length <= TEXT_CHUNK, `piece ${i}: ${[...piece].length} long`);
            const frame = Buffer.byteLength(webSockets.last.frames[i]);
            assert.ok(frame < 7000, `frame ${i}: ${frame} bytes`);
        }
    });
});

describe('order on the stream', () => {
    test('a few moves travel at once; later movement waits in one merged move', async () => {
        const {webSockets, sender} = setUp();
        for (let i = 1; i <= MAX_STREAM_IN_FLIGHT + 3; ++i) {
            sender.move(i, 1);
        }
        const first = [1, 2, 3, 4].map((i) => `move.api?x=${i}&y=1`);
        assert.deepEqual(webSockets.last.operations, first);
        await webSockets.last.answer(2);
        assert.deepEqual(webSockets.last.operations, [...first, `move.api?x=${5 + 6 + 7}&y=3`]);
        assert.equal(sender.outstanding, MAX_STREAM_IN_FLIGHT);
        await webSockets.last.answerAll();
        assert.equal(sender.outstanding, 0);
    });

    test('a click goes right behind the moves, the one waiting included, unanswered', () => {
        const {webSockets, sender} = setUp();
        for (let i = 1; i <= MAX_STREAM_IN_FLIGHT + 2; ++i) {
            sender.move(i, 0);
        }
        sender.click('left');
        sender.move(9, 9);
        sender.key('Enter');
        sender.down('left');
        assert.deepEqual(webSockets.last.operations, [
            'move.api?x=1&y=0', 'move.api?x=2&y=0', 'move.api?x=3&y=0', 'move.api?x=4&y=0',
            'move.api?x=11&y=0', 'click.api', 'move.api?x=9&y=9', 'key.api?k=Enter', 'down.api'
        ]);
        const sequence = webSockets.last.frames.map((frame) => Number(frame.split(' ')[0]));
        assert.deepEqual(sequence, sequence.map((_, i) => i + 1), 'numbered 1 and up, in order');
    });
});

describe('a stream that fails', () => {
    test(
        'falls back to HTTP after three failures within 10 s, and is tried again after 30 s',
        async () => {
            const {scheduler, webSockets, http, stream, sender} = setUp({open: false});
            const inputs = () => http.sent().filter((path) => path !== PROBE_PATH);
            webSockets.last.drop();
            webSockets.last.open();
            scheduler.advanceTo(4000);
            webSockets.last.drop();  // opened, but never answered: still in a row
            assert.equal(stream.state, StreamState.CONNECTING);
            sender.move(2, 0);
            sender.click('left');
            sender.move(3, 0);
            assert.deepEqual(inputs(), [], 'held back while it reopens');
            const fellBack = 8000;
            scheduler.advanceTo(fellBack);
            webSockets.last.drop();
            assert.equal(stream.state, StreamState.FALLBACK);
            assert.deepEqual(inputs(), ['/move.api?x=2&y=0'], 'one request at a time again');
            await http.answerAll();
            assert.deepEqual(inputs(), ['/move.api?x=2&y=0', '/click.api', '/move.api?x=3&y=0']);

            const made = webSockets.sockets.length;
            scheduler.advanceTo(fellBack + RETRY_MS - 1);
            assert.equal(webSockets.sockets.length, made);
            scheduler.advanceTo(fellBack + RETRY_MS);
            assert.equal(webSockets.sockets.length, made + 1, 'tried again');
            sender.click('right');
            assert.deepEqual(http.paths, ['/click.api?btn=right'], 'HTTP while it opens');
            webSockets.last.drop();
            assert.equal(webSockets.sockets.length, made + 1, 'one try per 30 s');
            scheduler.advanceTo(fellBack + 2 * RETRY_MS);
            webSockets.last.open();
            assert.equal(stream.state, StreamState.OPEN);
            sender.click('left');
            assert.deepEqual(webSockets.last.operations, [], 'not past the request still out');
            await http.answerAll();
            assert.deepEqual(webSockets.last.operations, ['click.api']);
        });

    test('failures further apart, or with an answer between them, keep the stream', async () => {
        const cases = [
            // [name, what happens between failures]
            [
                'more than 10 s for three',
                async ({scheduler, webSockets}) => {
                    webSockets.last.open();
                    scheduler.advanceTo(scheduler.now + FAILURE_WINDOW_MS / 2 + 1);
                }
            ],
            [
                'answered between',
                async ({webSockets, sender}) => {
                    webSockets.last.open();
                    sender.click('left');
                    await webSockets.last.answer();
                }
            ],
        ];
        for (const [name, between] of cases) {
            const context = setUp({open: false});
            for (let i = 0; i < 6; i++) {
                context.webSockets.last.drop();
                await between(context);
            }
            assert.notEqual(context.stream.state, StreamState.FALLBACK, name);
        }
    });

    test('an operation unanswered for the request timeout ends the stream', async () => {
        const {scheduler, webSockets, sender, http, seen} = setUp();
        const stuck = webSockets.last;
        sender.click('left');
        scheduler.advanceTo(SLOW_MS);
        assert.deepEqual(seen.states, [Connection.SLOW]);
        scheduler.advanceTo(REQUEST_TIMEOUT_MS - 1);
        assert.equal(stuck.state, 'open');
        scheduler.advanceTo(REQUEST_TIMEOUT_MS);
        assert.equal(stuck.state, 'closed');
        assert.equal(webSockets.sockets.length, 2, 'a new stream is opening');
        assert.deepEqual(http.paths, [PROBE_PATH], 'HTTP is asked whether the PC is there');
        await flushPromises();
        assert.equal(
            seen.states.at(-1), Connection.PC_ANSWERS,
            'the click the stream took with it is given up');
        await http.fail();
        assert.equal(seen.states.at(-1), Connection.LOST, 'neither way reaches the PC');
        webSockets.last.open();
        assert.equal(seen.states.at(-1), Connection.PC_ANSWERS, 'the new stream does');
        stuck.receive('1 200');  // late, from the old socket: nobody listens
        sender.move(1, 1);
        assert.deepEqual(webSockets.last.operations, ['move.api?x=1&y=1']);
    });

    test('a socket that never opens is a failure too', () => {
        const {scheduler, webSockets} = setUp({open: false});
        scheduler.advanceTo(REQUEST_TIMEOUT_MS);
        assert.equal(webSockets.sockets[0].state, 'closed');
        assert.equal(webSockets.sockets.length, 2);
    });

    test('movement made while it reopens is merged, sent on the new stream, and slow', async () => {
        const {scheduler, webSockets, http, sender, seen} = setUp();
        sender.move(1, 0);
        webSockets.last.drop();
        await http.answer();  // the PC is there
        for (let i = 0; i < 5; i++) {
            sender.move(2, 1);
        }
        sender.click('left');
        sender.move(1, 1);
        scheduler.advanceTo(SLOW_MS);
        assert.deepEqual(seen.states, [Connection.SLOW], 'waiting actions are unanswered');
        webSockets.last.open();
        assert.deepEqual(
            webSockets.last.operations, ['move.api?x=10&y=5', 'click.api', 'move.api?x=1&y=1']);
        assert.deepEqual(http.sent(), [PROBE_PATH]);
        await webSockets.last.answerAll();
        assert.deepEqual(seen.states, [Connection.SLOW, Connection.PC_ANSWERS]);
    });

    test('is tried again at once when a lost PC answers again', async () => {
        const context = setUp();
        const {webSockets, http, sender, seen} = context;
        breakUntilFallback(context);
        await http.fail();  // the probe of the break: neither way reaches the PC
        assert.deepEqual(seen.statuses, [false]);
        const made = webSockets.sockets.length;
        await http.answer();
        assert.deepEqual(seen.statuses, [false, true]);
        assert.equal(webSockets.sockets.length, made + 1);
        webSockets.last.open();
        sender.click('left');
        assert.deepEqual(webSockets.last.operations, ['click.api']);
    });

    test('a key the PC refuses: reported, HTTP until the next try', async () => {
        const {scheduler, webSockets, http, stream, sender, seen} = setUp({key: 'old'});
        sender.move(1, 0);
        webSockets.last.receive('0 403 pairing-key');
        assert.deepEqual(seen.refusals, ['pairing-key']);
        assert.equal(stream.state, StreamState.FALLBACK);
        assert.equal(webSockets.last.state, 'closed');
        await flushPromises();
        sender.click('left');
        assert.deepEqual(http.paths.filter((p) => p !== PROBE_PATH), ['/click.api']);
        const made = webSockets.sockets.length;
        scheduler.advanceTo(RETRY_MS);
        assert.equal(webSockets.sockets.length, made + 1);
    });
});

describe('a button held when the stream broke', () => {
    // The PC let the button go when the stream ended.
    test(
        'is pressed again first, on the new stream or over HTTP, if the finger still holds it',
        async () => {
            for (const way of ['new stream', 'fallback']) {
                const context = setUp();
                const {webSockets, http, sender} = context;
                sender.down('left');
                sender.move(3, 0);
                await webSockets.last.answerAll();
                webSockets.last.drop();
                await http.answer();  // the PC is there
                sender.move(5, 0);
                if (way === 'new stream') {
                    webSockets.last.open();
                    assert.deepEqual(
                        webSockets.last.operations, ['down.api', 'move.api?x=5&y=0'], way);
                } else {
                    breakUntilFallback(context);
                    assert.deepEqual(http.paths, ['/down.api'], way);
                    await http.answerAll();
                    assert.deepEqual(http.sent().slice(1), ['/down.api', '/move.api?x=5&y=0']);
                }
            }
        });

    test('and let go meanwhile, is neither pressed nor released again', async () => {
        const {webSockets, http, sender} = setUp();
        sender.down('right');
        webSockets.last.drop();
        await http.answer();
        sender.up('right');
        sender.click('left');
        webSockets.last.open();
        assert.deepEqual(webSockets.last.operations, ['click.api']);
    });
});

describe('leaving the page', () => {
    test('sends what waits on the open stream at once', () => {
        const {webSockets, http, sender} = setUp();
        for (let i = 1; i <= MAX_STREAM_IN_FLIGHT + 1; ++i) {
            sender.move(i, 0);
        }
        assert.equal(webSockets.last.operations.length, MAX_STREAM_IN_FLIGHT);
        sender.departing();
        assert.equal(
            webSockets.last.operations.at(-1), `move.api?x=${MAX_STREAM_IN_FLIGHT + 1}&y=0`);
        assert.deepEqual(http.sent(), []);
    });

    test('sends what waits over HTTP when no stream is open', async () => {
        const {webSockets, http, sender} = setUp();
        sender.move(1, 0);
        webSockets.last.drop();
        await http.answer();
        sender.move(2, 0);
        sender.click('left');
        sender.departing();
        assert.deepEqual(http.paths, ['/move.api?x=2&y=0', '/click.api']);
    });
});
