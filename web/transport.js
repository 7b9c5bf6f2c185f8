// One request to the page's own server.
//
// A phone that has walked out of the network gets no answer at all, not an error, so a request
// that takes longer than this counts as unanswered and the page shows the server as lost.
export const REQUEST_TIMEOUT_MS = 5000;
export const KEY_HEADER = 'X-Velquor-Key';
// Sent while the page has no key. The server wants the header on every request whatever its
// value: a page of another site cannot add it without a CORS preflight, which is never granted.
export const NO_KEY = 'none';

// Returns transport(path, {timeoutMs, body}) for the sender: fulfilled with {status, reason,
// skipped} when the server answered (whatever the status), rejected when it could not be
// reached or did not answer in time. A body is sent as a form POST. pairingKey() gives the key
// to send with each request, or null.
export function createTransport(fetchFn, {
    timeoutMs = REQUEST_TIMEOUT_MS,
    scheduler = globalThis,
    pairingKey = () => null,
} = {}) {
    return (path, {timeoutMs: ownTimeout = timeoutMs, body = null} = {}) => {
        const controller = new AbortController();
        const timer = scheduler.setTimeout(() => controller.abort(), ownTimeout);
        const headers = {[KEY_HEADER]: pairingKey() || NO_KEY};
        // keepalive lets a request made as the page goes away (the release of a held button on
        // pagehide) reach the PC although the page is gone.
        const init = {cache: 'no-store', signal: controller.signal, headers, keepalive: true};
        if (body !== null) {
            init.method = 'POST';
            init.body = body;
            headers['Content-Type'] = 'application/x-www-form-urlencoded';
        }
        return fetchFn(path, init)
            .then((response) => {
                // Read the (empty or tiny) body so that the answer is whole before it counts.
                return response.arrayBuffer().then(() => {
                    const header = (name) => response.headers?.get?.(name) ?? null;
                    const skipped = Number(header('X-Velquor-Skipped'));
                    return {
                        status: response.status,
                        reason: header('X-Velquor-Reason'),
                        skipped: Number.isFinite(skipped) ? skipped : 0,
                    };
                });
            })
            .finally(() => scheduler.clearTimeout(timer));
    };
}
