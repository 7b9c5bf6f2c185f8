// Actions to API requests, in the order the user made them, without the cursor lagging.
//
// Actions go over the input stream (stream.js) while it is open, else one HTTP request each.
// Moves and wheel turns flow: up to MAX_STREAM_IN_FLIGHT of them travel at once, and while they
// do, new movement is added to the one waiting behind them, so the cursor jumps to where the
// finger is instead of replaying a backlog. The PC applies relative moves that overlap without
// losing any, so merging loses nothing either. Button and key actions are ordered. Over HTTP
// one is sent only when every earlier request has been answered, and nothing after it goes out
// until it has been answered, as each request has a connection of its own. On the stream the PC
// runs operations in the order sent, so an ordered action goes out at once, right behind the
// movement before it, and still lands where those moves have put the cursor.
//
// transport(path, {timeoutMs, body}) sends one HTTP request and settles when the answer
// arrives: fulfilled with {status, reason, skipped} whenever the server answered (whatever the
// status), rejected when it could not be reached. The stream, when there is one, is used through
// start(listener), state, send(path) (settling the same way) and retry().

import {MAX_FRAME_BYTES, StreamState} from './stream.js';

// Over Wi-Fi a request takes a round trip of 20 ms or more, longer than the 17 ms between touch
// events: with only two out, the last touch of a swipe often waited for one to come back.
export const MAX_STREAM_IN_FLIGHT = 4;
// While the server is lost it is asked this often whether it is back; each question gives up
// after PROBE_TIMEOUT_MS, and the first answer restores everything.
export const PROBE_INTERVAL_MS = 500;
export const PROBE_TIMEOUT_MS = 1000;
export const PROBE_PATH = '/pos.api';
// A request unanswered for this long makes the connection "slow" (not yet lost).
export const SLOW_MS = 1000;
// The server takes at most this many characters of text in one request.
export const TEXT_CHUNK = 1000;
// Longer text than this (URL-encoded) goes in a POST body: the request head is limited.
const TEXT_QUERY_LIMIT = 4000;
// The encoded text one stream frame carries: the frame's limit less its sequence number and
// path.
export const STREAM_TEXT_BYTES = MAX_FRAME_BYTES - '9007199254740991 text.api?s='.length;

export const Connection = Object.freeze({
    PC_ANSWERS: 'pc-answers',
    SLOW: 'slow',
    REFUSED: 'refused',        // the PC answers but does not take input now (503)
    LOST: 'lost',              // the PC does not answer
    NO_NETWORK: 'no-network',  // the phone itself has no network
});

const BUTTON_QUERY = {
    left: '',
    right: '?btn=right'
};

function buttonPath(operation, button) {
    if (button === 'middle') {
        return `/middle.api?do=${operation}`;
    }
    return `/${operation}.api${BUTTON_QUERY[button] ?? ''}`;
}

// Splits text into pieces of at most `size` characters and at most `bytes` characters once
// URL-encoded, never inside a surrogate pair.
export function chunkText(text, size = TEXT_CHUNK, bytes = Infinity) {
    const pieces = [];
    let piece = [];
    let encoded = 0;
    for (const character of text) {
        const length = bytes === Infinity ? 0 : encodeURIComponent(character).length;
        if (piece.length === size || (piece.length > 0 && encoded + length > bytes)) {
            pieces.push(piece.join(''));
            piece = [];
            encoded = 0;
        }
        piece.push(character);
        encoded += length;
    }
    if (piece.length > 0) {
        pieces.push(piece.join(''));
    }
    return pieces;
}

function isMovement(item) { return item.kind !== 'ordered'; }

