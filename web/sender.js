// Actions to API requests, in the order the user made them, without the cursor lagging.
//
// Each request is one request on its own connection. Moves and wheel turns form a stream: up to
// MAX_STREAM_IN_FLIGHT of them travel at once, and while they do, new movement is added to the
// one waiting behind them, so the cursor jumps to where the finger is instead of replaying a
// backlog. The PC applies relative moves that overlap without losing any, so merging loses
// nothing either. Button and key requests are ordered: one is sent only when every earlier
// request has been answered, and nothing after it goes out until it has been answered, so a
// click lands where the moves before it have put the cursor.
//
// transport(path, {timeoutMs, body}) sends the request and settles when the answer arrives:
// fulfilled with {status, reason} whenever the server answered (whatever the status), rejected
// when it could not be reached.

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

export const Connection = Object.freeze({
    ONLINE: 'online',
    SLOW: 'slow',
    REFUSED: 'refused',  // the PC answers but does not take input now (503)
    LOST: 'lost',
    OFFLINE: 'offline',  // the phone itself has no network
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

// Splits text into pieces of at most `size` characters, never inside a surrogate pair.
export function chunkText(text, size = TEXT_CHUNK) {
    const characters = [...text];
    const pieces = [];
    for (let i = 0; i < characters.length; i += size) {
        pieces.push(characters.slice(i, i + size).join(''));
    }
    return pieces;
}

export class RequestSender {
    constructor(transport, {
        onStatus = () => {},
        onConnection = () => {},
        onRefused = () => {},
        onSkipped = () => {},
        scheduler = globalThis,
    } = {}) {
        this.transport = transport;
        this.onStatus = onStatus;
        this.onConnection = onConnection;
        this.onRefused = onRefused;
        this.onSkipped = onSkipped;
        this.scheduler = scheduler;
        this.queue = [];
        this.streamInFlight = 0;
        this.orderedInFlight = false;
        this.online = true;
        this.offline = false;
        this.refused = false;
        this.slowCount = 0;
        this.probeTimer = null;
        this.connection = Connection.ONLINE;
        // Buttons pressed on the PC and not yet released by an answered "/up.api": a server
        // that comes back gets their release first, or the button would stay down.
        this.held = new Set();
    }

    // Whether presses and moves are sent now; when not, they are dropped, and the page says so.
    get usable() { return this.online && !this.offline; }

    move(dx, dy) {
        if (dx || dy) {
            this.stream('move', dx, dy);
        }
    }

    wheel(delta) {
        if (delta) {
            this.stream('wheel', delta, 0);
        }
    }

    hwheel(delta) {
        if (delta) {
            this.stream('hwheel', delta, 0);
        }
    }

    click(button = 'left') { this.ordered(buttonPath('click', button)); }

    doubleClick() { this.ordered('/doubleclick.api'); }

    down(button = 'left') {
        if (this.usable) {
            this.held.add(button);
        }
        this.ordered(buttonPath('down', button));
    }

    up(button = 'left') { this.ordered(buttonPath('up', button), () => this.held.delete(button)); }

    backForward(direction) {
        this.ordered(direction === 'fw' ? '/backfw.api?dir=fw' : '/backfw.api?dir=back');
    }

    key(name, mods = []) {
        const modsQuery = mods.length > 0 ? `&mods=${mods.join(',')}` : '';
        this.ordered(`/key.api?k=${encodeURIComponent(name)}${modsQuery}`);
    }

    text(text) {
        for (const piece of chunkText(text)) {
            const encoded = encodeURIComponent(piece);
            if (encoded.length > TEXT_QUERY_LIMIT) {
                this.ordered('/text.api', null, `s=${encoded}`);
            } else {
                this.ordered(`/text.api?s=${encoded}`);
            }
        }
    }

    // The phone's own network went away or came back (the browser's offline/online events).
    setOffline(offline) {
        if (offline === this.offline) {
            return;
        }
        this.offline = offline;
        if (offline) {
            this.queue.length = 0;
            this.stopProbing();
        } else if (!this.online) {
            this.probe();
        } else {
            this.check();
        }
        this.report();
    }

    // The page is going away and may not live to see any answer: whatever waits goes out now,
    // in order, each request outliving the page (the transport sends them keepalive).
    departing() {
        while (this.queue.length > 0) {
            const item = this.queue.shift();
            if (item.kind === 'ordered') {
                this.orderedInFlight = true;
            } else if (!item.a && !item.b) {
                continue;
            } else {
                this.streamInFlight += 1;
            }
            this.send(item);
        }
    }

    // Asks whether the server is still there (the page came back after a while away), so
    // that a lost server shows before the user's next touch is wasted on it.
    check() {
        if (this.online && !this.offline) {
            this.transport(PROBE_PATH, {timeoutMs: PROBE_TIMEOUT_MS})
                .then((answer) => this.answered(answer), () => this.lost());
        }
    }

    // Requests sent and not answered, plus those waiting: zero when the PC has everything.
    get outstanding() {
        return this.queue.length + this.streamInFlight + (this.orderedInFlight ? 1 : 0);
    }

    stream(kind, a, b) {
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

    ordered(path, onAnswered = null, body = null) {
        if (!this.usable) {
            // A click made while the PC cannot be reached would surprise the user later.
            return;
        }
        this.queue.push({kind: 'ordered', path, onAnswered, body});
        this.pump();
    }

    pump() {
        while (this.queue.length > 0) {
            const item = this.queue[0];
            if (item.kind === 'ordered') {
                if (this.orderedInFlight || this.streamInFlight > 0) {
                    return;
                }
                this.orderedInFlight = true;
            } else {
                if (this.orderedInFlight || this.streamInFlight >= MAX_STREAM_IN_FLIGHT) {
                    return;
                }
                if (!item.a && !item.b) {
                    // Movements that cancelled out while they waited.
                    this.queue.shift();
                    continue;
                }
                this.streamInFlight += 1;
            }
            this.queue.shift();
            this.send(item);
        }
    }

    send(item) {
        let path = item.path;
        if (item.kind === 'move') {
            path = `/move.api?x=${item.a}&y=${item.b}`;
        } else if (item.kind === 'wheel') {
            path = `/wheel.api?delta=${item.a}`;
        } else if (item.kind === 'hwheel') {
            path = `/hwheel.api?delta=${item.a}`;
        }
        item.slow = false;
        item.slowTimer = this.scheduler.setTimeout(() => {
            item.slowTimer = null;
            item.slow = true;
            this.slowCount += 1;
            this.report();
        }, SLOW_MS);
        const options = item.body !== null && item.body !== undefined ? {body: item.body} : {};
        this.transport(path, options)
            .then((answer) => this.settle(item, answer), () => this.settle(item, null));
    }

    settle(item, answer) {
        if (item.kind === 'ordered') {
            this.orderedInFlight = false;
        } else {
            this.streamInFlight -= 1;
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
        } else {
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

    lost() {
        if (!this.online) {
            return;
        }
        this.online = false;
        this.queue.length = 0;
        this.onStatus(false);
        this.report();
        this.probe();
    }

    // One probe now and one every PROBE_INTERVAL_MS after it, whether or not the last one has
    // given up yet: a server that comes back is noticed within the interval.
    probe() {
        if (this.online || this.offline || this.probeTimer !== null) {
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

    reachable() {
        if (this.online || this.offline) {
            return;
        }
        this.online = true;
        this.stopProbing();
        this.onStatus(true);
        for (const button of this.held) {
            this.up(button);
        }
        this.report();
    }

    report() {
        let state = Connection.ONLINE;
        if (this.offline) {
            state = Connection.OFFLINE;
        } else if (!this.online) {
            state = Connection.LOST;
        } else if (this.slowCount > 0) {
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