export class RequestSender {
    constructor(transport, {
        stream = null,
        onPcAnswers = () => {},
        onConnection = () => {},
        onRefused = () => {},
        onSkipped = () => {},
        scheduler = globalThis,
    } = {}) {
        this.transport = transport;
        this.stream = stream;
        this.onPcAnswers = onPcAnswers;
        this.onConnection = onConnection;
        this.onRefused = onRefused;
        this.onSkipped = onSkipped;
        this.scheduler = scheduler;
        this.queue = [];
        // Moves and wheel turns out, ordered actions out, and HTTP requests of either kind out.
        this.movesInFlight = 0;
        this.orderedInFlight = 0;
        this.httpInFlight = 0;
        this.pcAnswers = true;
        this.networkUp = true;
        this.refused = false;
        this.slowCount = 0;
        // Actions held back while a broken stream reopens count as unanswered too.
        this.waitTimer = null;
        this.waitSlow = false;
        this.probeTimer = null;
        this.connection = Connection.PC_ANSWERS;
        // Buttons pressed on the PC and not yet released by an answered "/up.api": a server
        // that comes back gets their release first, or the button would stay down.
        this.held = new Set();
        // Buttons whose last press or release went out on the stream ('down' or 'up'): the PC
        // lets them go when that stream ends.
        this.streamButtons = new Map();
        // Buttons the page still holds whose press the PC let go with a broken stream: pressed
        // again before anything else once actions flow again.
        this.pressAgain = new Set();
        stream?.start({
            opened: () => {
                this.reachable();
                this.resume();
            },
            broken: () => this.streamBroken(),
            fellBack: () => this.resume(),
            refused: (reason) => this.onRefused(reason),
        });
    }

    // Whether presses and moves are sent now; when not, they are dropped, and the page says so.
    get usable() { return this.pcAnswers && this.networkUp; }

    get streamOpen() { return this.stream?.state === StreamState.OPEN; }

    move(dx, dy) {
        if (dx || dy) {
            this.flow('move', dx, dy);
        }
    }

    wheel(delta) {
        if (delta) {
            this.flow('wheel', delta, 0);
        }
    }

    hwheel(delta) {
        if (delta) {
            this.flow('hwheel', delta, 0);
        }
    }

    click(button = 'left') { this.ordered({path: buttonPath('click', button)}); }

    doubleClick() { this.ordered({path: '/doubleclick.api'}); }

    down(button = 'left') {
        this.pressAgain.delete(button);
        if (this.usable) {
            this.held.add(button);
        }
        this.ordered({path: buttonPath('down', button), button, press: 'down'});
    }

    up(button = 'left') {
        if (this.pressAgain.delete(button)) {
            // Its stream is gone and the PC let it go then: there is nothing left to release.
            return;
        }
        this.ordered({
            path: buttonPath('up', button),
            button,
            press: 'up',
            onAnswered: () => {
                this.held.delete(button);
                if (this.streamButtons.get(button) === 'up') {
                    this.streamButtons.delete(button);
                }
            },
        });
    }

    backForward(direction) {
        this.ordered({path: direction === 'fw' ? '/backfw.api?dir=fw' : '/backfw.api?dir=back'});
    }

    key(name, mods = []) {
        const modsQuery = mods.length > 0 ? `&mods=${mods.join(',')}` : '';
        this.ordered({path: `/key.api?k=${encodeURIComponent(name)}${modsQuery}`});
    }

    text(text) {
        for (const piece of chunkText(text)) {
            this.ordered({text: piece});
        }
    }

    // The phone's own network went away or came back (the browser's offline/online events).
    setNetworkUp(up) {
        if (up === this.networkUp) {
            return;
        }
        this.networkUp = up;
        if (!up) {
            this.queue.length = 0;
            this.stopWaiting();
            this.stopProbing();
        } else if (!this.pcAnswers) {
            this.probe();
        } else {
            this.check();
        }
        this.report();
    }

    // The page is going away and may not live to see any answer: whatever waits goes out now,
    // in order, on the stream if it is open, else each request outliving the page (the
    // transport sends them keepalive).
    departing() {
        while (this.queue.length > 0) {
            this.fitHead();
            const item = this.queue.shift();
            if (item.kind === 'ordered') {
                this.orderedInFlight += 1;
            } else if (!item.a && !item.b) {
                continue;
            } else {
                this.movesInFlight += 1;
            }
            this.send(item);
        }
    }

    // Asks whether the server is still there (the page came back after a while away), so
    // that a lost server shows before the user's next touch is wasted on it.
    check() {
        if (!this.pcAnswers || !this.networkUp) {
            return;
        }
        if (this.streamOpen) {
            // A stream that does not answer ends, and its end asks over HTTP.
            this.stream.send(PROBE_PATH).then((answer) => this.answered(answer), () => {});
        } else {
            this.transport(PROBE_PATH, {timeoutMs: PROBE_TIMEOUT_MS})
                .then((answer) => this.answered(answer), () => this.lost());
        }
    }

    // Requests sent and not answered, plus those waiting: zero when the PC has everything.
    get outstanding() { return this.queue.length + this.movesInFlight + this.orderedInFlight; }

    flow(kind, a, b) {
        if (!this.usable) {
            // Movement made while the PC cannot be reached would arrive as a jump later.
            return;
        }
        const tail = this.queue[this.queue.length - 1];
        if (tail && tail.kind === kind) {
            tail.a += a;
            tail.b += b;
        } else {
            this.queue.push({kind, a, b});
        }
        this.pump();
    }

    ordered(item) {
        if (!this.usable) {
            // A click made while the PC cannot be reached would surprise the user later.
            return;
        }
        this.queue.push({kind: 'ordered', ...item});
        this.pump();
    }

    pump() {
        if (this.stream?.state === StreamState.CONNECTING) {
            this.waitForStream();
            return;
        }
        this.stopWaiting();
        // Right after a switch from HTTP, the requests still out keep the HTTP rules.
        const pipelined = this.streamOpen && this.httpInFlight === 0;
        while (this.queue.length > 0) {
            this.fitHead();
            const item = this.queue[0];
            if (item.kind === 'ordered') {
                if (!pipelined && (this.orderedInFlight > 0 || this.movesInFlight > 0)) {
                    return;
                }
            } else {
                if (!item.a && !item.b) {
                    // Movements that cancelled out while they waited.
                    this.queue.shift();
                    continue;
                }
                if (!pipelined && this.orderedInFlight > 0) {
                    return;
                }
                // Movement waits behind the cap only while nothing ordered waits behind it.
                const behind = pipelined && this.queue.some((other) => !isMovement(other));
                if (this.movesInFlight >= MAX_STREAM_IN_FLIGHT && !behind) {
                    return;
                }
            }
            this.queue.shift();
            if (item.kind === 'ordered') {
                this.orderedInFlight += 1;
            } else {
                this.movesInFlight += 1;
            }
            this.send(item);
        }
    }

    // Text at the head of the queue too long for one stream frame is cut to fit.
    fitHead() {
        const item = this.queue[0];
        if (item.text !== undefined && this.streamOpen) {
            const pieces = chunkText(item.text, TEXT_CHUNK, STREAM_TEXT_BYTES);
            if (pieces.length > 1) {
                this.queue.splice(0, 1, ...pieces.map((text) => ({kind: 'ordered', text})));
            }
        }
    }

    send(item) {
        const viaStream = this.streamOpen;
        let path = item.path;
        let body = null;
        if (item.kind === 'move') {
            path = `/move.api?x=${item.a}&y=${item.b}`;
        } else if (item.kind === 'wheel') {
            path = `/wheel.api?delta=${item.a}`;
        } else if (item.kind === 'hwheel') {
            path = `/hwheel.api?delta=${item.a}`;
        } else if (item.text !== undefined) {
            const encoded = encodeURIComponent(item.text);
            if (!viaStream && encoded.length > TEXT_QUERY_LIMIT) {
                path = '/text.api';
                body = `s=${encoded}`;
            } else {
                path = `/text.api?s=${encoded}`;
            }
        }
        if (item.button !== undefined) {
            if (viaStream) {
                this.streamButtons.set(item.button, item.press);
            } else {
                this.streamButtons.delete(item.button);
            }
        }
        item.slow = false;
        item.slowTimer = this.scheduler.setTimeout(() => {
            item.slowTimer = null;
            item.slow = true;
            this.slowCount += 1;
            this.report();
        }, SLOW_MS);
        item.viaStream = viaStream;
        let request;
        if (viaStream) {
            request = this.stream.send(path);
        } else {
            this.httpInFlight += 1;
            request = this.transport(path, body !== null ? {body} : {});
        }
        request.then((answer) => this.settle(item, answer), () => this.settle(item, null));
    }

    settle(item, answer) {
        if (item.kind === 'ordered') {
            this.orderedInFlight -= 1;
        } else {
            this.movesInFlight -= 1;
        }
        if (!item.viaStream) {
            this.httpInFlight -= 1;
        }
        if (item.slowTimer !== null) {
            this.scheduler.clearTimeout(item.slowTimer);
            item.slowTimer = null;
        }
        if (item.slow) {
            this.slowCount -= 1;
        }
        if (answer) {
            item.onAnswered?.();
            this.answered(answer);
        } else if (!item.viaStream) {
            // An operation the stream took with it is the stream's break, handled there.
            this.lost();
        }
        this.report();
        this.pump();
    }

    answered(answer) {
        const status = answer?.status ?? 0;
        if (status === 503) {
            this.refused = true;
        } else if (status >= 200 && status < 300) {
            this.refused = false;
        }
        if (status === 403) {
            this.onRefused(answer.reason ?? null);
        }
        if (answer?.skipped > 0) {
            this.onSkipped(answer.skipped);
        }
        this.reachable();
        this.report();
    }

    // The stream ended: the PC has let go of what it pressed, and actions wait while it
    // reopens. Whether the PC is there at all, HTTP tells.
    streamBroken() {
        for (const [button, press] of this.streamButtons) {
            this.held.delete(button);
            if (press === 'down') {
                this.pressAgain.add(button);
            }
        }
        this.streamButtons.clear();
        this.check();
    }

    // Actions flow again, on a new stream or over HTTP: a drag the finger still holds is
    // pressed again first.
    resume() {
        if (this.usable) {
            for (const button of this.pressAgain) {
                this.held.add(button);
                this.queue.unshift(
                    {kind: 'ordered', path: buttonPath('down', button), button, press: 'down'});
            }
            this.pressAgain.clear();
        }
        this.pump();
    }

    lost() {
        if (!this.pcAnswers) {
            return;
        }
        this.pcAnswers = false;
        this.queue.length = 0;
        this.stopWaiting();
        this.onPcAnswers(false);
        this.report();
        this.probe();
    }

    // One probe now and one every PROBE_INTERVAL_MS after it, whether or not the last one has
    // given up yet: a server that comes back is noticed within the interval.
    probe() {
        if (this.pcAnswers || !this.networkUp || this.probeTimer !== null) {
            return;
        }
        this.probeTimer = this.scheduler.setTimeout(() => {
            this.probeTimer = null;
            this.probe();
        }, PROBE_INTERVAL_MS);
        this.transport(PROBE_PATH, {timeoutMs: PROBE_TIMEOUT_MS})
            .then((answer) => this.answered(answer), () => {});
    }

    stopProbing() {
        if (this.probeTimer !== null) {
            this.scheduler.clearTimeout(this.probeTimer);
            this.probeTimer = null;
        }
    }

    waitForStream() {
        if (this.queue.length > 0 && this.waitTimer === null && !this.waitSlow) {
            this.waitTimer = this.scheduler.setTimeout(() => {
                this.waitTimer = null;
                this.waitSlow = true;
                this.report();
            }, SLOW_MS);
        }
    }

    stopWaiting() {
        if (this.waitTimer !== null) {
            this.scheduler.clearTimeout(this.waitTimer);
            this.waitTimer = null;
        }
        if (this.waitSlow) {
            this.waitSlow = false;
            this.report();
        }
    }

    reachable() {
        if (this.pcAnswers || !this.networkUp) {
            return;
        }
        this.pcAnswers = true;
        this.stopProbing();
        this.onPcAnswers(true);
        for (const button of this.held) {
            this.up(button);
        }
        this.resume();
        // The PC that was away is likely to take the stream again.
        this.stream?.retry();
        this.report();
    }

    report() {
        let state = Connection.PC_ANSWERS;
        if (!this.networkUp) {
            state = Connection.NO_NETWORK;
        } else if (!this.pcAnswers) {
            state = Connection.LOST;
        } else if (this.slowCount > 0 || this.waitSlow) {
            state = Connection.SLOW;
        } else if (this.refused) {
            state = Connection.REFUSED;
        }
        if (state !== this.connection) {
            this.connection = state;
            this.onConnection(state);
        }
    }
}
